/*
 * Gathers the system and port facts for the support record. System builds one line piece by piece,
 * leaving out what it cannot learn, while Port takes its lines from the port check. The device
 * list and registry behind that check are either owned here or borrowed from the caller.
 */
#include "platform/win32/win32_support_facts.h"

#include "platform/win32/win32_port_check.h"
#include "platform/win32/win32_port_devices.h"
#include "platform/win32/windows_api.h"
#include "signature/sodium_sha256.h"


#include <cstdio>

// The references bind to the owned objects, so the owning pointers must stay declared before them
// in the class.
Win32SupportFacts::Win32SupportFacts()
    : ownDevices_(std::make_unique<Win32PortDevices>()),
      ownRegistry_(std::make_unique<Win32RegistryValues>()),
      devices_(*ownDevices_),
      registry_(*ownRegistry_) {}

// Borrows both: the owning pointers stay null, and the caller's objects must outlive this one.
Win32SupportFacts::Win32SupportFacts(PortDevices& devices, RegistryValues& registry)
    : devices_(devices), registry_(registry) {}

Win32SupportFacts::~Win32SupportFacts() = default;

std::unique_ptr<Sha256> Win32SupportFacts::NewSha256() {
  return NewSodiumSha256();
}

std::string Win32SupportFacts::System() {
  // RtlGetVersion tells the true version; GetVersionEx answers what the manifest allows.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineVersionFn = const char* (*)();
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  std::string text = "Windows";
  if (ntdll) {
    OSVERSIONINFOW info{};
    // RtlGetVersion needs the structure's size filled in before the call.
    info.dwOSVersionInfoSize = sizeof info;
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (rtlGetVersion && rtlGetVersion(&info) == 0) {
      // Three 32-bit numbers take at most 33 characters with their separators, so 64 is ample.
      char version[64];
      std::snprintf(version, sizeof version, " %lu.%lu.%lu", info.dwMajorVersion,
                    info.dwMinorVersion, info.dwBuildNumber);
      text += version;
    }
    // Only Wine's ntdll exports this name; on Windows the lookup gives null and nothing is added.
    const auto wineVersion = reinterpret_cast<WineVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    if (wineVersion) text += std::string(" (Wine ") + wineVersion() + ")";
  }
  SYSTEM_INFO si{};
  // Unlike GetSystemInfo, this tells a 32-bit program on 64-bit Windows the machine's real
  // processor.
  GetNativeSystemInfo(&si);
  text += si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? " x64"
          : si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ? " x86"
                                                                       : "";
  return text;
}

std::vector<std::string> Win32SupportFacts::Port(const std::string& deviceName) {
  // Inspect never opens the port, so this works while a session holds it.
  return Win32PortCheck(devices_, registry_).Inspect(deviceName).SupportLines(deviceName);
}
