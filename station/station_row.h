// One port of a station run: what its session has told so far (through the console's --json
// lines) and, once it has ended, its outcome.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json_lines/json_lines.h"

// A port to update: its COM number when it has one, the device behind it, what the system says
// about the adapter, and how the console is told to use it.
struct StationPort {
  int number = -1;          // COMn; -1 when the port map has no number for it
  std::string device;       // "/dev/ttyUSB0", "\\.\COM3"; may be empty for a COM number
  std::string description;  // the adapter as the system describes it
  std::string serialNumber; // the USB adapter's serial number, "" when it has none
  std::vector<std::string> portArgs;  // "/C3" or "--port" DEVICE
  // "COM3", or the device when there is no number.
  std::string Name() const;
  // The adapter's description with its serial number: "FTDI FT232R USB UART, serial number A1B2C3".
  std::string Adapter() const;
};

// How a row's message names a session the station's own interrupt cancelled or stopped: the
// console's Ctrl-C, the station window's Cancel.
struct InterruptWords {
  std::string cancelled = "cancelled by Ctrl-C";
  std::string stopped = "stopped by Ctrl-C";
};

// One line of a session that is an event: the object as it came (a station's JSON view passes
// it on) and what it says, when it is an event of the console's (src/json_lines).
struct StationLine {
  nlohmann::ordered_json json;
  std::optional<json_lines::Event> event;
};

enum class StationOutcome { kRunning, kUpdated, kFailed, kCancelled, kStopped, kNotStarted };

// "updated", "failed", "cancelled", "stopped", "not-started" ("running" before the end).
const char* StationOutcomeName(StationOutcome outcome);

struct StationRow {
  StationPort port;

  std::string phase = "starting";
  int page = 0;   // the page last sent (or being sent)
  int pages = 0;  // the image's page count
  int pagesResent = 0;
  bool transferBegun = false;  // the device asked for the firmware: stopping now leaves it
                               // with incomplete firmware
  std::string message;         // the last message box, in one line
  std::string lastText;        // the child's last line that was not an event (a usage error)
  std::string bootLoaderVersion;
  // The firmware the session itself read when it began (its "firmware" event): empty when it
  // never got that far.
  std::string firmwareFile;
  std::string firmwareVersion;
  std::string firmwareSha256;
  std::string firmwareSigner;  // the trusted key that signed it; empty when not signed
  std::string traceFile;  // the session's wire trace, when the station gave it one
  std::string advice;          // what to do before the device can be updated (its last
                               // transfer on this port stopped halfway), "" when nothing

  std::int64_t startedMs = 0;
  std::int64_t endedMs = 0;
  std::int64_t lastEventMs = 0;
  std::string startedText;
  std::string endedText;

  StationOutcome outcome = StationOutcome::kRunning;
  int exitStatus = -1;  // the child's; -1 when it never ran
  std::string endedBy;  // why the station ended the child itself, when it did

  bool Waiting() const { return phase == json_lines::kPhaseWaiting; }
  bool Ended() const { return outcome != StationOutcome::kRunning; }

  // Takes one line the session printed, without its line feed: an object whose "event" is a
  // text is an event; one of the console's (json_lines::Read) is applied, and either is handed
  // back. Any other line with something in it is kept as the last text (standard error shares
  // the pipe: a usage error, the Ctrl-C notes).
  std::optional<StationLine> TakeLine(const std::string& text, std::int64_t nowMs);
  // Takes one event of the console's --json lines; a field it lacks changes nothing.
  void Apply(const json_lines::Event& event);
  // Settles the outcome from the child's exit status and what it said; `interrupted` names a
  // session that the station's interrupt cancelled or stopped.
  void Finish(int status, std::int64_t nowMs, const std::string& nowText,
              const InterruptWords& interrupted = {});
  // Never started: the reason goes into the message.
  void NotStarted(const std::string& reason, std::int64_t nowMs, const std::string& nowText);

  // A text of the session's with the COM number it gave its port for this run only (the
  // port map has none for it) made the port's name in the table.
  std::string AsInTable(const std::string& text) const;

  // The text to show and report as the row's message.
  std::string Message() const;
  // The pages the device accepted: every page once it was updated, else those before the one
  // last sent.
  int PagesAccepted() const;

 private:
  std::map<int, int> resendsByPage_;
  int runOnlyNumber_ = -1;  // the session's number for a port the table names by its device
  std::string childOutcome_;
  std::string childReason_;  // why the session did not start, as its result said
};

// Whitespace runs (line ends, the padding of message boxes) made one blank, ends trimmed.
std::string OneLine(const std::string& text);
