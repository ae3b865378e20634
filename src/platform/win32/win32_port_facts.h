// The port facts on Windows: the serial device map's COM numbers, the device list's adapter
// details and the port check. The console's platform and the station window both use it.
#pragma once

#include <string>
#include <vector>

#include "platform/port_facts.h"
#include "platform/win32/win32_services.h"

class Win32PortFacts : public PortFacts {
 public:
  explicit Win32PortFacts(Win32Services& services);

  SerialDeviceMap& DeviceMap() override { return map_; }
  std::string DeviceFor(int port) override;
  // From the device list, as the port check finds it: one look at the list per call.
  std::string AdapterSerialNumber(int port) override;
  std::vector<std::string> CheckPort(const std::string& device, bool& ready) override;

  // What is wrong with a device given as "COMn" or "\\.\COMn", as a sentence for the user; ""
  // when it names a port the system offers.
  std::string PortDeviceProblem(const std::string& device);
  // Why no port is offered when the system offers none: an adapter without a driver is the
  // likely reason; "" when none is seen.
  std::string NoPortsReason();

 private:
  // Whether the serial device map (the ports Windows offers) holds COMn.
  bool InDeviceMap(int port);

  SerialDeviceMap& map_;
  Win32CommApi& comm_;
  Win32PortDevices& devices_;
  Win32RegistryValues& registry_;
};
