// The [Ports] section of the user's settings: "COMn" -> device path, one entry per port number.
// The port map keeps a device's number here so that it survives unplugging and restarts.
#pragma once

#include <string>
#include <utility>
#include <vector>

class PortSettings {
 public:
  virtual ~PortSettings() = default;
  // Every entry of the section as (key, value), e.g. ("COM3", "/dev/serial/by-id/usb-...").
  virtual std::vector<std::pair<std::string, std::string>> ReadAll() = 0;
  // Adds or replaces one entry and saves it; false when it could not be saved.
  virtual bool WriteEntry(const std::string& key, const std::string& value) = 0;
};
