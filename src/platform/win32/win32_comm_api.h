// The serial comm calls over the Win32 communication functions.
//
// The port is opened for overlapped I/O so that the wait for input can sleep: a one-byte read
// that waits (WaitCommEvent does not wait on every driver, Wine's pseudo-terminal ports among
// them). A byte that the wait takes is kept and delivered first by the next ReadFile, and counted
// in the queue length. Every other call behaves as the synchronous call it stands for: writes
// block until the driver has taken the bytes, reads return at once with what has arrived.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "platform/comm_api.h"

class Win32CommApi : public CommApi {
 public:
  Win32CommApi() = default;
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

 private:
  struct Port {
    void* event = nullptr;                // manual-reset event of the overlapped calls
    CommTimeouts timeouts;                // as the caller last set them
    std::optional<std::uint8_t> heldByte; // taken by WaitForInput, not yet delivered
  };
  Port* Find(CommHandle h);
  // One overlapped transfer run to its end; false when it failed.
  bool Transfer(CommHandle h, Port& port, bool write, void* data, std::uint32_t count,
                std::uint32_t* done);

  std::map<CommHandle, Port> ports_;
};

// The device name for COMn as the program builds it: "\\.\COMn".
std::string CommDeviceName(int portNumber);
