// brisk-update-cli: the update dialog run from a terminal. It opens the dialog, presses
// "Begin Update" for the checked port, plays the message loop until the session ends, and
// reports the outcome as the exit status.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/wire_trace_file.h"
#include "build_texts.h"
#include "cli_options.h"
#include "cli_platform.h"
#include "console_window.h"
#include "interrupt.h"
#include "json_events.h"
#include "port_choice.h"
#include "station/station_command.h"
#include "terminal_text.h"
#include "ui/brisk_update_dlg.h"

namespace {

constexpr char kProgramName[] = "brisk-update-cli";

namespace exit_status {
constexpr int kUpdated = 0;
constexpr int kFailed = 1;      // after the port was opened: the device may hold a partial image
constexpr int kNotStarted = 2;  // bad usage, no usable firmware, no port, port not opened
constexpr int kInterrupted = 130;
}  // namespace exit_status

using Outcome = CBrisk_UpdateDlg::SessionOutcome;

std::string Seconds(std::uint32_t ms) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f s", ms / 1000.0);
  return buffer;
}

// The tick counts at which the phases of one session began.
struct Timeline {
  using Tick = std::optional<std::uint32_t>;
  Tick pressed;
  Tick waiting;
  Tick bootRequest;
  Tick finalPause;
  std::uint32_t ended = 0;

  std::string Describe() const {
    if (!pressed) return std::string();
    std::string text = "Time: preparation " + Seconds(Span(pressed, waiting));
    if (waiting) text += ", waiting for the boot request " + Seconds(Span(waiting, bootRequest));
    if (bootRequest) text += ", transfer " + Seconds(Span(bootRequest, finalPause));
    if (finalPause) text += ", final pause " + Seconds(Span(finalPause, std::nullopt));
    return text + " (total " + Seconds(Span(pressed, std::nullopt)) + ")";
  }
  // From `from` to `to`, or to the end when `to` was not reached.
  std::uint32_t Span(Tick from, Tick to) const { return to.value_or(ended) - from.value_or(ended); }
};

// One line per port the dialog offers: number, device, description and what keeps it from
// being used now; '*' marks the checked one when markChecked.
std::vector<std::string> OfferedPortLines(CBrisk_UpdateDlg& dlg, ConsoleWindow& window,
                                          CliPlatform& platform, bool markChecked) {
  const int checked = window.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
  std::vector<std::string> lines;
  for (int i = 0; i < ctl::kPortButtonCount; ++i) {
    const int port = dlg.m_nPortTable[i];
    if (port == -1) continue;
    const std::string description = platform.DescribePort(port);
    const std::string mark = platform.PortMark(port);
    // Device names and descriptions come from the system and the settings file.
    lines.push_back(
        std::string(markChecked && ctl::kFirstPortButton + i == checked ? "* " : "  ") + "COM" +
        std::to_string(port) + "  " +
        TerminalSafe(platform.DeviceFor(port) + (description.empty() ? "" : "  " + description)) +
        (mark.empty() ? "" : "  " + TerminalSafe(mark)));
  }
  return lines;
}

// --list-ports: the port lines, or one JSON object per port.
void ListOfferedPorts(CBrisk_UpdateDlg& dlg, ConsoleWindow& window, CliPlatform& platform,
                      JsonEvents* json) {
  if (json) {
    const int checked = window.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
    for (int i = 0; i < ctl::kPortButtonCount; ++i) {
      const int port = dlg.m_nPortTable[i];
      if (port == -1) continue;
      const std::string device = platform.DeviceFor(port);
      json->Port(port, device == "?" ? "" : device, platform.DescribePort(port),
                 ctl::kFirstPortButton + i == checked);
    }
    return;
  }
  const std::vector<std::string> lines = OfferedPortLines(dlg, window, platform, true);
  for (const std::string& line : lines) std::cout << line << '\n';
  if (lines.empty()) std::cout << "No serial ports found.\n";
}

// Hands each step of a session to every listener that wants it (wire trace, --json).
class PhaseFanOut : public SessionPhaseListener {
 public:
  void Add(SessionPhaseListener* listener) {
    if (listener) listeners_.push_back(listener);
  }
  bool Empty() const { return listeners_.empty(); }
  void OnSessionPhase(SessionPhase phase, int page, int pages) override {
    for (SessionPhaseListener* listener : listeners_) listener->OnSessionPhase(phase, page, pages);
  }

 private:
  std::vector<SessionPhaseListener*> listeners_;
};

// The port of the checked button, or -1.
int CheckedPort(CBrisk_UpdateDlg& dlg, ConsoleWindow& window) {
  const int checked = window.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
  return checked == 0 ? -1 : dlg.m_nPortTable[checked - ctl::kFirstPortButton];
}

