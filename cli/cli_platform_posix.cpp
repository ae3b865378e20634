// The console program's platform on Linux: termios ports named in the port map, QSettings.
#include <unistd.h>

#include "cli_platform.h"
#include "platform/posix/linux_port_map.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/no_top_level_windows.h"
#include "platform/posix/posix_comm_api.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_startup_environment.h"
#include "platform/qt/qsettings_store.h"

namespace {

class PosixCliPlatform : public CliPlatform {
 public:
  PosixCliPlatform()
      : profile_(settingsFile_), portSettings_(settingsFile_), portMap_(portSettings_),
        comm_(portMap_) {}

  StartupEnvironment& Environment() override { return environment_; }
  Clock& GetClock() override { return clock_; }
  CommApi& Comm() override { return comm_; }
  TopLevelWindows& TopWindows() override { return topWindows_; }
  Profile& GetProfile() override { return profile_; }
  SerialDeviceMap& DeviceMap() override { return portMap_; }
  FileSystem& Files() override { return files_; }

  std::string DeviceFor(int port) override { return portMap_.DevicePathFor(port).value_or("?"); }

  int PortForDevice(const std::string& device, std::string& error) override {
    const int port = portMap_.AddForThisRun(device);
    if (port < 1 || port > LinuxPortMap::kHighestPort) {
      error = "no port number is free for " + device;
      return -1;
    }
    return port;
  }

  bool OutputIsTerminal() override { return isatty(STDOUT_FILENO) == 1; }
  std::string NoTempFolderText() const override {
    return "no private temporary folder could be made under $TMPDIR or /tmp";
  }

 private:
  PosixStartupEnvironment environment_;
  MonotonicClock clock_;
  UserSettingsFile settingsFile_;
  QSettingsProfile profile_;
  QSettingsPortSettings portSettings_;
  LinuxPortMap portMap_;
  PosixCommApi comm_;
  NoTopLevelWindows topWindows_;
  PosixFileSystem files_;
};

}  // namespace

std::unique_ptr<CliPlatform> MakeCliPlatform(const std::string&) {
  return std::make_unique<PosixCliPlatform>();
}
