// The system's serial device map: HKEY_LOCAL_MACHINE\Hardware\DeviceMap\SERIALCOMM, whose
// values name a driver's device (the value name, "\Device\Serial0") and its port ("COM1").
#pragma once

#include "platform/serial_device_map.h"

class Win32SerialDeviceMap : public SerialDeviceMap {
 public:
  Win32SerialDeviceMap() = default;
  ~Win32SerialDeviceMap() override;
  Win32SerialDeviceMap(const Win32SerialDeviceMap&) = delete;
  Win32SerialDeviceMap& operator=(const Win32SerialDeviceMap&) = delete;

  bool Open() override;
  long EnumValue(std::uint32_t index, std::string& name, std::size_t nameCapacity,
                 std::string& data, std::size_t dataCapacity) override;
  void Close() override;
  // The driver's device name that the map lists for COMn, "" when it lists none.
  std::string DescribePort(int portNumber) override;

 private:
  void* key_ = nullptr;  // HKEY while open
};

// The map's key below HKEY_LOCAL_MACHINE.
inline constexpr char kSerialCommKeyPath[] = "Hardware\\DeviceMap\\SERIALCOMM";
