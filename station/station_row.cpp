#include "station_row.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

constexpr int kInterrupted = 130;
constexpr int kTerminated = 143;
constexpr int kHungUp = 129;

// A number as a whole int, when it is one within int's range (a fraction is cut off). A child
// that prints 1e300 or 4294967297 tells no count: it is passed over, not wrapped.
std::optional<int> WholeNumber(const nlohmann::ordered_json& value) {
  constexpr auto kMin = std::numeric_limits<int>::min();
  constexpr auto kMax = std::numeric_limits<int>::max();
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n <= static_cast<std::uint64_t>(kMax) ? std::optional<int>(static_cast<int>(n))
                                                 : std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    return n >= kMin && n <= kMax ? std::optional<int>(static_cast<int>(n)) : std::nullopt;
  }
  if (value.is_number()) {
    const double d = value.get<double>();
    // Comparisons with NaN are false: it is passed over too.
    return d > kMin - 1.0 && d < kMax + 1.0 ? std::optional<int>(static_cast<int>(d))
                                            : std::nullopt;
  }
  return std::nullopt;
}

// A whole number from the first of `names` the event has (booleans count as 1).
std::optional<int> Number(const nlohmann::ordered_json& event, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const auto it = event.find(name);
    if (it == event.end()) continue;
    if (it->is_number()) return WholeNumber(*it);
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  }
  return std::nullopt;
}

std::string Text(const nlohmann::ordered_json& event, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const auto it = event.find(name);
    if (it != event.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

}  // namespace

std::string StationPort::Name() const {
  return number > 0 ? "COM" + std::to_string(number) : device;
}

std::string StationPort::Adapter() const {
  if (serialNumber.empty()) return description;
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
      break;
  }
  return "running";
}

std::string OneLine(const std::string& text) {
  std::string line;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

std::optional<nlohmann::ordered_json> StationRow::TakeLine(const std::string& text,
                                                           std::int64_t nowMs) {
  std::string line = text;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  nlohmann::ordered_json event = nlohmann::ordered_json::parse(line, nullptr, false);
  if (!event.is_object() || !event.contains("event") || !event["event"].is_string()) {
    if (!OneLine(line).empty()) lastText = AsInTable(line);
    return std::nullopt;
  }
  Apply(event, nowMs);
  return event;
}

void StationRow::Apply(const nlohmann::ordered_json& event, std::int64_t nowMs) {
  if (!event.is_object()) return;
  lastEventMs = nowMs;
  const std::string kind = Text(event, {"event"});
  // Any event may carry the boot loader's version.
  if (std::string v = Text(event, {"bootloader_version", "bootloaderVersion", "bootloader"});
      !v.empty()) {
    bootLoaderVersion = v;
  }
  if (kind == "phase") {
    const std::string name = Text(event, {"phase"});
    if (name.empty()) return;
    phase = name;
    if (name != "wake-up" && name != "waiting" && name != "starting") transferBegun = true;
  } else if (kind == "page") {
    const std::optional<int> n = Number(event, {"page", "n"});
    if (!n) return;
    const std::optional<int> of = Number(event, {"pages", "of", "total"});
    phase = "page";
    transferBegun = true;
    if (of) pages = *of;
    // A count of resends for this page, or a mark on each resend.
    int& resends = resendsByPage_[*n];
    const auto resend = event.find("resend");
    if (const std::optional<int> count = Number(event, {"resends", "resent"})) {
      resends = std::max(resends, *count);
    } else if (resend != event.end() && resend->is_number()) {
      if (const std::optional<int> count = WholeNumber(*resend)) resends = std::max(resends, *count);
    } else if (resend != event.end() && resend->is_boolean() && resend->get<bool>()) {
      if (resends < std::numeric_limits<int>::max()) ++resends;
    } else if (resend == event.end() && *n == page) {
      if (resends < std::numeric_limits<int>::max()) ++resends;  // the same page again, unmarked
    }
    page = *n;
    // The sum stops at int's largest rather than wrap.
    std::int64_t sum = 0;
    for (const auto& [p, r] : resendsByPage_) sum += r;
    pagesResent = static_cast<int>(std::min<std::int64_t>(sum, std::numeric_limits<int>::max()));
  } else if (kind == "port-used") {
    // The session's messages name its port by this number; a port the table names otherwise
    // gets its table name in them when the number was given for this run only.
    const std::optional<int> n = Number(event, {"port"});
    const auto kept = event.find("kept");
    const bool runOnly = kept != event.end() && kept->is_boolean() && !kept->get<bool>();
    runOnlyNumber_ = n && *n > 0 && runOnly && port.number <= 0 && !port.Name().empty() ? *n : -1;
  } else if (kind == "message") {
    message = AsInTable(OneLine(Text(event, {"text"})));
  } else if (kind == "info") {
    const std::string text = Text(event, {"text"});
    constexpr char kBootLoader[] = "Boot loader version";
    if (text.rfind(kBootLoader, 0) == 0) {
      const std::size_t eq = text.find('=');
      if (eq != std::string::npos) bootLoaderVersion = OneLine(text.substr(eq + 1));
    }
  } else if (kind == "firmware") {
    firmwareFile = Text(event, {"file"});
    firmwareVersion = Text(event, {"version"});
    firmwareSha256 = Text(event, {"sha256"});
    firmwareSigner = Text(event, {"signer"});
  } else if (kind == "advice") {
    advice = AsInTable(OneLine(Text(event, {"text"})));
  } else if (kind == "result") {
    childOutcome_ = Text(event, {"outcome"});
    childReason_ = AsInTable(OneLine(Text(event, {"message"})));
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
  if (!endedBy.empty()) {
    outcome = StationOutcome::kFailed;
  } else if (status == 0) {
    outcome = StationOutcome::kUpdated;
  } else if (status == 1) {
    outcome = childOutcome_ == "cancelled" ? StationOutcome::kCancelled : StationOutcome::kFailed;
  } else if (status == 2) {
    outcome = StationOutcome::kNotStarted;
  } else if (status == kInterrupted || status == kTerminated || status == kHungUp) {
    outcome = transferBegun ? StationOutcome::kStopped : StationOutcome::kCancelled;
  } else {
    outcome = StationOutcome::kFailed;
    if (endedBy.empty()) endedBy = "the session ended unexpectedly (status " +
                                   std::to_string(status) + ")";
  }
  phase = StationOutcomeName(outcome);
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
  if (outcome == StationOutcome::kNotStarted || outcome == StationOutcome::kFailed) {
    if (!childReason_.empty()) return childReason_;
    return OneLine(lastText);
  }
  return {};
}

int StationRow::PagesAccepted() const {
  if (outcome == StationOutcome::kUpdated) return pages;
  return std::max(page - 1, 0);
}
