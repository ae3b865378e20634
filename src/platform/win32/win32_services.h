// The program's services on Windows: the Win32 comm calls on COMn, the serial device map in the
// registry, the settings under HKEY_CURRENT_USER, the support record's facts, and this run's
// folders. The console and the window make theirs here.
#pragma once

#include <string>

#include "platform/system_services.h"
#include "platform/win32/registry_profile.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_comm_api.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_port_devices.h"
#include "platform/win32/win32_serial_device_map.h"
#include "platform/win32/win32_firmware_key_folder.h"
#include "platform/win32/win32_startup_environment.h"
#include "platform/win32/win32_support_facts.h"
#include "platform/win32/win32_top_level_windows.h"

class Win32Services {
 public:
  // The settings live under HKEY_CURRENT_USER\Software\Quorvane Systems\<applicationName>.
  explicit Win32Services(const std::string& applicationName)
      : profile_(applicationName), comm_(devices_, registry_), support_(devices_, registry_) {}
  Win32Services(const Win32Services&) = delete;
  Win32Services& operator=(const Win32Services&) = delete;

  SystemServices Services() {
    return SystemServices{environment_, clock_, comm_,     topWindows_,
                          profile_,     deviceMap_, files_, support_, &firmwareKeys_};
  }

  Win32StartupEnvironment& environment() { return environment_; }
  Win32Clock& clock() { return clock_; }
  Win32CommApi& comm() { return comm_; }
  // What the system tells of its serial devices (SetupAPI) and their registry keys.
  Win32PortDevices& devices() { return devices_; }
  Win32RegistryValues& registry() { return registry_; }

 private:
  Win32StartupEnvironment environment_;
  Win32Clock clock_;
  RegistryProfile profile_;
  Win32SerialDeviceMap deviceMap_;
  Win32PortDevices devices_;
  Win32RegistryValues registry_;
  Win32CommApi comm_;
  Win32TopLevelWindows topWindows_;
  Win32FileSystem files_;
  Win32SupportFacts support_;
  Win32FirmwareKeys firmwareKeys_;
};
