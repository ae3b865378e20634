// brisk-update-cli: the update dialog run from a terminal. It opens the dialog, presses
// "Begin Update" for the checked port, plays the message loop until the session ends, and
// reports the outcome as the exit status.
#include <cstdio>
#include <filesystem>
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
#include "json_lines/json_lines.h"
#include "platform/utf8_path.h"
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

// What a console run of one session works with: the dialog and its window, the system, the
// session's listeners, and what the command line asked for.
struct ConsoleRun {
  CBrisk_UpdateDlg& dlg;
  ConsoleWindow& window;
  Clock& clock;
  CliPlatform& platform;
  SessionEventFanOut& events;
  JsonEvents* json = nullptr;
  const CBrisk_UpdateApp& app;  // its PortOverride(): the port --port or a port switch names
  std::string portNamedAs = {};  // how the command line named it, for the messages
  std::string portProblem = {};  // --port names no usable device: said when the window opens
  std::uint32_t waitLimitMs = 0;  // --wait-limit; 0 for a wait without limit
  bool waitLimitReached = false;
  std::string notStartedReason = {};  // why the update did not start, for the JSON result
};

// The choice a plain run makes among the ports the dialog offers: the one named on the command
// line, the remembered one, the only one, or none (and why).
PortChoice ChoosePortOfPlainRun(const ConsoleRun& run) {
  PortChoiceInput in;
  in.offered = run.dlg.OfferedPorts();
  in.named = run.app.PortOverride();
  in.namedAs = run.portNamedAs;
  in.remembered = run.platform.GetProfile().GetProfileInt("Settings", "ComPort", -1);
  for (int n : in.offered) {
    if (!run.platform.PortMark(n).empty()) in.unusable.push_back(n);
  }
  return ChoosePort(in);
}

// One line per port the dialog offers: number, device, description and what keeps it from
// being used now; '*' marks `chosen`, the port a plain run would use.
std::vector<std::string> OfferedPortLines(const ConsoleRun& run, int chosen) {
  std::vector<std::string> lines;
  for (const int port : run.dlg.OfferedPorts()) {
    const std::string description = run.platform.DescribePort(port);
    const std::string mark = run.platform.PortMark(port);
    // Device names and descriptions come from the system and the settings file.
    lines.push_back(std::string(port == chosen ? "* " : "  ") + "COM" + std::to_string(port) +
                    "  " +
                    TerminalSafe(run.platform.DeviceFor(port) +
                                 (description.empty() ? "" : "  " + description)) +
                    (mark.empty() ? "" : "  " + TerminalSafe(mark)));
  }
  return lines;
}

// --list-ports: the port lines, or one JSON object per port.
void ListOfferedPorts(const ConsoleRun& run) {
  const int chosen = ChoosePortOfPlainRun(run).port;
  if (run.json) {
    for (const int port : run.dlg.OfferedPorts()) {
      const std::string device = run.platform.DeviceFor(port);
      run.json->Port(port, device == "?" ? "" : device, run.platform.DescribePort(port),
                     run.platform.PortMark(port), port == chosen);
    }
    return;
  }
  const std::vector<std::string> lines = OfferedPortLines(run, chosen);
  for (const std::string& line : lines) std::cout << line << '\n';
  if (lines.empty()) std::cout << "No serial ports found.\n";
}

// What the console learns of a running session from its events: the timeline, the Ctrl-C
// phases and the pause recording of the transfer.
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

 private:
  Clock& clock_;
  CliPlatform& platform_;
  Timeline& timeline_;
};

std::string PortName(int port, CliPlatform& platform) {
  return "COM" + std::to_string(port) + " (" + platform.DeviceFor(port) + ")";
}

// Each port's last session, as the settings keep it: 1 while a transfer is under way, so that
// one that stopped during its transfer (failed, stopped, killed) is known at the next start.
constexpr char kLastTransferSection[] = "LastTransfer";

// The port as it is known from one run to the next: "COMn" when the port map keeps its
// number; else (a device named with --port that the map has no number for, whose number is
// given for this run only and may be another device's next time) its device, as the station
// names it in its table.
std::string LastingPortName(int port, CliPlatform& platform) {
  if (platform.DeviceMap().KeepsPort(port)) return "COM" + std::to_string(port);
  const std::string device = platform.DeviceFor(port);
  return device.empty() || device == "?" ? "COM" + std::to_string(port) : device;
}

