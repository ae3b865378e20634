/*
 * Builds one row's state from the lines its session prints and the status it exits with. TakeLine
 * parses each line and passes known events to Apply, which records progress, firmware and
 * messages. Finish then settles the outcome from the exit status and what Apply gathered, while
 * NotStarted closes a row without a session's status. Message and PagesAccepted depend on the
 * outcome, so their answers are final only after one of these two. Port names are replaced as
 * texts arrive, so a port event affects only the texts after it.
 */
#include "station_row.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

// Statuses by the shell convention of 128 plus the signal's number: an interrupt is signal 2, so
// 130.
constexpr int kInterrupted = 130;
constexpr int kTerminated = 143;
constexpr int kHungUp = 129;

}  // namespace

std::string StationPort::Name() const {
  return number > 0 ? "COM" + std::to_string(number) : device;
}

std::string StationPort::Adapter() const {
  if (serialNumber.empty()) return description;
  // Without a description the comma goes too: just "serial number A1B2C3".
  return (description.empty() ? "" : description + ", ") + "serial number " + serialNumber;
}

const char* StationOutcomeName(StationOutcome outcome) {
  switch (outcome) {
    case StationOutcome::kUpdated:
      return "updated";
    case StationOutcome::kFailed:
      return "failed";
    case StationOutcome::kCancelled:
      return "cancelled";
    case StationOutcome::kStopped:
      return "stopped";
    case StationOutcome::kNotStarted:
      return "not-started";
    case StationOutcome::kRunning:
      // There is no default case, so that a compiler can warn when a new outcome has no name here.
      break;
  }
  return "running";
}

std::string OneLine(const std::string& text) {
  std::string line;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // The blank is only remembered and written before the next visible character, so none is
      // left at either end: "  a \r\n b " gives "a b".
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

std::optional<StationLine> StationRow::TakeLine(const std::string& text, std::int64_t nowMs) {
  std::string line = text;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  StationLine taken{nlohmann::ordered_json::parse(line, nullptr, false), std::nullopt};
  // Text that is not JSON parses to a discarded value, which is not an object. That test must come
  // first, as the lookup by key throws on other types.
  if (!taken.json.is_object() || !taken.json.contains("event") ||
      !taken.json["event"].is_string()) {
    // A blank line does not replace the last text, which may be the only reason a failed session
    // gave.
    if (!OneLine(line).empty()) lastText = AsInTable(line);
    return std::nullopt;
  }
  // Any event is a sign of life, one of a later version too.
  lastEventMs = nowMs;
  taken.event = json_lines::Read(taken.json);
  if (taken.event) Apply(*taken.event);
  return taken;
}

void StationRow::Apply(const json_lines::Event& event) {
  if (const auto* e = std::get_if<json_lines::Phase>(&event)) {
    if (!e->phase || e->phase->empty()) return;
    phase = *e->phase;
    // A phase unknown here counts as a transfer too, so stopping in it is reported as stopped, not
    // as cancelled.
    if (phase != json_lines::kPhaseWakeUp && phase != json_lines::kPhaseWaiting) {
      transferBegun = true;
    }
  } else if (const auto* e = std::get_if<json_lines::Page>(&event)) {
    if (!e->page) return;
    phase = "page";
    transferBegun = true;
    if (e->pages) pages = *e->pages;
    int& resends = resendsByPage_[*e->page];
    // An event gives its page's total so far, so the highest is kept and not added up: page 5 with
    // 1 and then 2, and page 6 with 1, make 3.
    if (e->resends) resends = std::max(resends, *e->resends);
    page = *e->page;
    // The sum stops at int's largest rather than wrap.
    std::int64_t sum = 0;
    for (const auto& [p, r] : resendsByPage_) sum += r;
    pagesResent = static_cast<int>(std::min<std::int64_t>(sum, std::numeric_limits<int>::max()));
  } else if (const auto* e = std::get_if<json_lines::PortUsed>(&event)) {
    // The session's messages name its port by this number; a port the table names otherwise
    // gets its table name in them when the number was given for this run only.
    const bool runOnly = e->kept && !*e->kept;
    // Set only when the number holds for this run, the table has none and there is a name to put
    // in its place; any other port event clears an earlier number.
    runOnlyNumber_ = e->port && *e->port > 0 && runOnly && port.number <= 0 && !port.Name().empty()
                         ? *e->port
                         : -1;
  } else if (const auto* e = std::get_if<json_lines::Message>(&event)) {
    message = AsInTable(OneLine(e->text.value_or("")));
  } else if (const auto* e = std::get_if<json_lines::BootLoader>(&event)) {
    if (e->version) bootLoaderVersion = OneLine(*e->version);
  } else if (const auto* e = std::get_if<json_lines::Firmware>(&event)) {
    firmwareFile = e->file.value_or("");
    firmwareVersion = e->version.value_or("");
    firmwareSha256 = e->sha256.value_or("");
    firmwareSigner = e->signer.value_or("");
  } else if (const auto* e = std::get_if<json_lines::Advice>(&event)) {
    advice = AsInTable(OneLine(e->text.value_or("")));
  } else if (const auto* e = std::get_if<json_lines::Result>(&event)) {
    childOutcome_ = e->outcome.value_or("");
    childReason_ = AsInTable(OneLine(e->message.value_or("")));
  }
}

std::string StationRow::AsInTable(const std::string& text) const {
  if (runOnlyNumber_ <= 0) return text;
  const std::string name = "COM" + std::to_string(runOnlyNumber_);
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isWordChar = [&](char c) {
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(name, from)) != std::string::npos;) {
    const std::size_t end = at + name.size();
    // "COM3" alone: not "COM30", not "XCOM3".
    const bool word = (at == 0 || !isWordChar(text[at - 1])) &&
                      (end == text.size() || !isDigit(text[end]));
    out.append(text, from, at - from);
    out += word ? port.Name() : name;
    // The search goes on behind the match in the original text, so a name put in is never searched
    // itself.
    from = end;
  }
  out.append(text, from, std::string::npos);
  return out;
}

