/*
 * Reads the present devices through SetupAPI and the values of their keys through the registry.
 * SerialPorts walks the ports class, while AdaptersWithoutDriver walks every class and keeps
 * devices of known chip makers that lack a working driver. Both fill a PortDevice through
 * Describe, and SerialPorts adds the port name from the device's own key. The instance id and
 * driver key gathered here are what the port check builds its registry paths from, to be read back
 * through Win32RegistryValues. Failures show up as empty text, an empty list or nullopt.
 */
#include "platform/win32/win32_port_devices.h"

#include "platform/win32/windows_api.h"

// The headers' order matters: setupapi.h and cfgmgr32.h need <windows.h> first.
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>

namespace {

// A device's text property ("" when it has none); a list property's strings joined by '\n'.
std::string TextProperty(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property) {
  DWORD type = 0;
  DWORD size = 0;
  // This first call has no buffer and is expected to fail; it is made for the size. A size still
  // at 0 means the device has no such property.
  SetupDiGetDeviceRegistryPropertyA(set, &data, property, &type, nullptr, 0, &size);
  if (size == 0) return {};
  std::string buffer(size, '\0');
  if (!SetupDiGetDeviceRegistryPropertyA(set, &data, property, &type,
                                         reinterpret_cast<BYTE*>(buffer.data()), size, &size))
    return {};
  buffer.resize(std::min<std::size_t>(size, buffer.size()));
  // A list is stored as "A\0B\0\0". The closing zeros go first, so that the replacement gives
  // "A\nB" without empty entries at the end.
  if (type == REG_MULTI_SZ) {
    while (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
    std::replace(buffer.begin(), buffer.end(), '\0', '\n');
    return buffer;
  }
  // Going through c_str cuts the text at its first zero, which drops the terminator that size
  // counts.
  return std::string(buffer.c_str());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // For "A\nB" the first pass takes "A" and moves at to 2, and the second finds no further break
  // and takes the rest. A break at the very end adds no empty line.
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

PortDevice Describe(HDEVINFO set, SP_DEVINFO_DATA& data) {
  PortDevice device;
  device.friendlyName = TextProperty(set, data, SPDRP_FRIENDLYNAME);
  // A device without a driver often has no friendly name, so its description stands in.
  if (device.friendlyName.empty()) device.friendlyName = TextProperty(set, data, SPDRP_DEVICEDESC);
  device.hardwareIds = Lines(TextProperty(set, data, SPDRP_HARDWAREID));
  device.driverKey = TextProperty(set, data, SPDRP_DRIVER);
  char id[MAX_DEVICE_ID_LEN + 1] = {};
  if (SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr)) device.instanceId = id;
  ULONG status = 0;
  ULONG problem = 0;
  // The problem number counts only while the status carries DN_HAS_PROBLEM; otherwise problemCode
  // keeps its default.
  if (CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0) == CR_SUCCESS &&
      (status & DN_HAS_PROBLEM) != 0)
    device.problemCode = problem;
  return device;
}

// The port's name from the device's own key ("PortName").
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& data) {
  HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  // SetupDiOpenDevRegKey reports failure with INVALID_HANDLE_VALUE, not with a null key.
  if (key == INVALID_HANDLE_VALUE) return {};
  char name[64] = {};
  // One byte of the zeroed buffer is held back, so name ends in a zero even when the stored string
  // does not.
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  std::string port;
  if (RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ)
    port = name;
  RegCloseKey(key);
  return port;
}

// The USB vendors whose chips make serial adapters: FTDI, Silicon Labs, WCH, Prolific.
bool IsSerialChipMaker(const std::string& id) {
  std::string up = id;
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* vendor : {"VID_0403", "VID_10C4", "VID_1A86", "VID_067B"}) {
    // Searching anywhere in the id matches both the "USB\" and the "FTDIBUS\" forms.
    if (up.find(vendor) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<PortDevice> Win32PortDevices::SerialPorts() {
  std::vector<PortDevice> devices;
  // DIGCF_PRESENT leaves out ports of adapters that Windows remembers but that are not plugged in
  // now.
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return devices;
  SP_DEVINFO_DATA data{};
  // SetupAPI checks cbSize, so the enumeration fails unless it is set first.
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    PortDevice device = Describe(set, data);
    device.portName = PortNameOf(set, data);
    devices.push_back(std::move(device));
  }
  SetupDiDestroyDeviceInfoList(set);
  return devices;
}

std::vector<PortDevice> Win32PortDevices::AdaptersWithoutDriver() {
  std::vector<PortDevice> devices;
  // A device without a driver may belong to no setup class, so the ports class would miss it. With
  // no class given, DIGCF_ALLCLASSES is required.
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return devices;
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (!SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr)) continue;
    // The cheap id test comes before Describe, which makes several system calls, because this loop
    // sees every present device.
    if (!IsSerialChipMaker(id)) continue;
    PortDevice device = Describe(set, data);
    // An adapter is skipped only when it has a driver key and no problem, so one whose driver
    // fails to start is listed as well.
    if (!device.driverKey.empty() && device.problemCode == 0) continue;
    devices.push_back(std::move(device));
  }
  SetupDiDestroyDeviceInfoList(set);
  return devices;
}

std::optional<std::string> Win32RegistryValues::String(const std::string& key,
                                                       const std::string& name) {
  DWORD size = 0;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS ||
      size == 0)
    return std::nullopt;
  // The size from the first call includes the terminator, which the c_str copy below drops. If the
  // value grows between the two calls, the second fails and the result is nullopt.
  std::string value(size, '\0');
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                   value.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::string(value.c_str());
}

std::optional<std::uint32_t> Win32RegistryValues::Dword(const std::string& key,
                                                        const std::string& name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  // The type filter turns a value of another type into nullopt, which keeps it apart from a stored
  // 0.
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}
