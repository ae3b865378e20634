/*
 * Turns the session's events and the console's own reports into JSON lines: each method fills one
 * json_lines record and writes it to out_. The On... methods are called as a session listener, the
 * others directly by the main program. The one state kept between calls is waitLimitReached_,
 * which has to be set before OnOutcome arrives to change the status written there. Result or
 * PortsListed closes a run's output.
 */
#include "json_events.h"

#include "json_lines/json_lines.h"

namespace {

// The fallback word for Result when its caller names no outcome.
const char* OutcomeName(int status) {
  switch (status) {
    case exit_status::kUpdated:
      return json_lines::kResultUpdated;
    case exit_status::kFailed:
      return json_lines::kResultFailed;
    case exit_status::kInterrupted:
      return json_lines::kResultInterrupted;
    default:
      return json_lines::kResultNotStarted;
  }
}

}  // namespace

void JsonEvents::OnPhase(SessionPhase phase) {
  // Phases that IsLinePhase turns down leave no line.
  if (!IsLinePhase(phase)) return;
  json_lines::Write(out_, json_lines::Phase{.phase = SessionPhaseName(phase)});
}

void JsonEvents::OnPage(const PageProgress& progress) {
  json_lines::Write(out_, json_lines::Page{
                              .page = progress.page,
                              .pages = progress.pages,
                              .resends = progress.resends,
                              .rejects = progress.rejects,
                              .resend = progress.resends > 0 ? std::optional(true) : std::nullopt,
                          });
}

void JsonEvents::OnMessageBox(const std::string& caption, const std::string& text,
                              MessageIcon icon) {
  json_lines::Write(out_, json_lines::Message{
                              .caption = caption, .text = text, .icon = MessageIconName(icon)});
}

void JsonEvents::OnBootLoaderVersion(const std::string& version) {
  json_lines::Write(out_, json_lines::BootLoader{.version = version});
}

void JsonEvents::OnOutcome(const SessionOutcomeEvent& outcome) {
  // A wait that ran out is cancelled the way Ctrl-C does it, so the session reports 130; it is
  // written as 1 to agree with the program's exit status. The outcome word stays "cancelled". All
  // three conditions are needed: a session that ended otherwise after the limit was reached keeps
  // its own status.
  const bool byWaitLimit = waitLimitReached_ && outcome.result == SessionResult::kCancelled &&
                           outcome.exitStatus == exit_status::kInterrupted;
  json_lines::Write(out_, json_lines::Outcome{
                              .outcome = SessionResultName(outcome.result),
                              .failure = SessionFailureName(outcome.failure),
                              .status = byWaitLimit ? exit_status::kFailed : outcome.exitStatus,
                          });
}

// Gets the lines the console window prints, and the boot loader line when its text changes.
void JsonEvents::Info(const std::string& text) {
  json_lines::Write(out_, json_lines::Info{.text = text});
}

void JsonEvents::Firmware(const VerifiedFirmware& firmware, const std::string& version) {
  // Only the image's size goes out, never its bytes.
  json_lines::Write(out_, json_lines::Firmware{
                              .version = version,
                              .file = firmware.file,
                              .sha256 = firmware.sha256,
                              .bytes = static_cast<std::int64_t>(firmware.bytes.size()),
                              .signer = firmware.signer,
                              .keyId = firmware.keyId,
                              .publicKey = firmware.publicKey,
                          });
}

void JsonEvents::Advice(const std::string& text) {
  json_lines::Write(out_, json_lines::Advice{.text = text});
}

// Callers pass an empty `device` when the platform knows the port's device only as "?".
void JsonEvents::PortUsed(int port, const std::string& device, bool kept) {
  json_lines::Write(out_, json_lines::PortUsed{.port = port, .device = device, .kept = kept});
}

void JsonEvents::Port(int port, const std::string& device, const std::string& description,
                      const std::string& mark, bool checked) {
  json_lines::Write(out_, json_lines::Port{.port = port,
                                           .device = device,
                                           .description = description,
                                           .mark = mark,
                                           .checked = checked});
}

// Answered before any dialog exists; the program then ends with no result line after this one.
void JsonEvents::Version(const std::string& program, const std::string& version,
                         const std::string& product) {
  json_lines::Write(out_,
                    json_lines::Version{.program = program, .version = version, .product = product});
}

void JsonEvents::PortsListed() {
  // Written without Result's fallback, which would call status 0 "updated" although no update ran.
  json_lines::Write(out_, json_lines::Result{
                              .status = 0, .outcome = json_lines::kResultPortsListed, .message = {}});
}

// A given `outcome` beats the status's word: status 1 reads "failed", but "cancelled" when the
// wait limit ran out. An empty `message` becomes an unset field rather than an empty string.
void JsonEvents::Result(int status, const char* outcome, const std::string& message) {
  json_lines::Write(out_, json_lines::Result{
                              .status = status,
                              .outcome = outcome != nullptr ? outcome : OutcomeName(status),
                              .message = message.empty() ? std::nullopt : std::optional(message),
                          });
}
