// brisk-update-cli: the update dialog run from a terminal. It opens the dialog, presses
// "Begin Update" for the checked port, plays the message loop until the session ends, and
// reports the outcome as the exit status.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/update_program.h"
#include "build_texts.h"
#include "cli_options.h"
#include "cli_platform.h"
#include "console_window.h"
#include "interrupt.h"
#include "json_events.h"
#include "port_check.h"
#include "port_choice.h"
#include "station/station_command.h"
#include "station_system.h"
#include "terminal_text.h"
#include "ui/brisk_update_dlg.h"

namespace {

constexpr char kProgramName[] = "brisk-update-cli";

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

// The choice a plain run makes among the ports the dialog offers: the one named on the command
// line, the remembered one, the only one, or none (and why).
PortChoice ChoosePortOfPlainRun(CBrisk_UpdateDlg& dlg, CliPlatform& platform,
                                const std::string& portNamedAs) {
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
  return ChoosePort(in);
}

// One line per port the dialog offers: number, device, description and what keeps it from
// being used now; '*' marks `chosen`, the port a plain run would use.
std::vector<std::string> OfferedPortLines(CBrisk_UpdateDlg& dlg, CliPlatform& platform,
                                          int chosen) {
  std::vector<std::string> lines;
  for (int i = 0; i < ctl::kPortButtonCount; ++i) {
    const int port = dlg.m_nPortTable[i];
    if (port == -1) continue;
    const std::string description = platform.DescribePort(port);
    const std::string mark = platform.PortMark(port);
    // Device names and descriptions come from the system and the settings file.
    lines.push_back(
        std::string(port == chosen ? "* " : "  ") + "COM" + std::to_string(port) + "  " +
        TerminalSafe(platform.DeviceFor(port) + (description.empty() ? "" : "  " + description)) +
        (mark.empty() ? "" : "  " + TerminalSafe(mark)));
  }
  return lines;
}

// --list-ports: the port lines, or one JSON object per port.
void ListOfferedPorts(CBrisk_UpdateDlg& dlg, CliPlatform& platform, const std::string& portNamedAs,
                      JsonEvents* json) {
  const int chosen = ChoosePortOfPlainRun(dlg, platform, portNamedAs).port;
  if (json) {
    for (int i = 0; i < ctl::kPortButtonCount; ++i) {
      const int port = dlg.m_nPortTable[i];
      if (port == -1) continue;
      const std::string device = platform.DeviceFor(port);
      json->Port(port, device == "?" ? "" : device, platform.DescribePort(port),
                 platform.PortMark(port), port == chosen);
    }
    return;
  }
  const std::vector<std::string> lines = OfferedPortLines(dlg, platform, chosen);
  for (const std::string& line : lines) std::cout << line << '\n';
  if (lines.empty()) std::cout << "No serial ports found.\n";
}

// What the console learns of a running session from its events: the timeline, the Ctrl-C
// phases, the pause recording of the transfer, and the outcome.
class SessionWatch : public SessionListener {
 public:
  SessionWatch(Clock& clock, CliPlatform& platform, Timeline& timeline)
      : clock_(clock), platform_(platform), timeline_(timeline) {}

  void OnPhase(SessionPhase phase) override {
    switch (phase) {
      case SessionPhase::kWaiting:
        timeline_.waiting = clock_.GetTickCount();
        break;
      case SessionPhase::kFinalPause:
        timeline_.finalPause = clock_.GetTickCount();
        platform_.SetPauseRecording(false);
        interrupt::SetPhase(interrupt::Phase::kFinishing);
        break;
      default:
        break;
    }
  }
  void OnPage(const PageProgress& progress) override {
    if (progress.page == 1 && progress.resends == 0) {
      interrupt::SetPhase(interrupt::Phase::kTransfer);
    }
  }
  void OnOutcome(const SessionOutcomeEvent& outcome) override { outcome_ = outcome; }

  const std::optional<SessionOutcomeEvent>& Outcome() const { return outcome_; }