std::string MidTransferAdvice(const std::string& port) {
  return "The last update on " + port +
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

// --json: the firmware this session sends, as the dialog holds it once "Begin Update" has read
// the description again and checked the image. A station's report takes it from here: the
// folder may have changed since the station began. The wait begins only after the check
// accepted the image, and the check keeps what it accepted (the console always hands the
// dialog its firmware trust), so the image is the one the page image is made from.
class FirmwareEvent : public SessionListener {
 public:
  FirmwareEvent(CBrisk_UpdateDlg& dlg, JsonEvents& json) : dlg_(dlg), json_(json) {}
  void OnPhase(SessionPhase phase) override {
    if (phase != SessionPhase::kWaiting || told_) return;
    told_ = true;
    if (const std::optional<VerifiedFirmware>& checked = dlg_.CheckedFirmware()) {
      json_.Firmware(*checked, dlg_.FirmwareVersion());
    }
  }

 private:
  CBrisk_UpdateDlg& dlg_;
  JsonEvents& json_;
  bool told_ = false;
};

// Why a plain run must not start, said on the window, with its exit status; nothing when it
// may start on `port`, the port the dialog has checked.
std::optional<int> RefuseToStart(ConsoleRun& run, int port) {
  if (interrupt::CancelRequested()) return InterruptedStatus();
  std::string reason;
  const std::string& programFolder = run.dlg.ProgramFolder();
  std::error_code noFolder;
  if (!run.dlg.HasFirmware() && !programFolder.empty() &&
      !std::filesystem::is_directory(Utf8Path(programFolder), noFolder)) {
    std::string folder = programFolder;
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    reason = "The firmware folder " + folder +
             " does not exist; nothing to update. Name the folder that holds "
             "Kadro_VT36_Psion_Base.txt and its firmware file with --firmware-folder DIR.";
  } else if (!run.dlg.HasFirmware()) {
    const std::string& folder = programFolder;
    reason = "No usable firmware was found in " +
             (folder.empty() ? std::string("the current folder") : folder) +
             "; nothing to update. Name the folder that holds Kadro_VT36_Psion_Base.txt and its "
             "firmware file with --firmware-folder DIR.";
  } else if (!run.portProblem.empty()) {
    reason = run.portProblem;
  } else {
    const PortChoice choice = ChoosePortOfPlainRun(run);
    if (!choice.error.empty()) {
      run.window.PrintLine(choice.error);
      run.notStartedReason = choice.error;
      if (choice.listPorts) {
        for (const std::string& line : OfferedPortLines(run, -1)) run.window.PrintLine(line);
      }
      return exit_status::kNotStarted;
    }
    if (choice.port != port) {
      // The dialog checks the same port by the same rules; never update another one.
      reason = "The serial port to use could not be settled (see --list-ports).";
    } else if (!run.window.IsDlgItemEnabled(ctl::kBeginCancel)) {
      reason = "The update cannot be started.";
    } else if (!choice.note.empty()) {
      run.window.PrintLine(choice.note);
    }
  }
  if (reason.empty()) return std::nullopt;
  run.window.PrintLine(reason);
  run.notStartedReason = reason;
  return exit_status::kNotStarted;
}

// Presses "Begin Update" and plays the message loop until the session is over. True when the
// session was cancelled for a Ctrl-C or a terminating signal.
// `lasting`: the port's name for its mark of a transfer under way (LastingPortName).
bool PlaySession(ConsoleRun& run, int port, const std::string& lasting, Timeline& timeline) {
  SessionState& session = run.dlg.Session();
  bool pressDispatched = false;
  bool cancelledForSignal = false;
  run.window.SetDispatcher([&](const PostedMessage& m) {
    const bool firstPress = !pressDispatched && m.message == wm::kCommand &&
                            (m.wParam & 0xFFFF) == ctl::kBeginCancel;
    if (firstPress) {
      interrupt::SetPhase(interrupt::Phase::kPreparing);
      timeline.pressed = run.clock.GetTickCount();
    }
    if (m.message == WM_BOOT_REQUEST && session.IsWaiting()) {
      interrupt::SetPhase(interrupt::Phase::kHandshake);
      timeline.bootRequest = run.clock.GetTickCount();
      run.platform.GetProfile().WriteProfileInt(kLastTransferSection, lasting, 1);
      run.platform.SetPauseRecording(true);
      run.window.PrintLine("The device asks for the firmware; sending it.");
    }
    run.dlg.WindowProc(m.message, m.wParam, m.lParam);
    if (firstPress) {
      pressDispatched = true;
      // A Ctrl-C during the wake-up has already said the update is being cancelled.
      if (session.IsWaiting()) {
        interrupt::SetPhase(interrupt::Phase::kWaiting);
        if (!interrupt::CancelRequested()) {
          run.window.PrintLine("Waiting for the boot request from the device on " +
                               PortName(port, run.platform) + ". Press Ctrl-C to cancel.");
        }
      }
    }
  });
  run.window.OnTextChanged([&](int id, const std::string& text) {
    // The boot loader's version line, as the console prints it, for the scripts that read it
    // (the version itself is the "bootloader" event's).
    if (run.json && id == ctl::kBootLoaderLine && !text.empty()) run.json->Info(text);
  });

  // A device whose last transfer stopped halfway does not ask for the firmware again until its
  // application is restarted: said before the wait that would otherwise just run out.
  if (run.platform.GetProfile().GetProfileInt(kLastTransferSection, lasting, 0) == 1) {
    const std::string advice = MidTransferAdvice(lasting);
    if (run.json) run.json->Advice(advice);
    run.window.PrintLine(advice);
  }
  run.window.PrintLine("Begin Update on " + PortName(port, run.platform) +
                       ": waking the device up...");
  run.window.PostMessage(wm::kCommand, ctl::kBeginCancel, 0);

  auto sessionOver = [&] {
    if (run.waitLimitMs != 0 && !run.waitLimitReached && !cancelledForSignal &&
        timeline.waiting && run.clock.GetTickCount() - *timeline.waiting >= run.waitLimitMs &&
        session.RequestCancel()) {
      // The same way out as Ctrl-C while waiting.
      run.waitLimitReached = true;
      if (run.json) run.json->WaitLimitReached();
      run.window.PrintLine("No boot request within " + Seconds(run.waitLimitMs) +
                           " (--wait-limit); cancelling the update.");
    }
    // Ctrl-C cancels a waiting session (a running transfer is stopped by the handler itself);
    // SIGTERM and SIGHUP end the session whatever it does.
    if (interrupt::TerminatingSignal() ? session.EndForSignal()
                                       : interrupt::CancelRequested() && session.RequestCancel()) {
      cancelledForSignal = true;
    }
    return pressDispatched && session.IsOver() && run.window.queuedMessages() == 0;
  };
  // Without --wait-limit, waiting for the boot request has no time limit: the user ends it
  // with Ctrl-C.
  while (!run.window.RunUntil(sessionOver, 60000)) {
  }
  // What comes after (closing the dialog) goes to the dialog as it is.
  run.window.SetDispatcher(
      [&dlg = run.dlg](const PostedMessage& m) { dlg.WindowProc(m.message, m.wParam, m.lParam); });
  return cancelledForSignal;
}

// What the outcome means to the user: the last line and the exit status.
int ReportOutcome(ConsoleRun& run, SessionResult result, bool cancelledForSignal) {
  ConsoleWindow& window = run.window;
  if (result == SessionResult::kUpdated) {
    window.PrintLine("Update complete.");
    return interrupt::TerminatingSignal() ? InterruptedStatus() : exit_status::kUpdated;
  }
  if (run.waitLimitReached && result == SessionResult::kCancelled &&
      !interrupt::TerminatingSignal()) {
    window.PrintLine("Update cancelled: the device did not ask for the firmware in time.");
    return exit_status::kFailed;
  }
  if (result == SessionResult::kCancelled || result == SessionResult::kStopped ||
      cancelledForSignal || interrupt::TransferStopRequested()) {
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

// Opens the dialog, presses "Begin Update" for the checked port, runs the session and says how
// it ended.
int RunUpdate(ConsoleRun& run) {
  run.window.SetQuiet(true);
  run.dlg.OnInitDialog();
  run.window.SetQuiet(false);
  run.window.PrintOpenedWindow();
  if (const std::optional<VerifiedFirmware>& checked = run.dlg.CheckedFirmware()) {
    // On the terminal in lines that fit 80 columns; the trace and the JSON lines keep it whole.
    run.window.PrintLines(FirmwareIdentityLines(*checked),
                          "Firmware image: " + FirmwareIdentityText(*checked));
  }

  const int port = run.dlg.CheckedPort();
  if (run.json && port > 0) {
    // The dialog's messages name the port by its number: a station whose table has no number
    // for it names it by its device instead.
    const std::string device = run.platform.DeviceFor(port);
    run.json->PortUsed(port, device == "?" ? std::string() : device,
                       run.platform.DeviceMap().KeepsPort(port));
  }
  if (const std::optional<int> refused = RefuseToStart(run, port)) {
    CloseDialog(run.dlg);
    return *refused;
  }

  Timeline timeline;
  SessionWatch watch(run.clock, run.platform, timeline);
  // First: the Ctrl-C phase follows a page before the JSON lines tell a station of it, so the
  // station's first Ctrl-C, passed on once it has seen the page, finds the transfer and only
  // warns, never the handshake, where it stops at once.
  run.events.AddFirst(&watch);
  // Settled once: the mark set at the boot request is the one an update clears.
  const std::string lasting = LastingPortName(port, run.platform);
  const bool cancelledForSignal = PlaySession(run, port, lasting, timeline);
  run.events.Remove(&watch);
  timeline.ended = run.clock.GetTickCount();
  interrupt::SetPhase(interrupt::Phase::kEnded);

  const SessionResult result = run.dlg.Session().Result().value_or(SessionResult::kNotStarted);
  if (result == SessionResult::kUpdated) {
    run.platform.GetProfile().WriteProfileInt(kLastTransferSection, lasting, 0);
  }
  // A session that never got the port has no timeline worth telling.
  if (timeline.waiting) run.window.PrintLine(timeline.Describe());
  CloseDialog(run.dlg);
  return ReportOutcome(run, result, cancelledForSignal);
}

// What the command line alone answers, with no dialog: a usage error, --help, --version,
// --check and --station. Nothing when an update (or --list-ports) is asked for.
std::optional<int> AnswerWithoutDialog(CliOptions& options, const char* programPath) {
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
  if (options.station) return RunStationCommand(options, programPath);
  return std::nullopt;
}

// How the command line names the port (a port switch or --port DEVICE) and, for --port, the
// port that device is; an exit status when the run ends here because of it.
std::optional<int> SettleNamedPort(ConsoleRun& run, CliOptions& options,
                                   CBrisk_UpdateApp& app) {
  if (!options.portSwitches.empty()) run.portNamedAs = options.portSwitches.back();
  if (!options.portDevice) return std::nullopt;
  run.portNamedAs = "--port " + *options.portDevice;
  // "COMn" is the port map's COMn, as in the list of ports.
  if (const std::string device = DeviceOfNamedPort(run.platform, *options.portDevice);
      device.empty()) {
    run.portProblem = *options.portDevice + " is not offered (see --list-ports).";
  } else {
    options.portDevice = device;
    run.portProblem = run.platform.PortDeviceProblem(device);
  }
  if (!run.portProblem.empty()) {
    if (!options.listPorts) return std::nullopt;  // said once the window is open
    std::cerr << kProgramName << ": " << run.portProblem << '\n';
    return exit_status::kNotStarted;
  }
  std::string error;
  const int port = run.platform.PortForDevice(*options.portDevice, error);
  if (port < 1) {
    std::cerr << kProgramName << ": " << error << '\n';
    return exit_status::kNotStarted;
  }
  app.OverridePort(port);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  FollowStartingStation();
  CliOptions options = ParseCliOptions(argc, argv);
  if (const std::optional<int> answered =
          AnswerWithoutDialog(options, argc > 0 ? argv[0] : kProgramName)) {
    return *answered;
  }

  const std::unique_ptr<CliPlatform> platform = MakeCliPlatform(kApplicationName);
  // The trace names the device behind each port as the console shows it.
  UpdateProgram program(platform->Services(), options.startupArgs, options.firmwareFolder,
                        [&platform](int port) {
                          const std::string device = platform->DeviceFor(port);
                          return device == "?" ? std::string() : device;
                        });
  CBrisk_UpdateApp& app = program.App();
  const StartupFolders& folders = program.Folders();
  program.Trust().expectedSha256 = options.expectSha256;
  for (const std::string& note : program.TrustNotes()) std::cerr << kProgramName << ": " << note << '\n';

  // --json: standard output carries the JSON lines only; the console's own text goes nowhere.
  std::ostream noOutput(nullptr);
  std::unique_ptr<JsonEvents> json;
  if (options.json) json = std::make_unique<JsonEvents>(std::cout);

  Clock& clock = platform->GetClock();
  // The wire trace, when asked for, stands in front of the port's calls; otherwise the dialog
  // talks to the port directly.
  const std::string tracePath = options.traceFile.value_or(folders.traceFile);
  const std::optional<UpdateProgram::Line> line = program.StartTrace(tracePath, kProgramName);
  if (!line) {
    std::cerr << kProgramName << ": cannot write the trace file " << tracePath << '\n';
    if (json) json->Result(exit_status::kNotStarted);
    return exit_status::kNotStarted;
  }
  WireTraceFile* const trace = program.Trace();
  ConsoleWindow window(clock, json ? noOutput : std::cout, !json && platform->OutputIsTerminal(),
                       app.AppName());
  const std::unique_ptr<CBrisk_UpdateDlg> dialog = program.MakeDialog(*line, window);
  CBrisk_UpdateDlg& dlg = *dialog;
  // The session's events: the trace's records (with the support record), the JSON lines, the
  // progress bar, and (added ahead of them all by RunUpdate) what the console learns itself.
  SessionEventFanOut& events = program.Events();
  events.Add(json.get());
  std::unique_ptr<FirmwareEvent> firmwareEvent;
  if (json) {
    firmwareEvent = std::make_unique<FirmwareEvent>(dlg, *json);
    events.Add(firmwareEvent.get());
  }
  events.Add(&window);
  window.OnLine([&](const std::string& text) {
    if (trace) trace->Trace().Note(text);
    if (json) json->Info(text);
  });
  ConsoleRun run{dlg, window, clock, *platform, events, json.get(), app};
  run.waitLimitMs = static_cast<std::uint32_t>(options.waitLimitSeconds.value_or(0)) * 1000;
  // Every exit from here on: the result goes to the trace and the JSON lines too.
  auto finish = [&](int status) {
    if (trace) trace->Trace().Note("result: exit status " + std::to_string(status));
    if (json) {
      json->Result(status,
                   run.waitLimitReached && status == exit_status::kFailed ? json_lines::kResultCancelled
                                                                     : nullptr,
                   status == exit_status::kNotStarted ? run.notStartedReason : std::string());
    }
    return status;
  };

  if (const std::optional<int> refused = SettleNamedPort(run, options, app)) {
    return finish(*refused);
  }

  if (options.listPorts) {
    window.SetQuiet(true);
    dlg.OnRefreshSerialPorts();
    ListOfferedPorts(run);
    if (trace) trace->Trace().Note("result: exit status 0");
    if (json) json->PortsListed();
    return 0;
  }

  if (folders.tempFolder.empty()) {
    std::cerr << kProgramName << ": " << platform->NoTempFolderText() << '\n';
    return finish(exit_status::kNotStarted);
  }
  interrupt::Install(&dlg.Session(), program.PageImagePath(), folders.tempFolder);
  if (json) interrupt::SetMessageFd(2);  // standard error
  const int status = RunUpdate(run);
  if (status == exit_status::kFailed && !run.waitLimitReached) {
    window.PrintLine(trace ? "The wire trace of this run is in " + trace->Path() +
                                 "; send it to support with your report."
                           : "For support: run again with --trace FILE to record every byte "
                             "sent and received, and send FILE with your report.");
  }
  return finish(status);
}