std::string PortName(int port, CliPlatform& platform) {
  return "COM" + std::to_string(port) + " (" + platform.DeviceFor(port) + ")";
}

// 130 after Ctrl-C; 128 + the signal's number after SIGTERM or SIGHUP.
int InterruptedStatus() {
  const int signal = interrupt::TerminatingSignal();
  return signal != 0 ? 128 + signal : exit_status::kInterrupted;
}

void CloseDialog(CBrisk_UpdateDlg& dlg) {
  dlg.WindowProc(wm::kCommand, ctl::kDone, 0);
  dlg.WindowProc(wm::kDestroy, 0, 0);
  interrupt::SetPhase(interrupt::Phase::kEnded);
}

// Opens the dialog, presses "Begin Update" and runs the message loop until the session ends.
// `waitLimitMs`: 0 for a wait without limit.
int RunUpdate(CBrisk_UpdateDlg& dlg, ConsoleWindow& window, Clock& clock, CliPlatform& platform,
              const std::string& portNamedAs, const std::string& portProblem,
              std::uint32_t waitLimitMs, bool& waitLimitReached, JsonEvents* json) {
  window.SetQuiet(true);
  dlg.OnInitDialog();
  window.SetQuiet(false);
  window.PrintOpenedWindow();

  const int port = CheckedPort(dlg, window);
  if (interrupt::CancelRequested()) {
    CloseDialog(dlg);
    return InterruptedStatus();
  }
  std::string reason;
  if (dlg.m_strFirmwareFile.empty()) {
    reason = "No usable firmware was found in " +
             (dlg.m_strProgramFolder.empty() ? std::string("the current folder")
                                             : dlg.m_strProgramFolder) +
             "; nothing to update. Name the folder that holds Kadro_VT36_Psion_Base.txt and its "
             "firmware file with --firmware-folder DIR.";
  } else if (!portProblem.empty()) {
    reason = portProblem;
  } else {
    PortChoiceInput in;
    for (int n : dlg.m_nPortTable) {
      if (n != -1) in.offered.push_back(n);
    }
    in.named = dlg.m_app.m_nPortOverride;
    in.namedAs = portNamedAs;
    in.remembered = platform.GetProfile().GetProfileInt("Settings", "ComPort", -1);
    for (int n : in.offered) {
      if (!platform.PortMark(n).empty()) in.unusable.push_back(n);
    }
    const PortChoice choice = ChoosePort(in);
    if (!choice.error.empty()) {
      window.PrintLine(choice.error);
      if (choice.listPorts) {
        for (const std::string& line : OfferedPortLines(dlg, window, platform, false))
          window.PrintLine(line);
      }
      CloseDialog(dlg);
      return exit_status::kNotStarted;
    }
    if (choice.port != port) {
      // The dialog checks the same port by the same rules; never update another one.
      reason = "The serial port to use could not be settled (see --list-ports).";
    } else if (!window.IsDlgItemEnabled(ctl::kBeginCancel)) {
      reason = "The update cannot be started.";
    } else if (!choice.note.empty()) {
      window.PrintLine(choice.note);
    }
  }
  if (!reason.empty()) {
    window.PrintLine(reason);
    CloseDialog(dlg);
    return exit_status::kNotStarted;
  }

  Timeline timeline;
  bool pressDispatched = false;
  bool cancelPosted = false;
  bool cancelQueued = false;
  const std::string successText =
      std::string(build_texts::kProductText) + " firmware successfully updated";

  window.SetDispatcher([&](const PostedMessage& m) {
    const bool isPress = m.message == wm::kCommand && (m.wParam & 0xFFFF) == ctl::kBeginCancel;
    if (m.message == WM_CANCEL_REQUEST) cancelQueued = false;
    if (isPress && !pressDispatched) {
      interrupt::SetPhase(interrupt::Phase::kPreparing);
      timeline.pressed = clock.GetTickCount();
    }
    if (m.message == WM_BOOT_REQUEST && dlg.m_bWaiting == 1) {
      interrupt::SetPhase(interrupt::Phase::kTransfer);
      timeline.bootRequest = clock.GetTickCount();
      platform.SetPauseRecording(true);
      window.PrintLine("The device asks for the firmware; sending it.");
    }
    dlg.WindowProc(m.message, m.wParam, m.lParam);
    if (isPress && !pressDispatched) {
      pressDispatched = true;
      if (dlg.m_bWaiting == 1) {
        interrupt::SetPhase(interrupt::Phase::kWaiting);
        timeline.waiting = clock.GetTickCount();
        window.PrintLine("Waiting for the boot request from the device on " +
                         PortName(port, platform) + ". Press Ctrl-C to cancel.");
      }
    }
  });
  window.OnTextChanged([&](int id, const std::string& text) {
    // The boot loader's version is in no other event.
    if (json && id == ctl::kBootLoaderLine && !text.empty()) json->Info(text);
    if (id == ctl::kStatusLine && text == successText && timeline.bootRequest) {
      timeline.finalPause = clock.GetTickCount();
      platform.SetPauseRecording(false);
      interrupt::SetPhase(interrupt::Phase::kFinishing);
    }
  });

  window.PrintLine("Begin Update on " + PortName(port, platform) + ": waking the device up...");
  window.PostMessage(wm::kCommand, ctl::kBeginCancel, 0);

  auto sessionOver = [&] {
    if (waitLimitMs != 0 && !waitLimitReached && !cancelPosted && timeline.waiting &&
        dlg.m_bWaiting == 1 && dlg.m_bBootRequest == 0 &&
        clock.GetTickCount() - *timeline.waiting >= waitLimitMs) {
      // The same way out as Ctrl-C while waiting.
      waitLimitReached = true;
      window.PrintLine("No boot request within " + Seconds(waitLimitMs) +
                       " (--wait-limit); cancelling the update.");
      window.PostMessage(WM_CANCEL_REQUEST, 0, 0);
      cancelQueued = true;
    }
    if (interrupt::CancelRequested() && !cancelQueued && dlg.m_bWaiting == 1 &&
        dlg.m_bBootRequest == 0) {
      // Cancels like "Cancel Update" and goes ahead of any later timer tick, but unlike a press
      // it never starts a session should the waiting have ended before it is dispatched.
      window.PostMessage(WM_CANCEL_REQUEST, 0, 0);
      cancelPosted = true;
      cancelQueued = true;
    }
    return pressDispatched && dlg.m_bWaiting == 0 && window.queuedMessages() == 0;
  };
  // Without --wait-limit, waiting for the boot request has no time limit: the user ends it
  // with Ctrl-C.
  while (!window.RunUntil(sessionOver, 60000)) {
  }
  timeline.ended = clock.GetTickCount();
  interrupt::SetPhase(interrupt::Phase::kEnded);

  const Outcome outcome = dlg.m_sessionOutcome;
  if (timeline.pressed) window.PrintLine(timeline.Describe());
  CloseDialog(dlg);

  if (outcome == Outcome::kSucceeded) {
    window.PrintLine("Update complete.");
    return interrupt::TerminatingSignal() ? InterruptedStatus() : exit_status::kUpdated;
  }
  if (cancelPosted || interrupt::TransferStopRequested()) {
    window.PrintLine(interrupt::TerminatingSignal() ? "Update stopped: the program was told to end."
                                                    : "Update stopped by Ctrl-C.");
    return InterruptedStatus();
  }
  if (interrupt::TerminatingSignal()) return InterruptedStatus();
  if (waitLimitReached && outcome == Outcome::kCancelled) {
    window.PrintLine("Update cancelled: the device did not ask for the firmware in time.");
    return exit_status::kFailed;
  }
  if (outcome == Outcome::kFailed || outcome == Outcome::kCancelled) {
    window.PrintLine("Update failed.");
    return exit_status::kFailed;
  }
  window.PrintLine("The update could not start.");
  return exit_status::kNotStarted;
}

}  // namespace

