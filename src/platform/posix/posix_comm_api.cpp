#include "platform/posix/posix_comm_api.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/line_speed.h"
#include "platform/posix/open_ports.h"
#include "platform/posix/termios_settings.h"

namespace {

int Fd(CommHandle h) {
  return static_cast<int>(h);
}

// DTR and RTS; a pseudo-terminal has no modem lines and answers ENOTTY.
bool ChangeModemLines(int fd, unsigned long request, int lines) {
  return ioctl(fd, request, &lines) == 0;
}

}  // namespace

std::optional<int> PosixCommApi::PortNumberFromDeviceName(const std::string& deviceName) {
  static constexpr char kPrefix[] = "\\\\.\\COM";
  static constexpr std::size_t kPrefixLength = sizeof(kPrefix) - 1;
  if (deviceName.size() <= kPrefixLength || deviceName.compare(0, kPrefixLength, kPrefix) != 0)
    return std::nullopt;
  const std::string digits = deviceName.substr(kPrefixLength);
  if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

CommHandle PosixCommApi::CreateFile(const std::string& deviceName) {
  const std::optional<int> port = PortNumberFromDeviceName(deviceName);
  if (!port) return kInvalidCommHandle;
  const std::optional<std::string> path = m_resolver.DevicePathFor(*port);
  if (!path || path->empty()) return kInvalidCommHandle;

  const int fd = open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kInvalidCommHandle;
  // Only a terminal is a serial port; the lock is what keeps a second opener out, root too.
  termios t{};
  if (tcgetattr(fd, &t) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return kInvalidCommHandle;
  }
  (void)ioctl(fd, TIOCEXCL);
  open_ports::Remember(fd);
  termios_settings::MakeRaw(t);
  (void)tcsetattr(fd, TCSANOW, &t);
  (void)ChangeModemLines(fd, TIOCMBIS, TIOCM_DTR | TIOCM_RTS);
  return fd;
}

// Linux keeps its own queue sizes; nothing to ask for.
bool PosixCommApi::SetupComm(CommHandle h, std::uint32_t, std::uint32_t) {
  return h >= 0;
}

// The descriptor is non-blocking and VMIN = VTIME = 0: reads return at once with what has
// arrived, writes wait without a limit. That is the only kind of time-outs the program uses.
bool PosixCommApi::SetCommTimeouts(CommHandle h, const CommTimeouts&) {
  return h >= 0;
}

bool PosixCommApi::SetCommState(CommHandle h, const Dcb& dcb) {
  const int fd = Fd(h);
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  if (!termios_settings::FromDcb(dcb, t)) return false;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // Rates without a Bxxx constant (14400) go through the kernel's arbitrary-rate interface.
  if (termios_settings::StandardSpeed(dcb.BaudRate) == B0 && !line_speed::Set(fd, dcb.BaudRate))
    return false;

  (void)ChangeModemLines(fd, dcb.fDtrControl ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
  (void)ChangeModemLines(fd, dcb.fRtsControl ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
  return true;
}

// Nothing waits on communication events.
bool PosixCommApi::SetCommMask(CommHandle h, std::uint32_t) {
  return h >= 0;
}

bool PosixCommApi::WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                             std::uint32_t* written) {
  const int fd = Fd(h);
  std::uint32_t done = 0;
  bool ok = true;
  while (done < count) {
    const ssize_t n = write(fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The driver's queue is full: wait for room, however long the line takes, but give up
      // when the device has gone (hang-up or error), so a vanished far end cannot hang us.
      pollfd p{fd, POLLOUT, 0};
      const int r = poll(&p, 1, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        ok = false;
        break;
      }
      continue;
    }
    ok = false;  // EIO after a hang-up, or any other error
    break;
  }
  if (written) *written = done;
  return ok;
}

bool PosixCommApi::ClearCommError(CommHandle h, std::uint32_t* inQueue) {
  int queued = 0;
  const bool ok = ioctl(Fd(h), FIONREAD, &queued) == 0 && queued >= 0;
  if (inQueue) *inQueue = ok ? static_cast<std::uint32_t>(queued) : 0;
  return ok;
}

bool PosixCommApi::ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                            std::uint32_t* read) {
  if (read) *read = 0;
  if (count == 0) return true;
  for (;;) {
    const ssize_t n = ::read(Fd(h), buffer, count);
    if (n >= 0) {
      if (read) *read = static_cast<std::uint32_t>(n);
      return true;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;  // nothing has arrived yet
  }
}

bool PosixCommApi::PurgeComm(CommHandle h, std::uint32_t flags) {
  bool ok = true;
  if (flags & comm::kPurgeTxClear) ok = tcflush(Fd(h), TCOFLUSH) == 0 && ok;
  if (flags & comm::kPurgeRxClear) ok = tcflush(Fd(h), TCIFLUSH) == 0 && ok;
  return ok;
}

bool PosixCommApi::EscapeCommFunction(CommHandle h, std::uint32_t function) {
  switch (function) {
    case comm::kSetDtr:
      return ChangeModemLines(Fd(h), TIOCMBIS, TIOCM_DTR);
    case comm::kClrDtr:
      return ChangeModemLines(Fd(h), TIOCMBIC, TIOCM_DTR);
    case comm::kSetRts:
      return ChangeModemLines(Fd(h), TIOCMBIS, TIOCM_RTS);
    case comm::kClrRts:
      return ChangeModemLines(Fd(h), TIOCMBIC, TIOCM_RTS);
    default:
      return false;
  }
}

bool PosixCommApi::CloseHandle(CommHandle h) {
  if (h < 0) return false;
  open_ports::Forget(Fd(h));
  (void)ioctl(Fd(h), TIOCNXCL);  // leave no exclusive flag behind on the terminal
  return close(Fd(h)) == 0;      // also releases the lock
}
