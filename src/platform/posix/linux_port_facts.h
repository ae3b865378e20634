// The port facts on Linux: the port map's numbering, the sysfs adapter details and the port
// check. The console's platform and the station window both use it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/port_facts.h"
#include "platform/posix/linux_port_map.h"
#include "platform/posix/port_check.h"

class LinuxPortFacts : public PortFacts {
 public:
  // `check` looks at the system's own folders unless a test gives others.
  explicit LinuxPortFacts(LinuxPortMap& map, PortCheck check = PortCheck())
      : map_(map), check_(std::move(check)) {}

  SerialDeviceMap& DeviceMap() override { return map_; }
  std::string DeviceFor(int port) override { return map_.DevicePathFor(port).value_or("?"); }
  std::string AdapterSerialNumber(int port) override { return map_.AdapterSerialNumber(port); }
  std::vector<std::string> CheckPort(const std::string& device, bool& ready) override {
    const PortFindings findings = check_.Check(device);
    ready = findings.Ready();
    return findings.Lines();
  }

 private:
  LinuxPortMap& map_;
  PortCheck check_;
};