void StationRow::Finish(int status, std::int64_t nowMs, const std::string& nowText,
                        const InterruptWords& interrupted) {
  exitStatus = status;
  endedMs = nowMs;
  endedText = nowText;
  // A reason the station set before this call outweighs the exit status, even a status of 0.
  if (!endedBy.empty()) {
    outcome = StationOutcome::kFailed;
  } else if (status == 0) {
    outcome = StationOutcome::kUpdated;
  } else if (status == 1) {
    // Status 1 covers both a failure and a cancelled wait; only the outcome in the session's
    // result event tells them apart.
    outcome = childOutcome_ == json_lines::kResultCancelled ? StationOutcome::kCancelled : StationOutcome::kFailed;
  } else if (status == 2) {
    outcome = StationOutcome::kNotStarted;
  } else if (status == kInterrupted || status == kTerminated || status == kHungUp) {
    // The same signal is harmless to the device before the transfer and leaves incomplete firmware
    // after it, hence two outcomes.
    outcome = transferBegun ? StationOutcome::kStopped : StationOutcome::kCancelled;
  } else {
    outcome = StationOutcome::kFailed;
    if (endedBy.empty()) endedBy = "the session ended unexpectedly (status " +
                                   std::to_string(status) + ")";
  }
  phase = StationOutcomeName(outcome);
  // The session's own words win. Failed and not-started rows get no text here, because Message
  // finds one for them.
  if (message.empty() && endedBy.empty()) {
    if (outcome == StationOutcome::kCancelled) {
      message = status == 1 ? "the device did not ask for the firmware within the wait limit"
                : status == kInterrupted ? interrupted.cancelled
                                         : "cancelled: the station was told to end";
    } else if (outcome == StationOutcome::kStopped) {
      message = status == kInterrupted ? interrupted.stopped : "stopped: the station was told to end";
    }
  }
}

void StationRow::NotStarted(const std::string& reason, std::int64_t nowMs,
                            const std::string& nowText) {
  outcome = StationOutcome::kNotStarted;
  phase = StationOutcomeName(outcome);
  message = reason;
  // A row that had already begun keeps its start; otherwise start and end are the same and it
  // lasts 0 seconds.
  if (startedText.empty()) {
    startedMs = nowMs;
    startedText = nowText;
  }
  endedMs = nowMs;
  endedText = nowText;
}

std::string StationRow::Message() const {
  if (!endedBy.empty()) return endedBy;
  if (!message.empty()) return message;
  // The reason from the result event goes before the last plain line, which may be unrelated
  // output. Other outcomes show neither.
  if (outcome == StationOutcome::kNotStarted || outcome == StationOutcome::kFailed) {
    if (!childReason_.empty()) return childReason_;
    return OneLine(lastText);
  }
  return {};
}

int StationRow::PagesAccepted() const {
  if (outcome == StationOutcome::kUpdated) return pages;
  // The page last sent is not known to be accepted: at page 5 the answer is 4, and before the
  // first page it is 0, not -1.
  return std::max(page - 1, 0);
}
