// brisk-update-cli: the update dialog run from a terminal. It opens the dialog, presses
// "Begin Update" for the checked port, plays the message loop until the session ends, and
// reports the outcome as the exit status.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "app/startup.h"
#include "build_texts.h"
#include "cli_options.h"
#include "cli_platform.h"
#include "console_window.h"
#include "interrupt.h"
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

// One line per port the dialog offers: number, device, description; '*' marks the checked one.
void ListOfferedPorts(CBrisk_UpdateDlg& dlg, ConsoleWindow& window, CliPlatform& platform) {
  const int checked = window.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
  bool any = false;
  for (int i = 0; i < ctl::kPortButtonCount; ++i) {
    const int port = dlg.m_nPortTable[i];
    if (port == -1) continue;
    any = true;
    const std::string description = platform.DescribePort(port);
    std::cout << (ctl::kFirstPortButton + i == checked ? "* " : "  ") << "COM" << port << "  "
              << platform.DeviceFor(port)
              << (description.empty() ? "" : "  " + description) << '\n';
  }
  if (!any) std::cout << "No serial ports found.\n";
}

// The port of the checked button, or -1.
int CheckedPort(CBrisk_UpdateDlg& dlg, ConsoleWindow& window) {
  const int checked = window.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
  return checked == 0 ? -1 : dlg.m_nPortTable[checked - ctl::kFirstPortButton];
}

std::string PortName(int port, CliPlatform& platform) {
  return "COM" + std::to_string(port) + " (" + platform.DeviceFor(port) + ")";
}

void CloseDialog(CBrisk_UpdateDlg& dlg) {
  dlg.WindowProc(wm::kCommand, ctl::kDone, 0);
  dlg.WindowProc(wm::kDestroy, 0, 0);
  interrupt::SetPhase(interrupt::Phase::kEnded);
}

// Opens the dialog, presses "Begin Update" and runs the message loop until the session ends.
int RunUpdate(CBrisk_UpdateDlg& dlg, ConsoleWindow& window, Clock& clock, CliPlatform& platform,
              const std::optional<std::string>& portDevice) {
  window.SetQuiet(true);
  dlg.OnInitDialog();
  window.SetQuiet(false);
  window.PrintOpenedWindow();

  const int port = CheckedPort(dlg, window);
  if (interrupt::CancelRequested()) {
    CloseDialog(dlg);
    return exit_status::kInterrupted;
  }
  std::string reason;
  if (dlg.m_strFirmwareFile.empty()) {
    reason = "No usable firmware was found in " +
             (dlg.m_strProgramFolder.empty() ? std::string("the current folder")
                                             : dlg.m_strProgramFolder) +
             "; nothing to update.";
  } else if (port == -1) {
    reason = "No serial port to use (see --list-ports, or give one with --port).";
  } else if (portDevice && port != dlg.m_app.m_nPortOverride) {
    reason = *portDevice + " is not among the serial ports found (see --list-ports).";
  } else if (!window.IsDlgItemEnabled(ctl::kBeginCancel)) {
    reason = "The update cannot be started.";
  }
  if (!reason.empty()) {
    window.PrintLine(reason);
    CloseDialog(dlg);
    return exit_status::kNotStarted;
  }

  Timeline timeline;
  bool pressDispatched = false;
  bool cancelPosted = false;
  const std::string successText =
      std::string(build_texts::kProductText) + " firmware successfully updated";

  window.SetDispatcher([&](const PostedMessage& m) {
    const bool isPress = m.message == wm::kCommand && (m.wParam & 0xFFFF) == ctl::kBeginCancel;
    if (isPress && !pressDispatched) {
      interrupt::SetPhase(interrupt::Phase::kPreparing);
      timeline.pressed = clock.GetTickCount();
    }
    if (m.message == WM_BOOT_REQUEST && dlg.m_bWaiting == 1) {
      interrupt::SetPhase(interrupt::Phase::kTransfer);
      timeline.bootRequest = clock.GetTickCount();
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
    if (id == ctl::kStatusLine && text == successText && timeline.bootRequest) {
      timeline.finalPause = clock.GetTickCount();
      interrupt::SetPhase(interrupt::Phase::kFinishing);
    }
  });

  window.PrintLine("Begin Update on " + PortName(port, platform) + ": waking the device up...");
  window.PostMessage(wm::kCommand, ctl::kBeginCancel, 0);

  auto sessionOver = [&] {
    if (interrupt::CancelRequested() && !cancelPosted && dlg.m_bWaiting == 1 &&
        dlg.m_bBootRequest == 0) {
      // The press of "Cancel Update": it goes ahead of any later timer tick.
      window.PostMessage(wm::kCommand, ctl::kBeginCancel, 0);
      cancelPosted = true;
    }
    return pressDispatched && dlg.m_bWaiting == 0 && window.queuedMessages() == 0;
  };
  // Waiting for the boot request has no time limit: the user ends it with Ctrl-C.
  while (!window.RunUntil(sessionOver, 60000)) {
  }
  timeline.ended = clock.GetTickCount();
  interrupt::SetPhase(interrupt::Phase::kEnded);

  const Outcome outcome = dlg.m_sessionOutcome;
  if (timeline.pressed) window.PrintLine(timeline.Describe());
  CloseDialog(dlg);

  if (outcome == Outcome::kSucceeded) {
    window.PrintLine("Update complete.");
    return exit_status::kUpdated;
  }
  if (cancelPosted || interrupt::TransferStopRequested()) {
    window.PrintLine("Update stopped by Ctrl-C.");
    return exit_status::kInterrupted;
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
    return exit_status::kNotStarted;
  }
  if (options.help) {
    std::cout << CliUsage(kProgramName);
    return 0;
  }
  if (options.version) {
    std::cout << kProgramName << ' ' << build_texts::kVersionText << " ("
              << build_texts::kReleaseDateText << ")\n"
              << build_texts::kProductText << " firmware update\n";
    return 0;
  }

  CBrisk_UpdateApp app;
  const std::unique_ptr<CliPlatform> platform = MakeCliPlatform(kApplicationName);
  StartupFolders folders = StartApplication(app, options.startupArgs, platform->Environment());
  if (options.firmwareFolder) folders.programFolder = *options.firmwareFolder;

  Clock& clock = platform->GetClock();
  ConsoleWindow window(clock, std::cout, platform->OutputIsTerminal(), app.m_strAppName);
  CBrisk_UpdateDlg dlg(app, DialogServices{clock, platform->Comm(), window, platform->TopWindows(),
                                           platform->GetProfile(), platform->DeviceMap(),
                                           platform->Files(), nullptr});

  if (options.portDevice) {
    std::string error;
    const int port = platform->PortForDevice(*options.portDevice, error);
    if (port < 1) {
      std::cerr << kProgramName << ": " << error << '\n';
      return exit_status::kNotStarted;
    }
    app.m_nPortOverride = static_cast<std::int8_t>(port);
  }

  if (options.listPorts) {
    window.SetQuiet(true);
    dlg.OnRefreshSerialPorts();
    ListOfferedPorts(dlg, window, *platform);
    return 0;
  }

  if (folders.tempFolder.empty()) {
    std::cerr << kProgramName << ": " << platform->NoTempFolderText() << '\n';
    return exit_status::kNotStarted;
  }
  HandFoldersToDialog(folders, dlg);
  interrupt::Install(&dlg.m_bStopRequested, folders.tempFolder + "Hex.tmp");
  return RunUpdate(dlg, window, clock, *platform, options.portDevice);
}
