// Where a port number leads on a system that has no COMn devices: COM3 -> "/dev/ttyUSB0".
#pragma once

#include <optional>
#include <string>

class PortPathResolver {
 public:
  virtual ~PortPathResolver() = default;
  virtual std::optional<std::string> DevicePathFor(int portNumber) = 0;
};
