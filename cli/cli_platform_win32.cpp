// The console program's platform on Windows: the Win32 comm calls on COMn, the serial device
// map in the registry, the settings under HKEY_CURRENT_USER.
#include "platform/win32/windows_api.h"

#include <io.h>

#include <cctype>
#include <cstdio>

#include "cli_platform.h"
#include "platform/win32/registry_profile.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_comm_api.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_serial_device_map.h"
#include "platform/win32/win32_startup_environment.h"
#include "platform/win32/win32_top_level_windows.h"

namespace {

constexpr int kHighestPort = 100;

class Win32CliPlatform : public CliPlatform {
 public:
  explicit Win32CliPlatform(const std::string& applicationName) : profile_(applicationName) {}

  StartupEnvironment& Environment() override { return environment_; }
  Clock& GetClock() override { return clock_; }
  CommApi& Comm() override { return comm_; }
  TopLevelWindows& TopWindows() override { return topWindows_; }
  Profile& GetProfile() override { return profile_; }
  SerialDeviceMap& DeviceMap() override { return deviceMap_; }
  FileSystem& Files() override { return files_; }

  std::string DeviceFor(int port) override { return CommDeviceName(port); }

  // Windows names its ports itself: --port takes "COMn" or "\\.\COMn".
  int PortForDevice(const std::string& device, std::string& error) override {
    std::string name = device;
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    int port = -1;
    if (name.size() > 3 && name.size() <= 6 && _strnicmp(name.c_str(), "COM", 3) == 0) {
      port = 0;
      for (std::size_t i = 3; i < name.size() && port >= 0; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) port = -1;
        else port = port * 10 + (name[i] - '0');
      }
    }
    if (port < 1 || port > kHighestPort) {
      error = device + " is not a serial port name (COM1 to COM100)";
      return -1;
    }
    return port;
  }

  bool OutputIsTerminal() override { return _isatty(_fileno(stdout)) != 0; }
  std::string NoTempFolderText() const override {
    return "no folder for the temporary files could be made in " + UserTempFolder();
  }

 private:
  Win32StartupEnvironment environment_;
  Win32Clock clock_;
  RegistryProfile profile_;
  Win32SerialDeviceMap deviceMap_;
  Win32CommApi comm_;
  Win32TopLevelWindows topWindows_;
  Win32FileSystem files_;
};

}  // namespace

std::unique_ptr<CliPlatform> MakeCliPlatform(const std::string& applicationName) {
  return std::make_unique<Win32CliPlatform>(applicationName);
}
