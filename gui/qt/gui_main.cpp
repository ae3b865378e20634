#include "gui_main.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/startup.h"
#include "app/window_options.h"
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
#include "station_main.h"
#include "ui/brisk_update_dlg.h"
#include "update_window.h"
#include "window_termination.h"

namespace {

// --help and --version, on standard output.
int AnswerHelpOrVersion(const WindowOptions& options, const std::string& programName) {
  if (options.help) {
    std::cout << WindowUsage(programName);
  } else {
    std::cout << "brisk-update " << build_texts::kVersionText << " ("
              << build_texts::kReleaseDateText << ")\n";
  }
  return 0;
}

// Bad usage: said on standard error and in a box (the window is mostly started from a menu or
// a desktop file, where nobody reads standard error), then status 2, as the console does.
int RefuseUsage(const std::string& programName, const std::string& error) {
  std::cerr << WindowUsageError(programName, error);
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(programName),
                  QString::fromStdString(programName + ": " + error));
  box.setInformativeText(QStringLiteral("<pre>") +
                         QString::fromStdString(WindowUsage(programName)).toHtmlEscaped() +
                         QStringLiteral("</pre>"));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return 2;
}

}  // namespace

int RunBriskUpdate(int argc, char** argv) {
  // Usage and version need no display: answer them before the toolkit starts.
  // (Toolkit options make this first reading fail; the second one, below, sees without them.)
  {
    const WindowOptions early = ParseWindowOptions(std::vector<std::string>(argv, argv + argc));
    if (early.error.empty() && (early.help || early.version)) {
      return AnswerHelpOrVersion(early, kApplicationName);
    }
  }
  QApplication qapp(argc, argv);  // takes the toolkit's own options (-platform, ...)
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
  if (args.empty()) args.push_back(kApplicationName);
  return RunWindow(args);
}

int RunWindow(const std::vector<std::string>& args) {
  // --station: the station window, with the rest of the command line.
  if (const auto station = std::find(args.begin(), args.end(), "--station"); station != args.end()) {
    std::vector<std::string> rest(args.begin(), station);
    rest.insert(rest.end(), station + 1, args.end());
    return RunStationWindow(rest);
  }
  const WindowOptions options = ParseWindowOptions(args);
  if (!options.error.empty()) return RefuseUsage(kApplicationName, options.error);
  if (options.help || options.version) return AnswerHelpOrVersion(options, kApplicationName);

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
  // SIGTERM, SIGHUP: the session ends as the console's does, and so does the program.
  WindowTermination termination(dlg, window, folders.tempFolder + kPageImageName,
                                folders.tempFolder);
  clock.SetIdleHook(&window);
  window.Run();
  clock.SetIdleHook(nullptr);
  return termination.ExitStatus();
}
