#include "json_events.h"

#include <nlohmann/json.hpp>

#include "platform/dialog_window.h"

namespace {

using json = nlohmann::ordered_json;

void Emit(std::ostream& out, const json& event) {
  // Texts that are not valid UTF-8 (a file name, say) are mended rather than refused.
  out << event.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

const char* IconName(unsigned style) {
  switch (style & 0xF0) {
    case mb::kIconExclamation:
      return "warning";
    case mb::kIconInformation:
      return "information";
    default:
      return "none";
  }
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

void JsonEvents::OnSessionPhase(SessionPhase phase, int page, int pages) {
  if (phase != SessionPhase::kPage) {
    lastPage_ = 0;
    Emit(out_, {{"event", "phase"}, {"phase", SessionPhaseName(phase)}});
    return;
  }
  json event = {{"event", "page"}, {"page", page}, {"pages", pages}};
  if (page == lastPage_) event["resend"] = true;
  lastPage_ = page;
  Emit(out_, event);
}

void JsonEvents::MessageBox(const std::string& caption, const std::string& text, unsigned style) {
  Emit(out_,
       {{"event", "message"}, {"caption", caption}, {"text", text}, {"icon", IconName(style)}});
}

void JsonEvents::Info(const std::string& text) {
  Emit(out_, {{"event", "info"}, {"text", text}});
}

void JsonEvents::Port(int port, const std::string& device, const std::string& description,
                      bool checked) {
  Emit(out_, {{"event", "port"},
              {"port", port},
              {"device", device},
              {"description", description},
              {"checked", checked}});
}

void JsonEvents::Version(const std::string& program, const std::string& version,
                         const std::string& product) {
  Emit(out_,
       {{"event", "version"}, {"program", program}, {"version", version}, {"product", product}});
}

void JsonEvents::Result(int status, const char* outcome) {
  Emit(out_, {{"event", "result"},
              {"status", status},
              {"outcome", outcome != nullptr ? outcome : OutcomeName(status)}});
}