 private:
  Clock& clock_;
  CliPlatform& platform_;
  Timeline& timeline_;
  std::optional<SessionOutcomeEvent> outcome_;
};

// The port of the checked button, or -1.
int CheckedPort(CBrisk_UpdateDlg& dlg, ConsoleWindow& window) {
  const int checked = window.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
  return checked == 0 ? -1 : dlg.m_nPortTable[checked - ctl::kFirstPortButton];
}

std::string PortName(int port, CliPlatform& platform) {
  return "COM" + std::to_string(port) + " (" + platform.DeviceFor(port) + ")";
}

// Each port's last session, as the settings keep it: 1 while a transfer is under way, so that
// one that stopped during its transfer (failed, stopped, killed) is known at the next start.
constexpr char kLastTransferSection[] = "LastTransfer";

std::string MidTransferAdvice(int port) {
  return "The last update on COM" + std::to_string(port) +
         " stopped during the transfer: take the handheld out of its docking station, restart "
         "its application in Data Transfer mode, dock it again.";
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
              SessionEventFanOut& events, const std::string& portNamedAs,
              const std::string& portProblem, std::uint32_t waitLimitMs, bool& waitLimitReached,
              JsonEvents* json) {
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
    const PortChoice choice = ChoosePortOfPlainRun(dlg, platform, portNamedAs);
    if (!choice.error.empty()) {
      window.PrintLine(choice.error);
      if (choice.listPorts) {
        for (const std::string& line : OfferedPortLines(dlg, platform, -1)) window.PrintLine(line);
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
  SessionWatch watch(clock, platform, timeline);
  events.Add(&watch);
  struct Unwatch {
    SessionEventFanOut& events;
    SessionWatch* watch;
    ~Unwatch() { events.Remove(watch); }
  } unwatch{events, &watch};
  bool pressDispatched = false;
  bool cancelPosted = false;
  bool cancelQueued = false;

  window.SetDispatcher([&](const PostedMessage& m) {
    const bool isPress = m.message == wm::kCommand && (m.wParam & 0xFFFF) == ctl::kBeginCancel;
    if (m.message == WM_CANCEL_REQUEST) cancelQueued = false;
    if (isPress && !pressDispatched) {
      interrupt::SetPhase(interrupt::Phase::kPreparing);
      timeline.pressed = clock.GetTickCount();
    }
    if (m.message == WM_BOOT_REQUEST && dlg.m_bWaiting == 1) {
      interrupt::SetPhase(interrupt::Phase::kHandshake);
      timeline.bootRequest = clock.GetTickCount();
      platform.GetProfile().WriteProfileInt(kLastTransferSection, "COM" + std::to_string(port), 1);
      platform.SetPauseRecording(true);
      window.PrintLine("The device asks for the firmware; sending it.");
    }
    dlg.WindowProc(m.message, m.wParam, m.lParam);
    if (isPress && !pressDispatched) {
      pressDispatched = true;
      if (dlg.m_bWaiting == 1) {
        interrupt::SetPhase(interrupt::Phase::kWaiting);
        // A Ctrl-C during the wake-up has already said the update is being cancelled.
        if (!interrupt::CancelRequested()) {
          window.PrintLine("Waiting for the boot request from the device on " +
                           PortName(port, platform) + ". Press Ctrl-C to cancel.");
        }
      }
    }
  });
  window.OnTextChanged([&](int id, const std::string& text) {
    // The boot loader's version is in no other event (a station's report wants it).
    if (json && id == ctl::kBootLoaderLine && !text.empty()) json->Info(text);
  });

  // A device whose last transfer stopped halfway does not ask for the firmware again until its
  // application is restarted: said before the wait that would otherwise just run out.
  if (platform.GetProfile().GetProfileInt(kLastTransferSection, "COM" + std::to_string(port),
                                          0) == 1) {
    const std::string advice = MidTransferAdvice(port);
    if (json) json->Advice(advice);
    window.PrintLine(advice);
  }
  window.PrintLine("Begin Update on " + PortName(port, platform) + ": waking the device up...");
  window.PostMessage(wm::kCommand, ctl::kBeginCancel, 0);

  auto sessionOver = [&] {
    if (waitLimitMs != 0 && !waitLimitReached && !cancelPosted && timeline.waiting &&
        dlg.m_bWaiting == 1 && dlg.m_bBootRequest == 0 &&
        clock.GetTickCount() - *timeline.waiting >= waitLimitMs) {
      // The same way out as Ctrl-C while waiting.
      waitLimitReached = true;
      if (json) json->WaitLimitReached();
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

  const std::optional<SessionOutcomeEvent> outcome = watch.Outcome();
  const SessionResult result = outcome ? outcome->result : SessionResult::kNotStarted;
  if (result == SessionResult::kUpdated) {
    platform.GetProfile().WriteProfileInt(kLastTransferSection, "COM" + std::to_string(port), 0);
  }
  // A session that never got the port has no timeline worth telling.
  if (timeline.waiting) window.PrintLine(timeline.Describe());
  CloseDialog(dlg);

  if (result == SessionResult::kUpdated) {
    window.PrintLine("Update complete.");
    return interrupt::TerminatingSignal() ? InterruptedStatus() : exit_status::kUpdated;
  }
  if (waitLimitReached && result == SessionResult::kCancelled && !interrupt::TerminatingSignal()) {
    window.PrintLine("Update cancelled: the device did not ask for the firmware in time.");
    return exit_status::kFailed;
  }
  if (result == SessionResult::kCancelled || result == SessionResult::kStopped || cancelPosted ||
      interrupt::TransferStopRequested()) {
    window.PrintLine(interrupt::TerminatingSignal() ? "Update stopped: the program was told to end."
                                                    : "Update stopped by Ctrl-C.");
    return InterruptedStatus();
  }
  if (interrupt::TerminatingSignal()) return InterruptedStatus();
  if (result == SessionResult::kFailed) {
    window.PrintLine("Update failed.");
    return exit_status::kFailed;
  }
  window.PrintLine("The update could not start.");
  return exit_status::kNotStarted;
}

}  // namespace

int main(int argc, char** argv) {
  FollowStartingStation();
  CliOptions options = ParseCliOptions(argc, argv);
  if (options.error.empty() && options.portDevice && !options.portSwitches.empty()) {
    // Two answers to one question: neither is taken over the other.
    options.error = options.portSwitches.back() + " and --port " + *options.portDevice +
                    " both name the port; give one of them";
  }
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

  if (options.check) {
    return RunPortCheck(options.portDevices, *MakeCliPlatform(kApplicationName), std::cout);
  }

  if (options.station) return RunStationCommand(options, argc > 0 ? argv[0] : kProgramName);

  const std::unique_ptr<CliPlatform> platform = MakeCliPlatform(kApplicationName);
  // The trace names the device behind each port as the console shows it.
  UpdateProgram program(platform->Services(), options.startupArgs, options.firmwareFolder,
                        [&platform](int port) {
                          const std::string device = platform->DeviceFor(port);
                          return device == "?" ? std::string() : device;
                        });
  CBrisk_UpdateApp& app = program.App();
  const StartupFolders& folders = program.Folders();

  // --json: standard output carries the JSON lines only; the console's own text goes nowhere.
  std::ostream noOutput(nullptr);
  std::unique_ptr<JsonEvents> json;
  if (options.json) json = std::make_unique<JsonEvents>(std::cout);

  Clock& clock = platform->GetClock();
  // The wire trace, when asked for, stands in front of the port's calls; otherwise the dialog
  // talks to the port directly.
  const std::string tracePath = options.traceFile.value_or(folders.traceFile);
  if (!program.StartTrace(tracePath, kProgramName)) {
    std::cerr << kProgramName << ": cannot write the trace file " << tracePath << '\n';
    if (json) json->Result(exit_status::kNotStarted);
    return exit_status::kNotStarted;
  }
  WireTraceFile* const trace = program.Trace();
  ConsoleWindow window(clock, json ? noOutput : std::cout, !json && platform->OutputIsTerminal(),
                       app.m_strAppName);
  CBrisk_UpdateDlg dlg(app, program.DialogServicesFor(window));
  // The session's events: the trace's records (with the support record), the JSON lines, the
  // progress bar, and (added by RunUpdate) what the console itself learns of the session.
  program.Attach(dlg);
  SessionEventFanOut& events = program.Events();
  events.Add(json.get());
  events.Add(&window);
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
    // "COMn" is the port map's COMn, as in the list of ports.
    if (const std::string device = DeviceOfNamedPort(*platform, *options.portDevice);
        device.empty()) {
      portProblem = *options.portDevice + " is not offered (see --list-ports).";
    } else {
      options.portDevice = device;
      portProblem = platform->PortDeviceProblem(device);
    }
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
    ListOfferedPorts(dlg, *platform, portNamedAs, json.get());
    if (trace) trace->Trace().Note("result: exit status 0");
    if (json) json->PortsListed();
    return 0;
  }

  if (folders.tempFolder.empty()) {
    std::cerr << kProgramName << ": " << platform->NoTempFolderText() << '\n';
    return finish(exit_status::kNotStarted);
  }
  program.HandFoldersToDialog(dlg);
  interrupt::Install(&dlg.m_bStopRequested, program.PageImagePath(), folders.tempFolder);
  if (json) interrupt::SetMessageFd(2);  // standard error
  const int status =
      RunUpdate(dlg, window, clock, *platform, events, portNamedAs, portProblem,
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
