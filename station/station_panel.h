// What the station windows (Qt on Linux, the native window on Windows) share beyond the engine:
// the system as the engine sees it from a window (the presses of Cancel and the window's own
// end stand for Ctrl-C and the terminating signals), the texts of a row's phase and result, the
// summary of a run, the notes the windows show, and the saving of a run's report.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/port_facts.h"
#include "station_ports.h"
#include "station.h"
#include "station_row.h"
#include "station_system.h"

// A port a station window offers, with what the port check found.
struct StationWindowPort {
  StationPort port;
  std::string adapter;  // the adapter's description and serial number, "" when not known
  bool ready = true;    // the port check found nothing in the way
  std::string verdict;  // "ready", or "not usable. ..." with the next step
};

// The ports a window offers: those of the console's --station, each with the port check's
// verdict and its adapter's description and serial number.
std::vector<StationWindowPort> StationWindowPorts(PortFacts& facts);

// The processes are the given system's; Press and AskToEnd take the place of Ctrl-C and of
// SIGTERM or SIGHUP. A session told to end that is still there after `killAfterMs` is killed,
// at once after KillNow. Press, AskToEnd and KillNow may be called from any thread; the rest is
// the engine's.
class StationWindowSystem : public StationSystem {
 public:
  StationWindowSystem(StationSystem& inner, std::int64_t killAfterMs)
      : inner_(inner), killAfterMs_(killAfterMs) {}

  // Before each run: no press, no end asked.
  void BeginRun();
  void Press() { ++presses_; }
  // The first signal asked stays the one passed on.
  void AskToEnd(int signal);
  void KillNow() { killNow_ = true; }

  std::unique_ptr<StationChild> Start(const std::vector<std::string>& argv,
                                      std::string& error) override {
    return inner_.Start(argv, error);
  }
  void Wait(const std::vector<StationChild*>& children, int timeoutMs) override;
  std::int64_t NowMs() override { return inner_.NowMs(); }
  std::string NowText() override { return inner_.NowText(); }
  int Presses() override { return released_; }
  int TerminatingSignal() override { return signal_; }
  void RemoveLeftovers() override { inner_.RemoveLeftovers(); }
  bool HeldByAnotherProgram(const std::string& path) override {
    return inner_.HeldByAnotherProgram(path);
  }

 private:
  StationSystem& inner_;
  const std::int64_t killAfterMs_;
  std::atomic<int> presses_{0};
  std::atomic<int> signal_{0};
  std::atomic<bool> killNow_{false};
  // The engine's thread only:
  int released_ = 0;  // the presses passed on so far
  std::int64_t endAskedAtMs_ = -1;
};

namespace station_window_text {
// A second press of Cancel within this long stops the transfers.
inline constexpr std::int64_t kSecondPressMs = 3000;

inline constexpr char kTitle[] = "Firmware Update Station";
inline constexpr char kSelectPorts[] = "Select the ports to update, then press Update selected.";
inline constexpr char kNoPorts[] =
    "No serial ports found: plug the adapters in, then open the station again.";
inline constexpr char kNoneSelected[] = "No port is selected: check the ports to update.";
inline constexpr char kCancelFirst[] =
    "Cancelling: the ports still waiting for their device are cancelled; transfers go on. "
    "Press Cancel again within 3 seconds to stop them (those devices are left with "
    "incomplete firmware).";
inline constexpr char kCancelSecond[] =
    "Cancel pressed again: the transfers are being stopped; those devices are left with "
    "incomplete firmware and must be updated again.";
inline constexpr char kEnding[] =
    "Ending: the ports still waiting are cancelled, transfers are stopped; the window closes "
    "when every session has ended.";
inline constexpr char kConfirmClose[] = "Updates are running. Stop them and close the window?";
inline constexpr char kConfirmCloseDetail[] =
    "Devices still waiting are cancelled; devices in transfer are left with incomplete "
    "firmware and must be updated again.";
inline constexpr char kNothingToReport[] = "There is no finished update to report yet.";
inline constexpr char kSaveCaption[] = "Save report (appended to an existing report)";
inline constexpr char kIdle[] = "Idle";
// A session ended by Cancel, in its row and in the saved report.
inline constexpr char kCancelled[] = "Cancelled";
inline constexpr char kStopped[] = "Stopped";
inline constexpr char kAdapterNotKnown[] = "(adapter not known)";
// The headings of a port's row. The native window has a column for each; the Qt window shows
// the device in the port's box, the adapter under it and the phase under the progress.
inline constexpr char kPortHeading[] = "Port";
inline constexpr char kDeviceHeading[] = "Device";
inline constexpr char kAdapterHeading[] = "Adapter";
inline constexpr char kCheckHeading[] = "Port check";
inline constexpr char kProgressHeading[] = "Progress";
inline constexpr char kPhaseHeading[] = "Phase";
inline constexpr char kResultHeading[] = "Result";
}  // namespace station_window_text

