/*
 * Answers questions about COM ports from two sources: the serial device map says which numbers
 * Windows offers, and Win32PortCheck looks into the device behind one. CheckPort consults the map
 * first and opens the port only when the map lists it. The services object passed in owns
 * everything referenced here and must outlive this one.
 */
#include "platform/win32/win32_port_facts.h"

#include "platform/win32/win32_port_check.h"

namespace {
constexpr std::size_t kValueNameCapacity = 501;
constexpr std::size_t kValueDataCapacity = 51;
}  // namespace

Win32PortFacts::Win32PortFacts(Win32Services& services)
    : map_(services.Services().deviceMap),
      comm_(services.comm()),
      devices_(services.devices()),
      registry_(services.registry()) {}

std::string Win32PortFacts::DeviceFor(int port) {
  return CommDeviceName(port);
}

std::string Win32PortFacts::AdapterSerialNumber(int port) {
  // The :: is needed: inside the class the member of the same name hides the free function.
  return ::AdapterSerialNumber(devices_, "COM" + std::to_string(port));
}

std::string Win32PortFacts::PortDeviceProblem(const std::string& device) {
  const int port = PortNumberFromName(device);
  if (port < 1) return device + " is not a serial port name (COM1 to COM100).";
  // Worded as on Linux for a device that is not there.
  if (!InDeviceMap(port)) return device + " does not exist (unplugged? see --list-ports).";
  return {};
}

std::vector<std::string> Win32PortFacts::CheckPort(const std::string& device, bool& ready) {
  // A bad name or an unlisted port ends here, with ready set to false and no open attempt.
  if (const std::string problem = PortDeviceProblem(device); !problem.empty()) {
    ready = false;
    return {"device: " + device, "verdict: not usable. " + problem};
  }
  const WinPortFindings findings = Win32PortCheck(devices_, registry_).Check(device, comm_);
  ready = findings.Ready();
  return findings.Lines();
}

std::string Win32PortFacts::NoPortsReason() {
  const WinPortFindings findings = Win32PortCheck(devices_, registry_).Inspect("");
  if (findings.adaptersWithoutDriver.empty()) return {};
  return JoinedAdapters(findings.adaptersWithoutDriver) +
         " is plugged in, but Windows has no working driver for it. Install the driver from "
         "the adapter's maker, unplug the adapter and plug it in again";
}

// Compares numbers, not text, so "\\.\COM3" matches the map's "COM3". A map that won't open counts
// as not holding the port. It shares map_ with DeviceMap(), so don't call it during a walk there.
bool Win32PortFacts::InDeviceMap(int port) {
  if (!map_.Open()) return false;
  bool found = false;
  std::string name;
  std::string data;
  for (std::uint32_t index = 0; !found; ++index) {
    name.clear();
    data.clear();
    // Any result but success ends the walk, the end of the list included; break still reaches
    // Close.
    if (map_.EnumValue(index, name, kValueNameCapacity, data, kValueDataCapacity) !=
        devmap::kSuccess) {
      break;
    }
    found = PortNumberFromName(data) == port;
  }
  map_.Close();
  return found;
}
