// The console program's platform on Windows: the Win32 comm calls on COMn, the serial device
// map in the registry, the settings under HKEY_CURRENT_USER.
#include "platform/win32/windows_api.h"

#include <io.h>

#include <cstdio>

#include "cli_platform.h"
#include "platform/win32/win32_services.h"
#include "serial/open_error_text.h"

namespace {

class Win32CliPlatform : public CliPlatform {
 public:
  explicit Win32CliPlatform(const std::string& applicationName)
      : system_(applicationName), services_(system_.Services()), comm_(system_.comm()) {}

  SystemServices Services() override { return services_; }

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

  // Windows tells whether another program holds a port only when it is opened: the check opens
  // it and closes it again at once, sending nothing.
  std::vector<std::string> CheckPort(const std::string& device, bool& ready) override {
    std::vector<std::string> lines{"device: " + device,
                                   "checked here: whether another program holds the port"};
    ready = false;
    if (const std::string problem = PortDeviceProblem(device); !problem.empty()) {
      lines.push_back("verdict: not usable. " + problem);
      return lines;
    }
    const CommHandle h = comm_.CreateFile(CommDeviceName(PortNumberFromName(device)));
    if (h == kInvalidCommHandle) {
      lines.push_back("verdict: not usable. " + DescribeOpenError(comm_.LastOpenError()));
      return lines;
    }
    comm_.CloseHandle(h);
    ready = true;
    lines.push_back("verdict: ready");
    return lines;
  }

  bool OutputIsTerminal() override { return _isatty(_fileno(stdout)) != 0; }
  std::string NoTempFolderText() const override {
    return "no folder for the temporary files could be made in " + UserTempFolder();
  }

 private:
  Win32Services system_;
  SystemServices services_;
  Win32CommApi& comm_;
};

}  // namespace

std::unique_ptr<CliPlatform> MakeCliPlatform(const std::string& applicationName) {
  return std::make_unique<Win32CliPlatform>(applicationName);
}
