#include "port_check.h"

#include "station_ports.h"
#include "terminal_text.h"

namespace {

// The devices behind the ports the system offers, as the window and the station list them.
std::vector<std::string> OfferedDevices(CliPlatform& platform) {
  std::vector<std::string> devices;
  for (const int port : OfferedPortNumbers(platform.DeviceMap())) {
    devices.push_back(platform.DeviceFor(port));
  }
  return devices;
}

}  // namespace

int RunPortCheck(const std::vector<std::string>& named, CliPlatform& platform,
                 std::ostream& out) {
  const std::vector<std::string> devices = named.empty() ? OfferedDevices(platform) : named;
  if (devices.empty()) {
    out << TerminalSafe(platform.NoPortsText()) << '\n';
    return 1;
  }
  bool allReady = true;
  for (const std::string& device : devices) {
    bool ready = false;
    const std::vector<std::string> lines = platform.CheckPort(device, ready);
    allReady = allReady && ready;
    // Names and strings come from the system and the adapter: shown, never obeyed.
    out << TerminalSafe(device) << '\n';
    for (const std::string& line : lines) out << "  " << TerminalSafe(line) << '\n';
  }
  return allReady ? 0 : 1;
}
