// The console program's platform on Windows: the Win32 comm calls on COMn, the serial device
// map in the registry, the settings under HKEY_CURRENT_USER.
#include "platform/win32/windows_api.h"

#include <io.h>

#include <cstdio>

#include "cli_platform.h"
#include "platform/win32/win32_comm_api.h"
#include "platform/win32/win32_port_facts.h"
#include "platform/win32/win32_services.h"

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
      : system_(applicationName), services_(system_.Services()), ports_(system_) {}

  SystemServices Services() override { return services_; }

  // The ports as the station window sees them too.
  std::string DeviceFor(int port) override { return ports_.DeviceFor(port); }
  std::string AdapterSerialNumber(int port) override { return ports_.AdapterSerialNumber(port); }
  std::vector<std::string> CheckPort(const std::string& device, bool& ready) override {
    return ports_.CheckPort(device, ready);
  }

  // Whether another program holds a port shows only when it is opened.
  std::string PortMark(int) override { return {}; }

  // Windows names its ports itself: --port takes "COMn" or "\\.\COMn".
  std::string PortDeviceProblem(const std::string& device) override {
    return ports_.PortDeviceProblem(device);
  }

  int PortForDevice(const std::string& device, std::string& error) override {
    const int port = PortNumberFromName(device);
    if (port < 1) error = device + " is not a serial port name (COM1 to COM100)";
    return port;
  }

  // An adapter without a driver gets no port: it is the likely reason for finding none.
  std::string NoPortsText() override {
    const std::string reason = ports_.NoPortsReason();
    if (reason.empty()) return CliPlatform::NoPortsText();
    return "No serial ports found: " + reason + ", then check again.";
  }

  bool OutputIsTerminal() override { return _isatty(_fileno(stdout)) != 0; }
  std::string NoTempFolderText() const override {
    return "no folder for the temporary files could be made in " + UserTempFolder();
  }

 private:
  Win32Services system_;
  SystemServices services_;
  Win32PortFacts ports_;
};

}  // namespace

std::unique_ptr<CliPlatform> MakeCliPlatform(const std::string& applicationName) {
  return std::make_unique<Win32CliPlatform>(applicationName);
}