int main(int argc, char** argv) {
  const CliOptions options = ParseCliOptions(argc, argv);
  if (!options.error.empty()) {
    std::cerr << kProgramName << ": " << options.error << "\n\n" << CliUsage(kProgramName);
    if (options.json) JsonEvents(std::cout).Result(exit_status::kNotStarted);
    return exit_status::kNotStarted;
  }
  if (options.help) {
    std::cout << CliUsage(kProgramName);
    return 0;
  }
  if (options.version && options.json) {
    JsonEvents(std::cout).Version(kProgramName, build_texts::kVersionText,
                                  build_texts::kProductText);
    return 0;
  }
  if (options.version) {
    std::cout << kProgramName << ' ' << build_texts::kVersionText << " ("
              << build_texts::kReleaseDateText << ")\n"
              << build_texts::kProductText << " firmware update\n";
    return 0;
  }

  if (options.station) return RunStationCommand(options, argc > 0 ? argv[0] : kProgramName);

  CBrisk_UpdateApp app;
  const std::unique_ptr<CliPlatform> platform = MakeCliPlatform(kApplicationName);
  StartupFolders folders = StartApplication(app, options.startupArgs, platform->Environment());
  if (options.firmwareFolder) folders.programFolder = *options.firmwareFolder;

  // --json: standard output carries the JSON lines only; the console's own text goes nowhere.
  std::ostream noOutput(nullptr);
  std::unique_ptr<JsonEvents> json;
  if (options.json) json = std::make_unique<JsonEvents>(std::cout);

  Clock& clock = platform->GetClock();
  CommApi& comm = platform->Comm();
  // The wire trace, when asked for, stands in front of the port's calls; otherwise the dialog
  // talks to the port directly.
  const std::string tracePath = options.traceFile.value_or(folders.traceFile);
  std::unique_ptr<WireTraceFile> trace;
  if (!tracePath.empty()) {
    trace = std::make_unique<WireTraceFile>(tracePath, comm, clock, kProgramName);
    if (!trace->IsOpen()) {
      std::cerr << kProgramName << ": cannot write the trace file " << tracePath << '\n';
      if (json) json->Result(exit_status::kNotStarted);
      return exit_status::kNotStarted;
    }
  }
  ConsoleWindow window(clock, json ? noOutput : std::cout, !json && platform->OutputIsTerminal(),
                       app.m_strAppName);
  CommApi& line = trace ? static_cast<CommApi&>(trace->Trace()) : comm;
  CBrisk_UpdateDlg dlg(
      app, DialogServices{clock, line, window, platform->TopWindows(), platform->GetProfile(),
                          platform->DeviceMap(), platform->Files(), nullptr});
  PhaseFanOut phaseListeners;
  phaseListeners.Add(trace ? &trace->Trace() : nullptr);
  phaseListeners.Add(json.get());
  if (!phaseListeners.Empty()) dlg.m_phaseListener = &phaseListeners;
  window.OnMessageBox([&](const std::string& caption, const std::string& text, unsigned style) {
    if (trace) trace->Trace().Note("message box \"" + caption + "\":\n" + text);
    if (json) json->MessageBox(caption, text, style);
  });
  window.OnLine([&](const std::string& text) {
    if (trace) trace->Trace().Note(text);
    if (json) json->Info(text);
  });
  // Every exit from here on: the result goes to the trace and the JSON lines too.
  bool waitLimitReached = false;
  auto finish = [&](int status) {
    if (trace) trace->Trace().Note("result: exit status " + std::to_string(status));
    if (json) json->Result(status, waitLimitReached && status == exit_status::kFailed
                                       ? "cancelled"
                                       : nullptr);
    return status;
  };

  std::string portNamedAs;
  std::string portProblem;  // --port names no usable device: said once the window is open
  if (!options.portSwitches.empty()) portNamedAs = options.portSwitches.back();
  if (options.portDevice) {
    portNamedAs = "--port " + *options.portDevice;
    portProblem = platform->PortDeviceProblem(*options.portDevice);
    if (!portProblem.empty() && options.listPorts) {
      std::cerr << kProgramName << ": " << portProblem << '\n';
      return finish(exit_status::kNotStarted);
    }
  }
  if (options.portDevice && portProblem.empty()) {
    std::string error;
    const int port = platform->PortForDevice(*options.portDevice, error);
    if (port < 1) {
      std::cerr << kProgramName << ": " << error << '\n';
      return finish(exit_status::kNotStarted);
    }
    app.m_nPortOverride = static_cast<std::int8_t>(port);
  }

  if (options.listPorts) {
    window.SetQuiet(true);
    dlg.OnRefreshSerialPorts();
    ListOfferedPorts(dlg, window, *platform, json.get());
    return finish(0);
  }

  if (folders.tempFolder.empty()) {
    std::cerr << kProgramName << ": " << platform->NoTempFolderText() << '\n';
    return finish(exit_status::kNotStarted);
  }
  HandFoldersToDialog(folders, dlg);
  interrupt::Install(&dlg.m_bStopRequested, folders.tempFolder + "Hex.tmp", folders.tempFolder);
  if (json) interrupt::SetMessageFd(2);  // standard error
  const int status =
      RunUpdate(dlg, window, clock, *platform, portNamedAs, portProblem,
                static_cast<std::uint32_t>(options.waitLimitSeconds.value_or(0)) * 1000,
                waitLimitReached, json.get());
  if (status == exit_status::kFailed && !waitLimitReached) {
    window.PrintLine(trace ? "The wire trace of this run is in " + trace->Path() +
                                 "; send it to support with your report."
                           : "For support: run again with --trace FILE to record every byte "
                             "sent and received, and send FILE with your report.");
  }
  return finish(status);
}
