// The pre-flight check of a serial port on Windows: what the system knows of the device behind
// a COM port, whether another program holds it, and one verdict.
//
// For a port it finds: its friendly name, the driver's provider and version, the USB vendor and
// product ids with the serial number (from the device's instance id), the Device Manager's
// problem code when the driver does not work, and for an FTDI adapter its latency timer (from
// the device's parameters) with the advice to set it to 1 ms. Whether another program holds the
// port shows only when it is opened: the check opens it and closes it again at once, sending
// nothing. When the port does not exist, an adapter that is plugged in without a driver is
// named, since such an adapter gets no port at all.
//
// The device list and the registry come in as seams (port_devices.h); the open attempt goes
// through the comm calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/comm_api.h"
#include "platform/win32/port_devices.h"

struct WinPortFindings {
  std::string port;     // "COM3"
  bool listed = false;  // the system lists a device for the port
  std::string friendlyName;
  std::string provider, driverVersion;  // "" when the driver's key does not say
  bool driverInstalled = false;
  unsigned long problemCode = 0;
  // From the instance id; all "" for a port that is not on USB.
  std::string vendorId, productId, serial;
  bool ftdi = false;
  std::optional<int> latencyTimerMs;  // FTDI adapters: the driver's latency timer
  // Adapters plugged in without a driver, as "FT232R USB UART (USB 0403:6001)".
  std::vector<std::string> adaptersWithoutDriver;
  bool opened = false;  // the open attempt was made and succeeded
  // What keeps the port from being used; nullopt when it is ready.
  std::optional<CommOpenError> obstacle;

  bool Ready() const { return !obstacle.has_value(); }
  // The report: one finding a line ("driver: FTDI, version 2.12.36.4"), the verdict last.
  std::vector<std::string> Lines() const;
  // The support record's lines ("port driver: ...").
  std::vector<std::string> SupportLines(const std::string& deviceName) const;
};

// The USB ids and serial number in an instance or hardware id; "" for what it does not carry.
struct UsbIds {
  std::string vendorId, productId, serial;
};
UsbIds UsbIdsFromDeviceId(const std::string& id);

// The serial number of the USB adapter the system lists on the port ("COM3" or "\\.\COM3"),
// as the check reports it: "" when no device is listed there, it is not on USB, or its adapter
// has no serial number. One look at the device list.
std::string AdapterSerialNumber(PortDevices& devices, const std::string& portName);

// "A", "A or B", "A, B or C".
std::string JoinedAdapters(const std::vector<std::string>& adapters);

class Win32PortCheck {
 public:
  Win32PortCheck(PortDevices& devices, RegistryValues& registry);

  // What the system shows of the port ("COM3" or "\\.\COM3"), without opening it.
  WinPortFindings Inspect(const std::string& portName) const;
  // Inspect, then the open attempt through `comm` (closed again at once) and the verdict.
  WinPortFindings Check(const std::string& portName, CommApi& comm) const;
  // Why a port could not be opened, as the check tells it: the comm calls' error with what the
  // device list adds (a driver that does not work, an adapter without a driver).
  CommOpenError Explain(const CommOpenError& openError) const;

 private:
  CommOpenError Explain(const CommOpenError& openError, const WinPortFindings& f) const;

  PortDevices& devices_;
  RegistryValues& registry_;
};
