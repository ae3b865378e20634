// The console program's platform on Linux: termios ports named in the port map, the settings file.
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "cli_platform.h"
#include "pause_log.h"
#include "platform/posix/linux_port_facts.h"
#include "platform/posix/linux_services.h"
#include "platform/posix/port_access.h"

namespace {

class PosixCliPlatform : public CliPlatform {
 public:
  PosixCliPlatform()
      : pauseLog_(PauseLoggingClock::FromEnvironment()),
        services_(system_.Services(pauseLog_.get())),
        portMap_(system_.portMap()),
        ports_(portMap_) {}

  SystemServices Services() override { return services_; }

  // The ports as the station window sees them too.
  std::string DeviceFor(int port) override { return ports_.DeviceFor(port); }
  std::string AdapterSerialNumber(int port) override { return ports_.AdapterSerialNumber(port); }
  std::vector<std::string> CheckPort(const std::string& device, bool& ready) override {
    return ports_.CheckPort(device, ready);
  }

  std::string PortMark(int port) override {
    const std::string obstacle = portMap_.PortObstacle(port);
    return obstacle.empty() ? obstacle : "[" + obstacle + "]";
  }

  std::string PortDeviceProblem(const std::string& device) override {
    std::error_code ignored;
    if (!std::filesystem::exists(device, ignored))
      return device + " does not exist (unplugged? see --list-ports).";
    if (!LinuxPortMap::IsTerminalDevice(device)) return device + " is not a serial port.";
    if (IsTerminalButNoSerialLine(device)) {
      return device +
             " is a terminal but not a serial line (a virtual console, the controlling "
             "terminal or the system console); nothing was sent to it.";
    }
    return {};
  }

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
  void SetPauseRecording(bool on) override {
    if (pauseLog_) pauseLog_->SetRecording(on);
  }

 private:
  LinuxServices system_;
  std::unique_ptr<PauseLoggingClock> pauseLog_;  // only when BRISK_UPDATE_PAUSE_LOG is set
  SystemServices services_;
  LinuxPortMap& portMap_;
  LinuxPortFacts ports_;
};

}  // namespace

std::unique_ptr<CliPlatform> MakeCliPlatform(const std::string&) {
  return std::make_unique<PosixCliPlatform>();
}
