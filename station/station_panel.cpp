/*
 * Turns what the ports, the sessions and the user's presses amount to into what a station window
 * shows, and carries the window's presses and end back to the engine. The engine polls
 * StationWindowSystem: other threads set its atomics, and Wait, on the engine's thread, turns them
 * into paced presses and kills. The text functions keep no state and work from the rows alone, so
 * a window can call them on the rows it was handed. FindProgram holds the search that is the same
 * on each system, while the caller's ProgramSearch supplies the path rules.
 */
#include "station_panel.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "station_report.h"

std::vector<StationWindowPort> StationWindowPorts(PortFacts& facts) {
  std::vector<StationWindowPort> ports;
  for (StationPort& port : OfferedPorts(facts)) {
    StationWindowPort entry;
    entry.adapter = port.Adapter();
    const PortVerdict verdict = CheckOfferedPort(facts, port);
    entry.ready = verdict.ready;
    entry.verdict = verdict.text;
    // Moved last, since the adapter text and the port check above still read it.
    entry.port = std::move(port);
    ports.push_back(std::move(entry));
  }
  return ports;
}

std::string FindProgram(const ProgramSearch& search, const std::string& selfFolder,
                        const std::string& pathVariable) {
  // An empty folder is skipped because joining it would give the bare name, which depends on the
  // current folder.
  if (!selfFolder.empty()) {
    const std::string beside = search.joined(selfFolder, search.name);
    if (search.isProgram(beside)) return beside;
  }
  std::size_t from = 0;
  // "/a:/b" has size 5: the rounds start at 0 and 3, then from becomes 6 and the loop ends. With
  // <= an empty list still gets one round, whose empty folder isAbsolute turns down.
  while (from <= pathVariable.size()) {
    std::size_t end = pathVariable.find(search.listSeparator, from);
    if (end == std::string::npos) end = pathVariable.size();
    std::string folder = pathVariable.substr(from, end - from);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (search.quotedFolders && folder.size() >= 2 && folder.front() == '"' &&
        folder.back() == '"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (search.isAbsolute(folder)) {
      const std::string candidate = search.joined(folder, search.name);
      if (search.isProgram(candidate)) return candidate;
    }
    from = end + 1;
  }
  return {};
}

// Must not run while the engine is in a run, as released_ and endAskedAtMs_ are not atomic. An end
// time left from an earlier run would make the first Wait after a new AskToEnd kill at once.
void StationWindowSystem::BeginRun() {
  presses_ = 0;
  released_ = 0;
  signal_ = 0;
  killNow_ = false;
  endAskedAtMs_ = -1;
}

void StationWindowSystem::AskToEnd(int signal) {
  int none = 0;
  // 0 means that no end was asked. After AskToEnd(15), AskToEnd(1) finds 15 instead of 0 and
  // changes nothing. The strong form matters because there is no retry: the weak one may fail for
  // no reason and lose the request.
  signal_.compare_exchange_strong(none, signal);
}

void StationWindowSystem::Wait(const std::vector<StationChild*>& children, int timeoutMs) {
  // One press at a time, a wait apart: two Ctrl-Cs sent to a session back to back could reach
  // it as one.
  if (released_ < presses_) ++released_;
  if (signal_ != 0) {
    const std::int64_t now = inner_.NowMs();
    // The time counts from the first Wait that sees the signal: seen at 5000 with a limit of
    // 10000, the children are killed from 15000 on. KillNow only shortens this delay; without a
    // signal it has no effect.
    if (endAskedAtMs_ < 0) endAskedAtMs_ = now;
    if (killNow_ || now - endAskedAtMs_ >= killAfterMs_) {
      for (StationChild* child : children) {
        if (child != nullptr) child->Kill();
      }
    }
  }
  inner_.Wait(children, timeoutMs);
}

std::string StationPhaseText(const StationRow& row) {
  switch (row.outcome) {
    case StationOutcome::kUpdated:
      return "Updated";
    case StationOutcome::kFailed:
      return "Failed";
    case StationOutcome::kCancelled:
      return "Cancelled";
    case StationOutcome::kStopped:
      return "Stopped";
    case StationOutcome::kNotStarted:
      return "Not started";
    case StationOutcome::kRunning:
      break;
  }
  // A page phase whose page count is still 0 falls through to the table and reads "Sending".
  if (row.phase == "page" && row.pages > 0) {
    std::string text = "Page " + std::to_string(row.page) + " of " + std::to_string(row.pages);
    if (row.pagesResent > 0) text += ", " + std::to_string(row.pagesResent) + " resent";
    return text;
  }
  static const std::pair<const char*, const char*> kNames[] = {
      {"starting", "Starting"},
      {"wake-up", "Waking the device"},
      {"waiting", "Waiting for the device"},
      {"identification", "Identifying the device"},
      {"version", "Reading the version"},
      {"ready", "Device ready"},
      {"page", "Sending"},
      {"end marker", "Ending the transfer"},
      {"final pause", "Final pause"},
      {"ended", "Ending"},
  };
  for (const auto& [phase, text] : kNames) {
    if (row.phase == phase) return text;
  }
  // A phase the table lacks is shown as the session named it.
  return row.phase;
}

