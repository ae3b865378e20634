// What Windows tells of its serial port devices, behind two seams so that the port check can be
// tried on any set of adapters: the device list (SetupAPI) and the values kept for a device in
// the registry (its driver's key, its device parameters).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One device as SetupAPI lists it.
struct PortDevice {
  std::string portName;      // "COM3", from the device's own key; "" when it has none
  std::string friendlyName;  // "USB Serial Port (COM3)"; the device description when none
  // "FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000", "USB\VID_10C4&PID_EA60\0001", "ACPI\PNP0501\1"
  std::string instanceId;
  std::vector<std::string> hardwareIds;  // "USB\VID_0403&PID_6001&REV_0600", ...
  // The driver's key below the device classes ("{4d36e978-e325-11ce-bfc1-08002be10318}\0003");
  // "" when no driver is installed for the device.
  std::string driverKey;
  // The Device Manager's problem code (10: did not start, 28: no driver installed); 0 when the
  // device works.
  unsigned long problemCode = 0;
};

class PortDevices {
 public:
  virtual ~PortDevices() = default;
  // The present devices of the Ports (COM & LPT) class.
  virtual std::vector<PortDevice> SerialPorts() = 0;
  // Present USB devices made by the makers of serial adapter chips (FTDI, Silicon Labs, WCH,
  // Prolific) that have no working driver: such an adapter gets no COM port at all.
  virtual std::vector<PortDevice> AdaptersWithoutDriver() = 0;
};

// Values below HKEY_LOCAL_MACHINE.
class RegistryValues {
 public:
  virtual ~RegistryValues() = default;
  virtual std::optional<std::string> String(const std::string& key, const std::string& name) = 0;
  virtual std::optional<std::uint32_t> Dword(const std::string& key, const std::string& name) = 0;
};

// Where the driver of a device keeps its provider and version, below HKEY_LOCAL_MACHINE.
inline constexpr char kDeviceClassesKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
// Where a device's own parameters are kept: kDeviceEnumKey + instance id + "\Device Parameters".
inline constexpr char kDeviceEnumKey[] = "SYSTEM\\CurrentControlSet\\Enum\\";
