/*
 * Reads the registry key where Windows lists its serial devices, in two independent ways. Open,
 * EnumValue and Close step through the values by index on a key held in key_, while DescribePort
 * opens a key of its own to find one port, so it needs no Open and leaves a running enumeration
 * alone.
 */
#include "platform/win32/win32_serial_device_map.h"

#include "platform/win32/windows_api.h"

#include <vector>

Win32SerialDeviceMap::~Win32SerialDeviceMap() { Close(); }

bool Win32SerialDeviceMap::Open() {
  // Closing first keeps a second Open from leaking the earlier key, and a failed Open leaves the
  // map closed.
  Close();
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKeyPath, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  key_ = key;
  return true;
}

long Win32SerialDeviceMap::EnumValue(std::uint32_t index, std::string& name,
                                     std::size_t nameCapacity, std::string& data,
                                     std::size_t dataCapacity) {
  name.clear();
  data.clear();
  if (key_ == nullptr || nameCapacity == 0 || dataCapacity == 0) return ERROR_INVALID_HANDLE;
  std::vector<char> nameBuffer(nameCapacity, '\0');
  std::vector<char> dataBuffer(dataCapacity + 1, '\0');  // one more: always terminated
  // On entry the length counts the terminator, on return it does not: "\Device\Serial0" needs a
  // capacity of 16 and comes back as 15.
  DWORD nameLength = static_cast<DWORD>(nameCapacity);
  DWORD dataLength = static_cast<DWORD>(dataCapacity);
  DWORD type = 0;
  const LONG status = RegEnumValueA(static_cast<HKEY>(key_), index, nameBuffer.data(),
                                    &nameLength, nullptr, &type,
                                    reinterpret_cast<BYTE*>(dataBuffer.data()), &dataLength);
  // The caller gets the system's own code, such as ERROR_NO_MORE_ITEMS past the last index, with
  // name and data left empty.
  if (status != ERROR_SUCCESS) return status;
  name.assign(nameBuffer.data(), nameLength);
  // The data is a string; it may or may not carry its terminating zero.
  data.assign(dataBuffer.data());
  return ERROR_SUCCESS;
}

void Win32SerialDeviceMap::Close() {
  if (key_ != nullptr) RegCloseKey(static_cast<HKEY>(key_));
  // Clearing the key makes a repeated Close harmless, as when the destructor follows an explicit
  // one.
  key_ = nullptr;
}

std::string Win32SerialDeviceMap::DescribePort(int portNumber) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKeyPath, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return {};
  }
  const std::string wanted = "COM" + std::to_string(portNumber);
  std::string found;
  for (DWORD i = 0;; ++i) {
    char name[501] = {};
    char data[52] = {};
    // Both lengths are set anew in each pass because the call overwrites them with what it
    // returned.
    DWORD nameLength = sizeof name;
    DWORD dataLength = sizeof data - 1;
    DWORD type = 0;
    if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data),
                      &dataLength) != ERROR_SUCCESS) {
      break;
    }
    // The whole text is compared without regard to case, so "com1" matches COM1 but "COM10" does
    // not.
    if (type == REG_SZ && lstrcmpiA(data, wanted.c_str()) == 0) {
      found.assign(name, nameLength);
      break;
    }
  }
  RegCloseKey(key);
  return found;
}
