// The device list and registry seams of the port check over the system: SetupAPI and the
// configuration manager for the devices, RegGetValue below HKEY_LOCAL_MACHINE for their values.
#pragma once

#include "platform/win32/port_devices.h"

class Win32PortDevices : public PortDevices {
 public:
  std::vector<PortDevice> SerialPorts() override;
  std::vector<PortDevice> AdaptersWithoutDriver() override;
};

class Win32RegistryValues : public RegistryValues {
 public:
  std::optional<std::string> String(const std::string& key, const std::string& name) override;
  std::optional<std::uint32_t> Dword(const std::string& key, const std::string& name) override;
};
