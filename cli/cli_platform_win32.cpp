// The console program's platform on Windows: the Win32 comm calls on COMn, the serial device
// map in the registry, the settings under HKEY_CURRENT_USER.
#include "platform/win32/windows_api.h"

#include <io.h>

#include <cstdio>

#include "cli_platform.h"
#include "platform/win32/win32_port_check.h"
#include "platform/win32/win32_services.h"
#include "platform/open_error_text.h"

namespace {

// The manifest makes UTF-8 the program's code page (Windows 10 1903 and later; before, the
// system's ANSI code page stays). The console shows the program's text in that code page too,
// not in its own OEM one (a folder named "Prüfung" printed as "Pr³fung"), and gets its own
// code page back when the program ends.
class ConsoleInProgramCodePage {
 public:
  ConsoleInProgramCodePage() : previous_(GetConsoleOutputCP()) {
    const UINT program = GetACP();
    if (previous_ != 0 && previous_ != program) changed_ = SetConsoleOutputCP(program) != 0;
  }
  ~ConsoleInProgramCodePage() {
    if (changed_) SetConsoleOutputCP(previous_);
  }

 private:
  UINT previous_;
  bool changed_ = false;
};
const ConsoleInProgramCodePage consoleInProgramCodePage;

class Win32CliPlatform : public CliPlatform {
 public:
  explicit Win32CliPlatform(const std::string& applicationName)
      : system_(applicationName),
        services_(system_.Services()),
        comm_(system_.comm()),
        devices_(system_.devices()),
        registry_(system_.registry()) {}

  SystemServices Services() override { return services_; }

  std::string DeviceFor(int port) override { return CommDeviceName(port); }

  // From the device list, as the port check finds it: one look at the list per call.
  std::string AdapterSerialNumber(int port) override {
    return ::AdapterSerialNumber(devices_, "COM" + std::to_string(port));
  }

  // Whether another program holds a port shows only when it is opened.
  std::string PortMark(int) override { return {}; }

  // Windows names its ports itself: --port takes "COMn" or "\\.\COMn".
  std::string PortDeviceProblem(const std::string& device) override {
    const int port = PortNumberFromName(device);
    if (port < 1) return device + " is not a serial port name (COM1 to COM100).";
    // Worded as on Linux for a device that is not there.
    if (!InDeviceMap(port)) return device + " does not exist (unplugged? see --list-ports).";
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
  // Whether the serial device map (the ports Windows offers) holds COMn.
  bool InDeviceMap(int port) {
    SerialDeviceMap& map = services_.deviceMap;
    if (!map.Open()) return false;
    bool found = false;
    std::string name;
    std::string data;
    for (std::uint32_t index = 0; !found; ++index) {
      name.clear();
      data.clear();
      if (map.EnumValue(index, name, kValueNameCapacity, data, kValueDataCapacity) !=
          devmap::kSuccess) {
        break;
      }
      found = PortNumberFromName(data) == port;
    }
    map.Close();
    return found;
  }
  static constexpr std::size_t kValueNameCapacity = 501;
  static constexpr std::size_t kValueDataCapacity = 51;

  Win32Services system_;
  SystemServices services_;
  Win32CommApi& comm_;
  Win32PortDevices& devices_;
  Win32RegistryValues& registry_;
};

}  // namespace

std::unique_ptr<CliPlatform> MakeCliPlatform(const std::string& applicationName) {
  return std::make_unique<Win32CliPlatform>(applicationName);
}
