#include "port_check.h"

#include <cstdlib>

#include "terminal_text.h"

namespace {

// The devices behind the ports the system offers, in the map's order.
std::vector<std::string> OfferedDevices(CliPlatform& platform) {
  std::vector<std::string> devices;
  SerialDeviceMap& map = platform.DeviceMap();
  if (!map.Open()) return devices;
  std::string name, data;
  for (std::uint32_t i = 0; map.EnumValue(i, name, 501, data, 51) == devmap::kSuccess; ++i) {
    if (data.size() < 4 || data.compare(0, 3, "COM") != 0) continue;
    const int port = std::atoi(data.c_str() + 3);
    if (port >= 1) devices.push_back(platform.DeviceFor(port));
  }
  map.Close();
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
