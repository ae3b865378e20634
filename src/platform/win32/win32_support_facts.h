// The support record's facts on Windows: the system's version, what the port check finds of
// the port (its device, driver, USB ids, serial number, latency timer), SHA-256 from libsodium
// (as on Linux, and as the firmware check takes it).
#pragma once

#include <memory>

#include "platform/support_facts.h"
#include "platform/win32/port_devices.h"

class Win32SupportFacts : public SupportFacts {
 public:
  // Over the system's device list and registry...
  Win32SupportFacts();
  // ... or over these.
  Win32SupportFacts(PortDevices& devices, RegistryValues& registry);
  ~Win32SupportFacts() override;

  std::string System() override;
  std::vector<std::string> Port(const std::string& deviceName) override;
  std::unique_ptr<Sha256> NewSha256() override;

 private:
  std::unique_ptr<PortDevices> ownDevices_;
  std::unique_ptr<RegistryValues> ownRegistry_;
  PortDevices& devices_;
  RegistryValues& registry_;
};