// The filter goes by how a note begins, so these prefixes must change together with the station's
// wording.
void WindowStationView::Note(const std::string& text) {
  if (text.rfind("Ctrl-C", 0) == 0 || text.rfind("Told to end", 0) == 0) return;
  PostNote(text);
}

InterruptWords StationWindowInterruptWords() {
  return {station_window_text::kCancelled, station_window_text::kStopped};
}

std::string StationResultText(const StationRow& row) {
  if (!row.Ended()) return {};
  // An update's own closing words add nothing to "Updated".
  std::string message = row.outcome == StationOutcome::kUpdated ? std::string() : row.Message();
  // The phase says "Cancelled" already: a message that only repeats it ("Cancelled" for the
  // window's Cancel) is left out, and "cancelled: the station was told to end" gives its reason.
  const std::string phase = StationPhaseText(row);
  const auto sameLetters = [](std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts are needed because tolower is undefined for negative char values, such as bytes
    // beyond ASCII.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  if (sameLetters(message, phase)) {
    // With the phase "Cancelled" (9 letters), "cancelled: the station was told to end" loses its
    // first 11 characters and the row reads "Cancelled: the station was told to end". A message
    // that goes on without ": " stays whole.
    message.clear();
  } else if (message.size() > phase.size() + 2 &&
             sameLetters(std::string_view(message).substr(0, phase.size()), phase) &&
             message.compare(phase.size(), 2, ": ") == 0) {
    message.erase(0, phase.size() + 2);
  }
  std::string text = message.empty() ? phase : phase + ": " + message;
  // What to do about a device whose last transfer stopped halfway, while it is not updated.
  if (row.outcome != StationOutcome::kUpdated && !row.advice.empty()) text += " " + row.advice;
  return text;
}

std::string StationOutcomeCounts(const std::vector<StationRow>& rows) {
  // The order here is the order in the text, whatever the order of the rows. An outcome missing
  // from this list would go uncounted.
  const std::pair<StationOutcome, const char*> kinds[] = {
      {StationOutcome::kUpdated, "updated"},         {StationOutcome::kFailed, "failed"},
      {StationOutcome::kCancelled, "cancelled"},     {StationOutcome::kStopped, "stopped"},
      {StationOutcome::kNotStarted, "not started"}, {StationOutcome::kRunning, "running"}};
  std::string text;
  for (const auto& [outcome, name] : kinds) {
    const auto n = std::count_if(rows.begin(), rows.end(),
                                 [&](const StationRow& row) { return row.outcome == outcome; });
    if (n == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(n) + " " + name;
  }
  return text + ".";
}

namespace {
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}
}  // namespace

std::string StationUpdatingText(std::size_t ports, const std::vector<std::string>& leftOut) {
  std::string text = "Updating " + std::to_string(ports) + " port" + (ports == 1 ? "" : "s") +
                     "\u2026";
  if (!leftOut.empty()) text += " Not ready now, left out: " + Joined(leftOut) + ".";
  return text;
}

std::string StationNothingLeftText(const std::vector<std::string>& leftOut) {
  if (leftOut.empty()) return station_window_text::kNoneSelected;
  return "Not ready now, left out: " + Joined(leftOut) + ". No port is left to update.";
}

bool StationFirmwareSent(const std::vector<StationRow>& rows, const std::string& shownKey,
                         std::string& key, std::string& text) {
  // Each session reads the firmware folder itself: the line follows what the last one to
  // begin sent.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    // A session that has not told its firmware yet is passed over, so the line keeps to the latest
    // one that has.
    if (row->firmwareVersion.empty() && row->firmwareFile.empty()) continue;
    // The line ends keep the fields apart: version "1" with file "23" differs from "12" with "3".
    // The key holds the whole hash, though the text shows only 16 characters of it.
    const std::string sent =
        row->firmwareVersion + '\n' + row->firmwareFile + '\n' + row->firmwareSha256;
    if (sent == shownKey) return false;
    key = sent;
    text = "Firmware: " + row->firmwareVersion + " (" + row->firmwareFile;
    if (!row->firmwareSha256.empty()) {
      text += ", SHA-256 " + row->firmwareSha256.substr(0, 16) + "\u2026";
    }
    text += "), as the last session to begin read it";
    return true;
  }
  return false;
}

bool SaveStationReport(const std::vector<StationRow>& rows, const std::string& path,
                       std::string& error) {
  std::vector<const StationRow*> ended;
  for (const StationRow& row : rows) {
    if (row.Ended()) ended.push_back(&row);
  }
  // Checked before Open, so a run with nothing ended never touches the file.
  if (ended.empty()) {
    error = station_window_text::kNothingToReport;
    return false;
  }
  StationReport report;
  if (!report.Open(path, error)) return false;
  for (const StationRow* row : ended) {
    std::string reason;
    if (!report.Add(*row, &reason)) {
      // A record is written whole or not at all; those before it are in the file.
      error = "The report " + path + " could not be written (" + reason + ").";
      return false;
    }
  }
  return true;
}
