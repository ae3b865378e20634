// The port check's device list and registry as a test lays them out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/port_devices.h"

class ListedPortDevices : public PortDevices {
 public:
  std::vector<PortDevice> SerialPorts() override { return ports; }
  std::vector<PortDevice> AdaptersWithoutDriver() override { return withoutDriver; }
  std::vector<PortDevice> ports;
  std::vector<PortDevice> withoutDriver;
};

class MapRegistry : public RegistryValues {
 public:
  std::optional<std::string> String(const std::string& key, const std::string& name) override {
    const auto it = strings.find({key, name});
    return it == strings.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<std::uint32_t> Dword(const std::string& key, const std::string& name) override {
    const auto it = dwords.find({key, name});
    return it == dwords.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
  }
  std::map<std::pair<std::string, std::string>, std::string> strings;
  std::map<std::pair<std::string, std::string>, std::uint32_t> dwords;
};

// An FTDI chip plugged in without its driver: no port, a device of no class (problem code 28).
inline PortDevice FtdiWithoutDriver() {
  return {"",
          "FT232R USB UART",
          "USB\\VID_0403&PID_6001\\A1B2C3",
          {"USB\\VID_0403&PID_6001&REV_0600"},
          "",
          28};
}
