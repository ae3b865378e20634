// The serial communication calls that CRS232 needs, shaped like the Win32 comm functions.
// Linux realises them over termios (platform/posix), the tests over a simulated line (sim/).
#pragma once

#include <cstdint>
#include <string>

using CommHandle = std::intptr_t;
inline constexpr CommHandle kInvalidCommHandle = -1;

// Line settings, member for member the Win32 device control block.
struct Dcb {
  std::uint32_t DCBlength = 0;
  std::uint32_t BaudRate = 0;
  std::uint32_t fBinary = 0;
  std::uint32_t fParity = 0;
  std::uint32_t fOutxCtsFlow = 0;
  std::uint32_t fOutxDsrFlow = 0;
  std::uint32_t fDtrControl = 0;
  std::uint32_t fDsrSensitivity = 0;
  std::uint32_t fTXContinueOnXoff = 0;
  std::uint32_t fOutX = 0;
  std::uint32_t fInX = 0;
  std::uint32_t fErrorChar = 0;
  std::uint32_t fNull = 0;
  std::uint32_t fRtsControl = 0;
  std::uint32_t fAbortOnError = 0;
  std::uint16_t wReserved = 0;
  std::uint16_t XonLim = 0;
  std::uint16_t XoffLim = 0;
  std::uint8_t ByteSize = 0;
  std::uint8_t Parity = 0;
  std::uint8_t StopBits = 0;
  char XonChar = 0;
  char XoffChar = 0;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
  std::uint16_t wReserved1 = 0;
};

struct CommTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
};

// Values as the Win32 headers define them.
namespace comm {
inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::uint8_t kOddParity = 1;
inline constexpr std::uint8_t kEvenParity = 2;
inline constexpr std::uint8_t kMarkParity = 3;
inline constexpr std::uint8_t kSpaceParity = 4;
inline constexpr std::uint8_t kOneStopBit = 0;
inline constexpr std::uint8_t kTwoStopBits = 2;
inline constexpr std::uint32_t kDtrControlEnable = 1;
inline constexpr std::uint32_t kRtsControlEnable = 1;
inline constexpr std::uint32_t kPurgeTxClear = 4;
inline constexpr std::uint32_t kPurgeRxClear = 8;
inline constexpr std::uint32_t kSetRts = 3;
inline constexpr std::uint32_t kClrRts = 4;
inline constexpr std::uint32_t kSetDtr = 5;
inline constexpr std::uint32_t kClrDtr = 6;
inline constexpr std::uint32_t kEvRxChar = 1;
inline constexpr std::uint32_t kEvTxEmpty = 4;
inline constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;
}  // namespace comm

// Why the last CreateFile failed, so that the user can be told what to do about it. Every
// realisation fills what it knows; the texts are made by the core.
struct CommOpenError {
  enum class Cause {
    kNone,              // the last CreateFile succeeded, or nothing is known
    kNotMapped,         // the port number leads to no device
    kGone,              // the device the program offered or opened does not exist any more
    kNotFound,          // the name leads to no device, and nothing says one was ever there
    kNotSerialPort,     // the name leads to something that is not a serial port
    kPermissionDenied,  // this user may not open the device
    kInUse,             // another program holds the device
    kNoDriver,          // the adapter is plugged in, but the system has no working driver for it
    kOther,             // anything else; `detail` has the system's words
  };
  Cause cause = Cause::kNone;
  std::string device;  // the device as the system names it ("/dev/ttyUSB0", "COM3"); may be ""
  std::string group;   // kPermissionDenied: the group that may open it ("dialout"), when known
  std::string holder;  // kInUse: the other program's name, when it can be read
  long holderPid = 0;  // kInUse: its process id, 0 when not known
  // kInUse: the holder's whole command line ("/usr/bin/minicom -D /dev/ttyUSB0"), where the
  // system tells it; `holder` is the short process name, which may be cut off.
  std::string holderCommand;
  // kPermissionDenied: the user is a member of `group` in the group database, but this login
  // began before joining it, so the process does not have the group yet.
  bool joinedGroupSinceLogin = false;
  std::string detail;  // kOther: the system's description of the error
  // kNoDriver: the adapter as the system names it ("FT232R USB UART, USB 0403:6001") and the
  // system's problem code for it (0 when it gives none).
  std::string adapter;
  unsigned long problemCode = 0;
};

class CommApi {
 public:
  virtual ~CommApi() = default;
  // Opens the device named like "\\.\COM3" for exclusive read and write access.
  // Returns kInvalidCommHandle when it does not exist or another program holds it.
  virtual CommHandle CreateFile(const std::string& deviceName) = 0;
  virtual bool SetupComm(CommHandle h, std::uint32_t inQueue, std::uint32_t outQueue) = 0;
  virtual bool SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) = 0;
  virtual bool SetCommState(CommHandle h, const Dcb& dcb) = 0;
  virtual bool SetCommMask(CommHandle h, std::uint32_t mask) = 0;
  // Blocks until the driver has taken every byte; no time limit.
  virtual bool WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                         std::uint32_t* written) = 0;
  // Clears a pending line error and reports the receive queue length.
  virtual bool ClearCommError(CommHandle h, std::uint32_t* inQueue) = 0;
  // Returns at once with at most count bytes already received.
  virtual bool ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                        std::uint32_t* read) = 0;
  virtual bool PurgeComm(CommHandle h, std::uint32_t flags) = 0;
  virtual bool EscapeCommFunction(CommHandle h, std::uint32_t function) = 0;
  virtual bool CloseHandle(CommHandle h) = 0;

  // Sleeps until at least one byte is queued or timeoutMs milliseconds have passed, whichever
  // comes first. It may return earlier (a signal, a line that has hung up), never much later;
  // callers always look at the queue, their own limit and their stop request afterwards.
  // This version returns at once, which leaves the callers polling.
  virtual void WaitForInput(CommHandle h, std::uint32_t timeoutMs) {
    (void)h;
    (void)timeoutMs;
  }

  // Why the last CreateFile returned kInvalidCommHandle (cause kNone after a success).
  virtual CommOpenError LastOpenError() const { return {}; }

  // True once the device behind an open handle has gone away for good: the line hung up or the
  // device node was removed (a USB adapter pulled out). Nothing read or written will get
  // through any more.
  virtual bool DeviceVanished(CommHandle h) {
    (void)h;
    return false;
  }
};
