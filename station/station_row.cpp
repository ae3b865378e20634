#include "station_row.h"

#include <nlohmann/json.hpp>

namespace {

constexpr int kInterrupted = 130;
constexpr int kTerminated = 143;
constexpr int kHungUp = 129;

// A whole number from the first of `names` the event has (booleans count as 1).
std::optional<int> Number(const nlohmann::ordered_json& event, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const auto it = event.find(name);
    if (it == event.end()) continue;
    if (it->is_number_integer()) return it->get<int>();
    if (it->is_number()) return static_cast<int>(it->get<double>());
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
      resends = std::max(resends, resend->get<int>());
    } else if (resend != event.end() && resend->is_boolean() && resend->get<bool>()) {
      ++resends;
    } else if (resend == event.end() && *n == page) {
      ++resends;  // the same page again, unmarked
    }
    page = *n;
    pagesResent = 0;
    for (const auto& [p, r] : resendsByPage_) pagesResent += r;
  } else if (kind == "message") {
    message = OneLine(Text(event, {"text"}));
  } else if (kind == "info") {
    const std::string text = Text(event, {"text"});
    constexpr char kBootLoader[] = "Boot loader version";
    if (text.rfind(kBootLoader, 0) == 0) {
      const std::size_t eq = text.find('=');
      if (eq != std::string::npos) bootLoaderVersion = OneLine(text.substr(eq + 1));
    }
  } else if (kind == "advice") {
    advice = OneLine(Text(event, {"text"}));
  } else if (kind == "result") {
    childOutcome_ = Text(event, {"outcome"});
  }
}

void StationRow::Finish(int status, std::int64_t nowMs, const std::string& nowText) {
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
                : status == kInterrupted ? "cancelled by Ctrl-C"
                                         : "cancelled: the station was told to end";
    } else if (outcome == StationOutcome::kStopped) {
      message = status == kInterrupted ? "stopped by Ctrl-C" : "stopped: the station was told to end";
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
    return OneLine(lastText);
  }
  return {};
}
