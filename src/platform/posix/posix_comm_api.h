// The serial communication calls over termios. A port is named "\\.\COMn" like on Windows;
// the port map turns n into a device path. Access is exclusive through flock(LOCK_EX), which
// refuses a second opener even when it runs as root, and TIOCEXCL besides.
#pragma once

#include <optional>
#include <string>

#include "platform/comm_api.h"
#include "platform/port_path_resolver.h"

class PosixCommApi : public CommApi {
 public:
  explicit PosixCommApi(PortPathResolver& resolver) : m_resolver(resolver) {}

  // n for exactly "\\.\COMn" (two backslashes, a full stop, a backslash, COM, decimal n).
  static std::optional<int> PortNumberFromDeviceName(const std::string& deviceName);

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
  // poll() for input. Returns as soon as a byte is queued, at the time-out, or when a signal
  // interrupts the wait (so a stop request is seen at once). A line that has hung up never
  // brings a byte; the wait then naps kHangUpNapMs at most and returns, so callers looping until
  // their own limit do not spin.
  void WaitForInput(CommHandle h, std::uint32_t timeoutMs) override;

  static constexpr std::uint32_t kHangUpNapMs = 5;

 private:
  PortPathResolver& m_resolver;
};
