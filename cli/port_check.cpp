/*
 * Resolves port names to devices, has the platform check each device, and prints the findings
 * indented under the port's name. Named ports pass through DeviceOfNamedPort first; with none
 * named, the list comes from OfferedDevices. A port that is not ready lowers the final status but
 * does not stop the checks of those after it.
 */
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

int ComNameNumber(const std::string& name) {
  // Four to six characters leave one to three digits after "COM", so n stays at 999 or below and
  // cannot overflow.
  if (name.size() < 4 || name.size() > 6) return -1;
  // Setting bit 0x20 folds ASCII capitals to lower case: 'C' (0x43) becomes 'c' (0x63).
  if ((name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm') return -1;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  // The range is tested on the value, not the spelling: "COM007" gives 7, while "COM0" and
  // "COM101" give -1.
  return n >= 1 && n <= 100 ? n : -1;
}

std::string DeviceOfNamedPort([[maybe_unused]] CliPlatform& platform, const std::string& name) {
#ifdef _WIN32
  return name;
#else
  const int number = ComNameNumber(name);
  if (number < 0) return name;
  for (const int port : OfferedPortNumbers(platform.DeviceMap())) {
    if (port == number) return platform.DeviceFor(port);
  }
  // Empty, not the name itself, so that the caller can tell an unoffered COMn from a device path.
  return {};
#endif
}

int RunPortCheck(const std::vector<std::string>& named, CliPlatform& platform,
                 std::ostream& out) {
  if (!named.empty()) {
    bool allReady = true;
    for (const std::string& name : named) {
      const std::string device = DeviceOfNamedPort(platform, name);
      if (device.empty()) {
        allReady = false;
        out << TerminalSafe(name) << "\n  verdict: not usable. " << TerminalSafe(name)
            << " is not offered (see --list-ports).\n";
        continue;
      }
      bool ready = false;
      const std::vector<std::string> lines = platform.CheckPort(device, ready);
      // CheckPort has already run by here, so the short-circuit of && never skips a port's check.
      allReady = allReady && ready;
      out << TerminalSafe(name) << (device != name ? " = " + TerminalSafe(device) : "") << '\n';
      for (const std::string& line : lines) out << "  " << TerminalSafe(line) << '\n';
    }
    return allReady ? 0 : 1;
  }
  const std::vector<std::string> devices = OfferedDevices(platform);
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
