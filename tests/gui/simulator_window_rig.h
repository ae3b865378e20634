// The update dialog in its real Qt window against vt36-devsim on a pseudo-terminal, with the
// real clock and the real serial calls: the firmware in a program folder of the test's own, the
// simulator's port named COM1 in a settings file of the test's own.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gui_rig.h"
#include "platform/posix/linux_port_map.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/no_top_level_windows.h"
#include "platform/posix/posix_comm_api.h"
#include "platform/posix/ini_settings_store.h"

namespace gui_test {

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// vt36-devsim expecting `image`, writing what it receives to a file; its pseudo-terminal.
class SimulatorRun {
 public:
  // `options`: further simulator options ("--silent-boot-request").
  SimulatorRun(const std::vector<std::uint8_t>& image, int timeoutSeconds,
               const std::string& options = "")
      : image_(image) {
    programDir_.Write("Kadro_VT36_Psion_Base.txt", std::string("2.00 Window\nfw.bin\n"));
    const std::string imagePath = programDir_.Write("fw.bin", image);
    SignWithDemoKey(programDir_.folder(), "2.00 Window", "fw.bin");
    received_ = outDir_.folder() + "received.bin";
    // The shell tells its process number, which the simulator then takes over (Stop).
    const std::string command = "echo $$; exec " + std::string(VT_DEVSIM_PATH) + " --expect '" +
                                imagePath +
                                "' --image-out '" + received_ + "' --timeout " +
                                std::to_string(timeoutSeconds) + " " + options + " 2>&1";
    devsim_ = popen(command.c_str(), "r");
    char line[512] = {};
    if (devsim_ == nullptr || fgets(line, sizeof line, devsim_) == nullptr) return;
    pid_ = std::atoi(line);
    if (fgets(line, sizeof line, devsim_) == nullptr) return;
    std::string slave(line);
    while (!slave.empty() && (slave.back() == '\n' || slave.back() == '\r')) slave.pop_back();
    if (slave.rfind("/dev/", 0) == 0) slave_ = slave;
  }
  ~SimulatorRun() {
    if (devsim_) pclose(devsim_);
  }
  SimulatorRun(const SimulatorRun&) = delete;
  SimulatorRun& operator=(const SimulatorRun&) = delete;

  // The simulator's pseudo-terminal; empty when it did not start.
  const std::string& slave() const { return slave_; }
  std::string programFolder() const { return programDir_.folder(); }
  // Waits for the simulator's end: its report, and its exit status as pclose gives it.
  std::string Finish(int* status = nullptr) {
    std::string report;
    char line[512];
    while (devsim_ && fgets(line, sizeof line, devsim_) != nullptr) report += line;
    const int s = devsim_ ? pclose(devsim_) : -1;
    devsim_ = nullptr;
    if (status) *status = s;
    return report;
  }
  // Ends the simulator now (a session that will never complete).
  void Stop() {
    if (pid_ > 0 && devsim_) kill(pid_, SIGTERM);
  }
  // The firmware the simulator received.
  std::vector<std::uint8_t> Received() const { return ReadBytes(received_); }

 private:
  std::vector<std::uint8_t> image_;
  TempDir programDir_, outDir_;
  std::string received_;
  FILE* devsim_ = nullptr;
  pid_t pid_ = 0;
  std::string slave_;
};

// The real services over the simulator's port, and the dialog in a TestWindow on them.
struct SimulatorWindow {
  explicit SimulatorWindow(const SimulatorRun& run)
      : settingsPath(WriteSettings(configDir, run.slave())),
        settingsFile(settingsPath),
        profile(settingsFile),
        portSettings(settingsFile),
        portMap(portSettings),
        comm(portMap),
        dlg(app, DialogServices{clock, comm, window, topWindows, profile, portMap, files,
                                &shell}) {
    dlg.UseFolders(run.programFolder(), tempDir.folder());
    window.Attach(dlg);
  }

  static std::string WriteSettings(const TempDir& dir, const std::string& slave) {
    const std::string path = dir.folder() + "brisk-update.ini";
    std::ofstream(path) << "[Ports]\nCOM1=" << slave << "\n";
    return path;
  }

  TempDir tempDir, configDir;
  std::string settingsPath;
  MonotonicClock clock;
  IniSettingsFile settingsFile;
  IniProfile profile;
  IniPortSettings portSettings;
  LinuxPortMap portMap;
  PosixCommApi comm;
  NoTopLevelWindows topWindows;
  PosixFileSystem files;
  RecordingShell shell;
  CBrisk_UpdateApp app;
  TestWindow window;
  CBrisk_UpdateDlg dlg;
};

}  // namespace gui_test
