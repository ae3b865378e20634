// The serial comm calls over the Win32 communication functions, synchronous as the port class
// expects: writes block until the driver has taken the bytes, reads return at once with what
// has arrived.
//
// The wait for input sleeps in steps of about a millisecond on a high-resolution timer and looks
// at the driver's queue between them. WaitCommEvent does not wait on every driver (Wine's
// pseudo-terminal ports among them), and a waiting overlapped read could not be cancelled
// reliably there either; the short steps cost next to nothing and answer within a millisecond.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/comm_api.h"
#include "platform/win32/port_devices.h"

class Win32PortCheck;

class Win32CommApi : public CommApi {
 public:
  // The port check explains a refused open over the system's device list and registry...
  Win32CommApi();
  // ... or over these.
  Win32CommApi(PortDevices& devices, RegistryValues& registry);
  ~Win32CommApi() override;
  Win32CommApi(const Win32CommApi&) = delete;
  Win32CommApi& operator=(const Win32CommApi&) = delete;

  CommHandle CreateFile(const std::string& deviceName) override;
  bool SetupComm(CommHandle h, std::uint32_t inQueue, std::uint32_t outQueue) override;
  bool SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) override;
  bool SetCommState(CommHandle h, const Dcb& dcb) override;
  bool SetCommMask(CommHandle h, std::uint32_t mask) override;
  bool WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                 std::uint32_t* written) override;
  bool ClearCommError(CommHandle h, std::uint32_t* inQueue) override;
  bool ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* read) override;
  bool PurgeComm(CommHandle h, std::uint32_t flags) override;
  bool EscapeCommFunction(CommHandle h, std::uint32_t function) override;
  bool CloseHandle(CommHandle h) override;
  void WaitForInput(CommHandle h, std::uint32_t timeoutMs) override;
  // Access denied or a sharing violation: another program holds the port; file not found: the
  // port does not exist (any more). The device is named as the user knows it ("COM3"). The
  // cause is the one the port check gives: a port whose adapter has no working driver, or one
  // that does not exist while an adapter without a driver is plugged in, is told as such.
  CommOpenError LastOpenError() const override { return lastOpenError_; }
  // The driver no longer answers for the handle: the adapter was pulled out.
  bool DeviceVanished(CommHandle h) override;

 private:
  void SleepAboutOneMs();

  CommOpenError Refused(const CommOpenError& error);

  CommOpenError lastOpenError_;
  std::unique_ptr<PortDevices> ownDevices_;
  std::unique_ptr<RegistryValues> ownRegistry_;
  std::unique_ptr<Win32PortCheck> check_;

  void* timer_ = nullptr;  // HANDLE of a high-resolution waitable timer, or null
  long long frequency_ = 1;
};

// The device name for COMn as the program builds it: "\\.\COMn".
std::string CommDeviceName(int portNumber);

// The number n of a port named "COMn" or "\\.\COMn" (any letter case, n from 1 to 100, no
// leading zero or sign); -1 for any other text.
int PortNumberFromName(const std::string& name);
