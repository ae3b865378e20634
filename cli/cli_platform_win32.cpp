// The console program's platform on Windows: the Win32 comm calls on COMn, the serial device
// map in the registry, the settings under HKEY_CURRENT_USER.
#include "platform/win32/windows_api.h"

#include <io.h>

#include <cstdio>

#include "cli_platform.h"
#include "platform/win32/registry_profile.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_comm_api.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_port_check.h"
#include "platform/win32/win32_port_devices.h"
#include "platform/win32/win32_serial_device_map.h"
#include "platform/win32/win32_startup_environment.h"
#include "platform/win32/win32_support_facts.h"
#include "platform/win32/win32_top_level_windows.h"
#include "serial/open_error_text.h"

namespace {

class Win32CliPlatform : public CliPlatform {
 public:
  explicit Win32CliPlatform(const std::string& applicationName)
      : profile_(applicationName), comm_(devices_, registry_), support_(devices_, registry_) {}

  StartupEnvironment& Environment() override { return environment_; }
  Clock& GetClock() override { return clock_; }
  CommApi& Comm() override { return comm_; }
  TopLevelWindows& TopWindows() override { return topWindows_; }
  Profile& GetProfile() override { return profile_; }
  SerialDeviceMap& DeviceMap() override { return deviceMap_; }
  FileSystem& Files() override { return files_; }
  SupportFacts& Support() override { return support_; }

  std::string DeviceFor(int port) override { return CommDeviceName(port); }

  // Whether another program holds a port shows only when it is opened.
  std::string PortMark(int) override { return {}; }

  // Windows names its ports itself: --port takes "COMn" or "\\.\COMn".
  std::string PortDeviceProblem(const std::string& device) override {
    if (PortNumberFromName(device) < 1)
      return device + " is not a serial port name (COM1 to COM100).";
    return {};
  }

  int PortForDevice(const std::string& device, std::string& error) override {
    const int port = PortNumberFromName(device);
    if (port < 1) error = device + " is not a serial port name (COM1 to COM100)";
    return port;
  }

  std::vector<std::string> CheckPort(const std::string& device, bool& ready) override {
    if (const std::string problem = PortDeviceProblem(device); !problem.empty()) {
      ready = false;
      return {"device: " + device, "verdict: not usable. " + problem};
    }
    const WinPortFindings findings = Win32PortCheck(devices_, registry_).Check(device, comm_);
    ready = findings.Ready();
    return findings.Lines();
  }

  // An adapter without a driver gets no port: it is the likely reason for finding none.
  std::string NoPortsText() override {
    const WinPortFindings findings = Win32PortCheck(devices_, registry_).Inspect("");
    if (findings.adaptersWithoutDriver.empty()) return CliPlatform::NoPortsText();
    return "No serial ports found: " + JoinedAdapters(findings.adaptersWithoutDriver) +
           " is plugged in, but Windows has no working driver for it. Install the driver from "
           "the adapter's maker, unplug the adapter and plug it in again, then check again.";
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
  Win32PortDevices devices_;
  Win32RegistryValues registry_;
  Win32CommApi comm_;
  Win32TopLevelWindows topWindows_;
  Win32FileSystem files_;
  Win32SupportFacts support_;
};

}  // namespace

std::unique_ptr<CliPlatform> MakeCliPlatform(const std::string& applicationName) {
  return std::make_unique<Win32CliPlatform>(applicationName);
}
