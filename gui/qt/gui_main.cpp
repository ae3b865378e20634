#include "gui_main.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/update_program.h"
#include "app/window_options.h"
#include "bench_probe.h"
#include "build_texts.h"
#include "platform/posix/linux_services.h"
#include "platform/qt/desktop_shell.h"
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
  if (std::count(args.begin(), args.end(), "--station") > 1) {
    return RefuseUsage(kApplicationName, "--station is given more than once");
  }
  if (const auto station = std::find(args.begin(), args.end(), "--station"); station != args.end()) {
    std::vector<std::string> rest(args.begin(), station);
    rest.insert(rest.end(), station + 1, args.end());
    return RunStationWindow(rest);
  }
  const WindowOptions options = ParseWindowOptions(args);
  if (!options.error.empty()) return RefuseUsage(kApplicationName, options.error);
  if (options.help || options.version) return AnswerHelpOrVersion(options, kApplicationName);

  LinuxServices services;
  LinuxPortMap& portMap = services.portMap();
  // The trace names the device behind each port, as the port map has it.
  UpdateProgram program(services.Services(), options.startupArgs, options.firmwareFolder,
                        [&portMap](int port) { return portMap.DevicePathFor(port).value_or(""); });
  CBrisk_UpdateApp& app = program.App();
  program.Trust().expectedSha256 = options.expectSha256;
  for (const std::string& note : program.TrustNotes()) std::cerr << note << '\n';
  QApplication::setApplicationName(QString::fromStdString(app.AppName()));
  qtui::EnsureResources();
  QApplication::setWindowIcon(qtui::ProgramIcon({32}));
  if (program.Folders().tempFolder.empty()) {
    QMessageBox::critical(nullptr, QString::fromStdString(app.AppName()),
                          QStringLiteral("No private temporary folder could be made under "
                                         "$TMPDIR or /tmp; the program cannot run."));
    return 2;
  }

  DesktopShell shell;
  // VT36_TRACE: a wire trace for support stands in front of the port's calls.
  const UpdateProgram::WindowLine line = program.StartWindowTrace(kApplicationName);
  if (!line.problem.empty()) {
    QMessageBox::warning(nullptr, QString::fromStdString(app.AppName()),
                         QString::fromStdString(line.problem));
  }
  UpdateWindow window;
  // Steps, message boxes, outcome; the support record; the folders.
  const std::unique_ptr<CBrisk_UpdateDlg> dialog = program.MakeDialog(line.line, window, &shell);
  CBrisk_UpdateDlg& dlg = *dialog;
  window.Attach(dlg);
  bench_probe::WatchFirstPaint(window);

  // The window stays alive while the dialog waits: repaints, answers the window manager.
  // SIGTERM, SIGHUP: the session ends as the console's does, and so does the program.
  WindowTermination termination(dlg, window, program.PageImagePath(),
                                program.Folders().tempFolder);
  MonotonicClock& clock = services.monotonicClock();
  clock.SetIdleHook(&window);
  window.Run();
  clock.SetIdleHook(nullptr);
  return termination.ExitStatus();
}
