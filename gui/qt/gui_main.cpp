#include "gui_main.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/startup.h"
#include "app/wire_trace_file.h"
#include "bench_probe.h"
#include "build_texts.h"
#include "platform/posix/linux_port_map.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/no_top_level_windows.h"
#include "platform/posix/posix_comm_api.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_startup_environment.h"
#include "platform/qt/desktop_shell.h"
#include "platform/qt/qsettings_store.h"
#include "ui/brisk_update_dlg.h"
#include "update_window.h"

GuiOptions ParseGuiOptions(const std::vector<std::string>& args) {
  GuiOptions options;
  if (!args.empty()) options.startupArgs.push_back(args.front());
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--firmware-folder" || arg.rfind("--firmware-folder=", 0) == 0) {
      if (arg == "--firmware-folder") {
        if (i + 1 >= args.size()) {
          options.error = "--firmware-folder needs a folder";
          break;
        }
        options.firmwareFolder = args[++i];
      } else {
        options.firmwareFolder = arg.substr(std::string("--firmware-folder=").size());
      }
      if (options.firmwareFolder->empty()) {
        options.error = "--firmware-folder needs a folder";
      } else if (options.firmwareFolder->back() != '/') {
        *options.firmwareFolder += '/';
      }
    } else {
      // Everything else goes to the start-up, which heeds only /C<n> and ignores the rest.
      options.startupArgs.push_back(arg);
    }
  }
  return options;
}

std::string GuiUsage() {
  return "Usage: brisk-update [--firmware-folder DIR] [/C<n>]\n"
         "Opens the firmware update window.\n\n"
         "  /C<n>                   prefer the serial port COM<n> (1 to 100)\n"
         "  --firmware-folder DIR   look for the firmware files in DIR instead of the\n"
         "                          program's folder\n"
         "  --help                  show this text\n"
         "  --version               show the version\n"
         "Ports: COM<n>=DEVICE entries in the [Ports] section of\n"
         "$XDG_CONFIG_HOME/Quorvane Systems/brisk-update.ini, plus the serial adapters found.\n";
}

int RunBriskUpdate(int argc, char** argv) {
  // Usage and version need no display: answer them before the toolkit starts.
  {
    std::vector<std::string> raw(argv, argv + argc);
    const GuiOptions early = ParseGuiOptions(raw);
    if (early.error.empty() && (early.help || early.version)) {
      if (early.help) std::cout << GuiUsage();
      if (!early.help) {
        std::cout << "brisk-update " << build_texts::kVersionText << " ("
                  << build_texts::kReleaseDateText << ")\n";
      }
      return 0;
    }
  }
  QApplication qapp(argc, argv);  // takes the toolkit's own options (-platform, ...)
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
  if (args.empty()) args.push_back("brisk-update");
  const GuiOptions options = ParseGuiOptions(args);
  if (!options.error.empty()) {
    std::cerr << "brisk-update: " << options.error << "\n\n" << GuiUsage();
    return 2;
  }

  CBrisk_UpdateApp app;
  PosixStartupEnvironment environment;
  StartupFolders folders = StartApplication(app, options.startupArgs, environment);
  if (options.firmwareFolder) folders.programFolder = *options.firmwareFolder;
  QApplication::setApplicationName(QString::fromStdString(app.m_strAppName));
  qtui::EnsureResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/brisk-update-32.png")));
  if (folders.tempFolder.empty()) {
    QMessageBox::critical(nullptr, QString::fromStdString(app.m_strAppName),
                          QStringLiteral("No private temporary folder could be made under "
                                         "$TMPDIR or /tmp; the program cannot run."));
    return 2;
  }

  MonotonicClock clock;
  UserSettingsFile settingsFile;
  QSettingsProfile profile(settingsFile);
  QSettingsPortSettings portSettings(settingsFile);
  LinuxPortMap portMap(portSettings);
  PosixCommApi comm(portMap);
  NoTopLevelWindows topWindows;
  PosixFileSystem files;
  DesktopShell shell;
  // VT36_TRACE: a wire trace for support stands in front of the port's calls.
  std::string traceProblem;
  const std::unique_ptr<WireTraceFile> trace =
      OpenWindowTrace(folders.traceFile, comm, clock, traceProblem, &files, [&portMap](int port) {
        // The trace names the device behind each port, as the port map has it.
        return portMap.DevicePathFor(port).value_or(std::string());
      });
  if (!traceProblem.empty()) {
    QMessageBox::warning(nullptr, QString::fromStdString(app.m_strAppName),
                         QString::fromStdString(traceProblem));
  }
  CommApi& line = trace ? static_cast<CommApi&>(trace->Trace()) : comm;
  UpdateWindow window;
  CBrisk_UpdateDlg dlg(
      app, DialogServices{clock, line, window, topWindows, profile, portMap, files, &shell});
  if (trace) dlg.m_phaseListener = &trace->Events();  // steps, message boxes, outcome
  window.Attach(dlg);
  HandFoldersToDialog(folders, dlg);
  bench_probe::WatchFirstPaint(window);

  // The window stays alive while the dialog waits: repaints, answers the window manager.
  clock.SetIdleHook(&window);
  window.Run();
  clock.SetIdleHook(nullptr);
  return 0;
}
