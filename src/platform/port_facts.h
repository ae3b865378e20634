// What the system tells of the serial ports it offers, beyond the device map itself: the device
// behind a COM number, its adapter, and the pre-flight check. The console and the station
// window list their ports through it, so both show the same ports the same way.
#pragma once

#include <string>
#include <vector>

#include "platform/serial_device_map.h"

class PortFacts {
 public:
  virtual ~PortFacts() = default;

  // The system's list of installed ports.
  virtual SerialDeviceMap& DeviceMap() = 0;
  // The device behind COMn as the user knows it ("/dev/ttyUSB0", "\\.\COM3"), "?" when unknown.
  virtual std::string DeviceFor(int port) = 0;
  // What the system says about the device behind COMn ("" when nothing).
  virtual std::string DescribePort(int port) { return DeviceMap().DescribePort(port); }
  // The serial number of the USB adapter behind COMn, "" when it has none or it is not known.
  virtual std::string AdapterSerialNumber(int port) {
    (void)port;
    return {};
  }
  // The pre-flight check of one device as --port names it: what the system shows about it, one
  // finding a line, the verdict last ("verdict: ready" or "verdict: not usable. <why and the
  // next step>"); `ready` says which.
  virtual std::vector<std::string> CheckPort(const std::string& device, bool& ready) = 0;
};
