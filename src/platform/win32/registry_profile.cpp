/*
 * Keeps integer settings under the current user's registry hive. Each call opens its own key and
 * closes it before returning, so no handle is shared between calls. Reads and writes build the
 * path in the same function, so a value written under a section and entry is found again there.
 */
#include "platform/win32/registry_profile.h"

#include "platform/win32/windows_api.h"

RegistryProfile::RegistryProfile(std::string applicationName, std::string company)
    : applicationName_(std::move(applicationName)), company_(std::move(company)) {}

std::string RegistryProfile::SectionKeyPath(const std::string& section) const {
  return "Software\\" + company_ + "\\" + applicationName_ + "\\" + section;
}

int RegistryProfile::GetProfileInt(const std::string& section, const std::string& entry,
                                   int defaultValue) {
  HKEY key = nullptr;
  // Opened, not created: a section that does not exist yet gives the default and leaves the
  // registry unchanged.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, SectionKeyPath(section).c_str(), 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return defaultValue;
  }
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  const LONG status = RegQueryValueExA(key, entry.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // The query also succeeds for other types that fit four bytes, such as the string "12" with its
  // terminator, so type and size are checked too.
  if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return defaultValue;
  return static_cast<int>(value);
}

bool RegistryProfile::WriteProfileInt(const std::string& section, const std::string& entry,
                                      int value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SectionKeyPath(section).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD data = static_cast<DWORD>(value);
  const LONG status = RegSetValueExA(key, entry.c_str(), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&data), sizeof data);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}
