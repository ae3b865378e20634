/*
 * Runs the station window from its command line to its exit status. RunStationWindow refuses bad
 * options, looks for the console program, builds the command for the sessions, checks the firmware
 * once in this process and then opens the window; a refusal on the way is shown to the user and
 * ends with 2. The application object must exist by then, because the refusals open message boxes.
 * Signals take a detour: the handler writes the signal's number into a pipe, and a notifier in the
 * window's event loop reads it back and calls the window from there.
 */
#include "station_main.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/firmware_trust_setup.h"
#include "build_texts.h"
#include "app/window_options.h"
#include "platform/posix/linux_port_facts.h"
#include "platform/posix/linux_services.h"
#include "platform/posix/signal_exit.h"
#include "signature/minisign.h"
#include "station_ports.h"
#include "template_widgets.h"

namespace {

// What the signal handler touches: an atomic and a pipe.
int g_wakePipe[2] = {-1, -1};
std::atomic<int> g_signal{0};

void OnSignal(int signal) {
  // The interrupted code may be about to read errno, and the write below can change it, so it is
  // put back at the end.
  const int savedErrno = errno;
  g_signal.store(signal);
  if (g_wakePipe[1] >= 0) {
    // One byte carries the signal's number: SIGTERM, 15 on Linux, arrives in the notifier's loop
    // as a byte of value 15.
    const char byte = static_cast<char>(signal);
    (void)!write(g_wakePipe[1], &byte, 1);
  }
  errno = savedErrno;
}

// SIGINT is a press of Cancel; SIGTERM and SIGHUP end the sessions and the window. Installed
// after the station system, whose own handlers serve the console.
class StationSignals {
 public:
  explicit StationSignals(StationWindow& window) {
    // O_NONBLOCK serves both ends: the handler never hangs on a full pipe, and the read loop below
    // stops when the pipe is empty instead of freezing the window. Without a pipe the constructor
    // leaves the signal handlers as they were.
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(g_wakePipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [&window] {
      char bytes[16];
      ssize_t n;
      while ((n = read(g_wakePipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          // With no run going on there is nothing to cancel, so SIGINT then ends the window like
          // the other two signals.
          if (bytes[i] == SIGINT && window.Running()) {
            window.Cancel();
          } else {
            window.EndForSignal(bytes[i]);
          }
        }
      }
    });
    // Installed last, when the pipe and its reader are ready to take the first signal.
    HandleSignal(SIGINT, OnSignal);
    HandleSignal(SIGTERM, OnSignal);
    HandleSignal(SIGHUP, OnSignal);
  }
  ~StationSignals() {
    // The notifier goes before its descriptor is closed, so that it never watches a closed one.
    // The handlers stay installed; the -1 set below tells OnSignal that there is no pipe to write
    // to.
    notifier_.reset();
    if (g_wakePipe[0] >= 0) {
      close(g_wakePipe[0]);
      close(g_wakePipe[1]);
      g_wakePipe[0] = g_wakePipe[1] = -1;
    }
  }

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

int Refuse(const std::string& text) {
  std::cerr << "brisk-update: " << text << '\n';
  QMessageBox::critical(nullptr, QStringLiteral("Firmware Update Station"),
                        QString::fromStdString(text));
  return 2;
}

constexpr char kStationUsage[] =
    "Usage: brisk-update --station [--firmware-folder DIR] [--expect-sha256 HEX]\n"
    "The station window: every port the console offers, each updated by a console\n"
    "session of its own (brisk-update-cli, beside this program or on the PATH).\n";

// Bad usage: the usage below the error, in a fixed-width font so that its columns stay
// aligned, as the update window does it.
int RefuseStationUsage(const std::string& error) {
  std::cerr << "brisk-update --station: " << error << "\n\n" << kStationUsage;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Firmware Update Station"),
                  QString::fromStdString("brisk-update --station: " + error));
  box.setInformativeText(QStringLiteral("<pre>") +
                         QString::fromLatin1(kStationUsage).toHtmlEscaped() +
                         QStringLiteral("</pre>"));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return 2;
}

// The folder of the running executable, by its real path rather than the name it was called by:
// /usr/bin/brisk-update gives /usr/bin. Empty when the link cannot be read.
std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

}  // namespace

PortVerdict CheckStationPort(const StationPort& port) {
  LinuxServices services;
  LinuxPortFacts facts(services.portMap());
  return CheckOfferedPort(facts, port);
}

int RunStationWindow(const std::vector<std::string>& args) {
  const WindowOptions options = ParseWindowOptions(args);
  if (!options.error.empty()) {
    return RefuseStationUsage(options.error);
  }
  if (options.help || options.version) {
    std::cout << kStationUsage;
    return 0;
  }
  // The first entry is the program's name, so a second one means that a port was asked for.
  if (options.startupArgs.size() > 1) {
    return Refuse("/C<n> does not go with --station: the station offers every port");
  }
  const std::string console = FindStationConsole(ProgramFolder(), std::getenv("PATH") ? std::getenv("PATH") : "");
  if (console.empty()) {
    return Refuse(std::string("the station needs ") + kStationConsoleName +
                  ", which is neither beside this program nor on the PATH");
  }
  const std::unique_ptr<StationSystem> system = MakeStationSystem();
  if (!system) return Refuse("the station is not available on this system");

  StationWindowSetup setup;
  setup.checkPort = CheckStationPort;
  // With a folder /srv/fw given, the command grows to the console, --json, --firmware-folder,
  // /srv/fw; the same folder is then read here, so that window and sessions look at the same
  // firmware.
  setup.settings.command = {console, "--json"};
  std::string folder = ProgramFolder() + "/";
  if (options.firmwareFolder) {
    setup.settings.command.push_back("--firmware-folder");
    setup.settings.command.push_back(*options.firmwareFolder);
    folder = *options.firmwareFolder;
  } else {
    // The console finds the firmware beside itself.
    folder = std::filesystem::path(console).parent_path().string() + "/";
  }
  // A supervisor's pin holds for every session, as the console station passes it on.
  if (options.expectSha256) {
    setup.settings.command.push_back("--expect-sha256");
    setup.settings.command.push_back(minisign::HexText(*options.expectSha256));
  }
  setup.firmware = ReadStationFirmware(folder);
  // VT36_TRACE names one file, which every session would write in turn: not passed on.
  unsetenv("VT36_TRACE");
  {
    // These services last for this block and are gone before the window opens; CheckStationPort
    // makes its own for each later check.
    LinuxServices services;
    // The firmware is checked as each session will check it, before any port is looked at.
    const SystemServices system = services.Services();
    std::vector<std::string> notes;
    std::optional<VerifiedFirmware> accepted;
    const std::string refusal = CheckFolderFirmware(
        system.files, system.firmwareKeys, options.firmwareFolder.has_value(),
        options.expectSha256, folder, setup.firmware.version, setup.firmware.file, accepted, notes);
    for (const std::string& note : notes) std::cerr << note << '\n';
    if (!refusal.empty()) {
      // The firmware warning, as the update window gives it.
      std::cerr << "brisk-update: " << refusal << '\n';
      QMessageBox::warning(nullptr, QString::fromStdString(std::string(build_texts::kProductText) + " Update"),
                           QString::fromStdString(refusal));
      return 2;
    }
    // Firmware can pass without a verified result; the digest and signer then stay as
    // ReadStationFirmware left them.
    if (accepted) {
      setup.firmware.sha256 = accepted->sha256;
      setup.firmware.signer = accepted->signer;
    }
    LinuxPortFacts facts(services.portMap());
    setup.ports = StationWindowPorts(facts);
  }

  qtui::EnsureResources();
  QApplication::setWindowIcon(qtui::ProgramIcon({32}));
  // The window keeps using the station system, which is declared earlier and so outlives it. The
  // signal watch comes after the window and is destroyed first, while the window it calls still
  // exists.
  StationWindow window(*system, std::move(setup));
  StationSignals signalWatch(window);
  window.show();
  window.exec();
  // A window ended by SIGTERM gives 128 + 15 = 143, the shell's convention for a death by signal.
  return window.EndedBySignal() != 0 ? 128 + window.EndedBySignal() : 0;
}