// What a station window takes from the station, on the station's thread: the rows to show
// (at the start, on each refresh and at the end alike) and its notes, less those of the
// console's Ctrl-C and its end, since the window says in its own words what Cancel and its
// end do. Each window hands them to its own thread.
class WindowStationView : public StationView {
 public:
  void Begin(const std::vector<StationRow>& rows) final { PostRows(rows); }
  void Event(const StationRow&, const nlohmann::ordered_json&) final {}
  void Ended(const StationRow&, const nlohmann::ordered_json&) final {}
  void Refresh(const std::vector<StationRow>& rows, std::int64_t) final { PostRows(rows); }
  void Note(const std::string& text) final;
  void End(const std::vector<StationRow>& rows) final { PostRows(rows); }

 protected:
  virtual void PostRows(const std::vector<StationRow>& rows) = 0;
  virtual void PostNote(const std::string& text) = 0;
};

// Cancel is a window's Ctrl-C: what its rows and its report say of the sessions it ended
// (StationSettings::interruptWords).
InterruptWords StationWindowInterruptWords();
// "Page 3 of 12, 1 resent", "Waiting for the device", "Updated", ...
std::string StationPhaseText(const StationRow& row);
// The row's result once it has ended ("Failed: ..." with the advice), "" while it runs.
std::string StationResultText(const StationRow& row);
// "2 updated, 1 failed, 1 cancelled."
std::string StationOutcomeCounts(const std::vector<StationRow>& rows);
// "Updating 2 ports…", with the ports left out as not ready now.
std::string StationUpdatingText(std::size_t ports, const std::vector<std::string>& leftOut);
// "Not ready now, left out: COM3, COM4. No port is left to update."
std::string StationNothingLeftText(const std::vector<std::string>& leftOut);
// Whether the row's session read firmware other than `shownKey` says; then `key` and `text`
// get what the window's firmware line shows for it ("Firmware: 3.00 (x.bin, SHA-256 ...…), as
// the last session to begin read it").
bool StationFirmwareSent(const std::vector<StationRow>& rows, const std::string& shownKey,
                         std::string& key, std::string& text);

// How a system names and finds a program, for FindProgram.
struct ProgramSearch {
  const char* name;     // the program's file name
  char listSeparator;   // between the folders of a PATH list
  bool quotedFolders;   // a folder of the list may stand in double quotes
  bool (*isAbsolute)(const std::string& folder);
  std::string (*joined)(const std::string& folder, const std::string& name);
  bool (*isProgram)(const std::string& path);
};
// The program `search` names: beside the program in `selfFolder`, else in the first absolute
// folder of `pathVariable` (a PATH list) that has it; "" when none has it. A relative folder of
// the list is passed over: it would depend on where the window was started.
std::string FindProgram(const ProgramSearch& search, const std::string& selfFolder,
                        const std::string& pathVariable);

// The console program a window's sessions run, and where the window finds it: beside the
// program in `selfFolder`, else in an absolute folder of `pathVariable` (the PATH list: ':'
// between its folders; on Windows ';', a folder perhaps in double quotes); "" when neither has
// it. Defined for each system (station_console_*.cpp).
extern const char kStationConsoleName[];
std::string FindStationConsole(const std::string& selfFolder, const std::string& pathVariable);

// Appends the ended rows to `path` (CSV, or JSON lines for ".jsonl") as --report writes them;
// false with `error` set when there is nothing to report or the file cannot be used.
bool SaveStationReport(const std::vector<StationRow>& rows, const std::string& path,
                       std::string& error);
