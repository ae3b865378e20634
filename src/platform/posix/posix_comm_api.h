// The serial communication calls over termios. A port is named "\\.\COMn" like on Windows;
// the port map turns n into a device path.
//
// Access is exclusive. A port that another program holds is refused before it is opened (a
// live UUCP lock file, another process with the device open) or right after, before anything
// is sent (TIOCEXCL set by someone else, which root could otherwise pass, or a flock). While
// open, the port carries flock(LOCK_EX), which refuses a second opener even when it runs as
// root, TIOCEXCL, and a UUCP lock file naming this process. Closing undoes only what this
// program set.
//
// While open, the driver is asked for low latency (see serial_driver_flags.h); closing puts the
// flag back as it was. A driver that has no such flag or refuses it is left as it is.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/comm_api.h"
#include "platform/port_path_resolver.h"
#include "platform/posix/port_access.h"
#include "platform/posix/serial_driver_flags.h"

class PosixCommApi : public CommApi {
 public:
  // driverFlags: the driver's flags, over the ioctls when null.
  explicit PosixCommApi(PortPathResolver& resolver, PortAccessOptions access = {},
                        SerialDriverFlags* driverFlags = nullptr)
      : m_resolver(resolver),
        m_access(std::move(access)),
        m_driverFlags(driverFlags != nullptr ? *driverFlags : m_ioctlFlags) {}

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
  CommOpenError LastOpenError() const override { return m_lastOpenError; }
  bool DeviceVanished(CommHandle h) override;
  // poll() for input. Returns as soon as a byte is queued, at the time-out, or when a signal
  // interrupts the wait (so a stop request is seen at once). A line that has hung up never
  // brings a byte; the wait then naps kHangUpNapMs at most and returns, so callers looping until
  // their own limit do not spin.
  void WaitForInput(CommHandle h, std::uint32_t timeoutMs) override;

  static constexpr std::uint32_t kHangUpNapMs = 5;

 private:
  // What this program set on an open port, so that closing undoes exactly that.
  struct OpenPort {
    std::string lockFile;
    bool exclusiveSet = false;
    bool lowLatencySet = false;  // the driver's flag was off and this program turned it on
  };
  CommHandle Refuse(CommOpenError error);

  PortPathResolver& m_resolver;
  PortAccess m_access;
  IoctlSerialDriverFlags m_ioctlFlags;
  SerialDriverFlags& m_driverFlags;
  CommOpenError m_lastOpenError;
  std::map<int, OpenPort> m_open;
};
