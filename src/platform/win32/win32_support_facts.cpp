/*
 * Supplies a support record's facts about the machine: a line on the system version and processor,
 * the port check's lines for one port, and a SHA-256 hasher. The port check runs over a device
 * list and registry either built here or handed in. A hasher comes ready to use or as null, so
 * callers must test it before feeding it data and taking the digest.
 */
#include "platform/win32/win32_support_facts.h"

#include "platform/win32/win32_port_check.h"
#include "platform/win32/win32_port_devices.h"
#include "platform/win32/windows_api.h"

#include <bcrypt.h>

#include <cstdio>

namespace {

// An NTSTATUS that reports success.
bool Succeeded(LONG status) {
  return status >= 0;
}

class BcryptSha256 : public Sha256 {
 public:
  // A failure in either step leaves hash_ null, since the second is skipped without a provider.
  // Ready() can therefore look at hash_ alone.
  BcryptSha256() {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      algorithm_ = nullptr;
    if (algorithm_ &&
        !Succeeded(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0)))
      hash_ = nullptr;
  }
  ~BcryptSha256() override {
    if (hash_) BCryptDestroyHash(hash_);
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  bool Ready() const { return hash_ != nullptr; }
  void Update(const std::uint8_t* data, std::size_t size) override {
    // The API takes a 32-bit length, so larger input goes in parts of at most 1 GiB: 2.5 GiB
    // becomes 1, 1 and 0.5.
    while (size > 0) {
      const ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
      BCryptHashData(hash_, const_cast<PUCHAR>(data), part, 0);
      data += part;
      size -= part;
    }
  }
  // Ends the hash: it was created without the reusable flag, so neither Update nor Finish may
  // follow.
  std::array<std::uint8_t, 32> Finish() override {
    std::array<std::uint8_t, 32> digest{};
    BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

Win32SupportFacts::Win32SupportFacts()
    : ownDevices_(std::make_unique<Win32PortDevices>()),
      ownRegistry_(std::make_unique<Win32RegistryValues>()),
      devices_(*ownDevices_),
      registry_(*ownRegistry_) {}

// The own pointers stay null here, so the caller's two objects must outlive this one.
Win32SupportFacts::Win32SupportFacts(PortDevices& devices, RegistryValues& registry)
    : devices_(devices), registry_(registry) {}

Win32SupportFacts::~Win32SupportFacts() = default;

std::unique_ptr<Sha256> Win32SupportFacts::NewSha256() {
  auto hash = std::make_unique<BcryptSha256>();
  if (!hash->Ready()) return nullptr;
  return hash;
}

std::string Win32SupportFacts::System() {
  // RtlGetVersion tells the true version; GetVersionEx answers what the manifest allows.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineVersionFn = const char* (*)();
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  std::string text = "Windows";
  if (ntdll) {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (rtlGetVersion && rtlGetVersion(&info) == 0) {
      char version[64];
      std::snprintf(version, sizeof version, " %lu.%lu.%lu", info.dwMajorVersion,
                    info.dwMinorVersion, info.dwBuildNumber);
      text += version;
    }
    // Wine's ntdll exports this name; on Windows the lookup gives null and nothing is added.
    const auto wineVersion = reinterpret_cast<WineVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    if (wineVersion) text += std::string(" (Wine ") + wineVersion() + ")";
  }
  SYSTEM_INFO si{};
  // A 32-bit program on x64 Windows gets x64 here, where GetSystemInfo would say x86.
  GetNativeSystemInfo(&si);
  text += si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? " x64"
          : si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ? " x86"
                                                                       : "";
  return text;
}

std::vector<std::string> Win32SupportFacts::Port(const std::string& deviceName) {
  return Win32PortCheck(devices_, registry_).Inspect(deviceName).SupportLines(deviceName);
}
