#include "json_events.h"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

void Emit(std::ostream& out, const json& event) {
  // Texts that are not valid UTF-8 (a file name, say) are mended rather than refused.
  out << event.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

const char* OutcomeName(int status) {
  switch (status) {
    case 0:
      return "updated";
    case 1:
      return "failed";
    case 130:
      return "interrupted";
    default:
      return "not started";
  }
}

}  // namespace

void JsonEvents::OnPhase(SessionPhase phase) {
  if (!IsLinePhase(phase)) return;
  Emit(out_, {{"event", "phase"}, {"phase", SessionPhaseName(phase)}});
}

void JsonEvents::OnPage(const PageProgress& progress) {
  json event = {{"event", "page"},
                {"page", progress.page},
                {"pages", progress.pages},
                {"resends", progress.resends},
                {"rejects", progress.rejects}};
  if (progress.resends > 0) event["resend"] = true;
  Emit(out_, event);
}

void JsonEvents::OnMessageBox(const std::string& caption, const std::string& text,
                              MessageIcon icon) {
  Emit(out_, {{"event", "message"},
              {"caption", caption},
              {"text", text},
              {"icon", MessageIconName(icon)}});
}

void JsonEvents::OnOutcome(const SessionOutcomeEvent& outcome) {
  const bool byWaitLimit = waitLimitReached_ && outcome.result == SessionResult::kCancelled &&
                           outcome.exitStatus == 130;
  Emit(out_, {{"event", "outcome"},
              {"outcome", SessionResultName(outcome.result)},
              {"failure", SessionFailureName(outcome.failure)},
              {"status", byWaitLimit ? 1 : outcome.exitStatus}});
}

void JsonEvents::Info(const std::string& text) {
  Emit(out_, {{"event", "info"}, {"text", text}});
}

void JsonEvents::Firmware(const std::string& version, const std::string& file,
                          const std::string& sha256, long long bytes, const std::string& signer,
                          const std::string& keyId, const std::string& publicKey) {
  Emit(out_, {{"event", "firmware"},
              {"version", version},
              {"file", file},
              {"sha256", sha256},
              {"bytes", bytes < 0 ? json() : json(bytes)},
              {"signer", signer},
              {"key_id", keyId},
              {"public_key", publicKey}});
}

void JsonEvents::Advice(const std::string& text) {
  Emit(out_, {{"event", "advice"}, {"text", text}});
}

void JsonEvents::PortUsed(int port, const std::string& device, bool kept) {
  Emit(out_, {{"event", "port-used"}, {"port", port}, {"device", device}, {"kept", kept}});
}

void JsonEvents::Port(int port, const std::string& device, const std::string& description,
                      const std::string& mark, bool checked) {
  Emit(out_, {{"event", "port"},
              {"port", port},
              {"device", device},
              {"description", description},
              {"mark", mark},
              {"checked", checked}});
}

void JsonEvents::Version(const std::string& program, const std::string& version,
                         const std::string& product) {
  Emit(out_,
       {{"event", "version"}, {"program", program}, {"version", version}, {"product", product}});
}

void JsonEvents::PortsListed() {
  Emit(out_, {{"event", "result"}, {"status", 0}, {"outcome", "ports listed"}});
}

void JsonEvents::Result(int status, const char* outcome, const std::string& message) {
  json event = {{"event", "result"},
                {"status", status},
                {"outcome", outcome != nullptr ? outcome : OutcomeName(status)}};
  if (!message.empty()) event["message"] = message;
  Emit(out_, event);
}
