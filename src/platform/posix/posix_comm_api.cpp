#include "platform/posix/posix_comm_api.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <climits>
#include <ctime>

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

CommHandle PosixCommApi::Refuse(CommOpenError error) {
  m_lastOpenError = std::move(error);
  return kInvalidCommHandle;
}

CommHandle PosixCommApi::CreateFile(const std::string& deviceName) {
  m_lastOpenError = {};
  CommOpenError error;
  error.device = deviceName;
  const std::optional<int> port = PortNumberFromDeviceName(deviceName);
  const std::optional<std::string> path = port ? m_resolver.DevicePathFor(*port) : std::nullopt;
  if (!path || path->empty()) {
    error.cause = CommOpenError::Cause::kNotMapped;
    return Refuse(error);
  }
  error.device = *path;

  // Held by another program (a lock file, an open descriptor), gone, or not a device at all:
  // refused without opening it, so nothing reaches the other program's line.
  if (auto obstacle = m_access.FindObstacle(*path, false)) return Refuse(*obstacle);

  const int fd = open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case EACCES:
      case EPERM:
        error.cause = CommOpenError::Cause::kPermissionDenied;
        error.group = GroupOf(*path);
        if (const std::optional<GroupRecord> g = SystemGroup(error.group))
          error.joinedGroupSinceLogin = JoinedGroupSinceLogin(UserIdentity::OfThisProcess(), *g);
        break;
      case EBUSY:  // TIOCEXCL of another program
        error.cause = CommOpenError::Cause::kInUse;
        break;
      case ENOENT:
      case ENODEV:
      case ENXIO:
        error.cause = CommOpenError::Cause::kGone;
        break;
      default:
        error.cause = CommOpenError::Cause::kOther;
        error.detail = std::strerror(errno);
    }
    return Refuse(error);
  }
  // Only a terminal is a serial port.
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    close(fd);
    error.cause = CommOpenError::Cause::kNotSerialPort;
    return Refuse(error);
  }
  // Another program's exclusive mode, which root passes, or its lock: the port is in use.
  int exclusive = 0;
  const bool someoneExclusive = ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
  if (someoneExclusive || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    error.cause = CommOpenError::Cause::kInUse;
    return Refuse(error);
  }
  OpenPort opened;
  if (!m_access.TakeLock(*path, opened.lockFile, error)) {
    close(fd);
    return Refuse(error);
  }
  opened.exclusiveSet = ioctl(fd, TIOCEXCL) == 0;
  open_ports::Remember(fd);
  termios_settings::MakeRaw(t);
  (void)tcsetattr(fd, TCSANOW, &t);
  (void)ChangeModemLines(fd, TIOCMBIS, TIOCM_DTR | TIOCM_RTS);
  if (const std::optional<int> flags = m_driverFlags.Get(fd);
      flags && (*flags & SerialDriverFlags::kLowLatency) == 0) {
    opened.lowLatencySet = m_driverFlags.Set(fd, *flags | SerialDriverFlags::kLowLatency);
  }
  m_open[fd] = opened;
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
  OpenPort opened;
  if (auto it = m_open.find(Fd(h)); it != m_open.end()) {
    opened = it->second;
    m_open.erase(it);
  }
  // Only our own exclusive flag and lock file; whatever else is on the terminal stays.
  if (opened.exclusiveSet) (void)ioctl(Fd(h), TIOCNXCL);
  if (opened.lowLatencySet) {
    if (const std::optional<int> flags = m_driverFlags.Get(Fd(h)))
      (void)m_driverFlags.Set(Fd(h), *flags & ~SerialDriverFlags::kLowLatency);
  }
  const bool closed = close(Fd(h)) == 0;  // also releases the flock
  m_access.ReleaseLock(opened.lockFile);
  return closed;
}

bool PosixCommApi::DeviceVanished(CommHandle h) {
  if (h < 0) return true;
  // A hang-up (a USB adapter pulled out, the far end of a pseudo-terminal gone) shows as
  // POLLHUP; a removed device node as a link count of zero.
  pollfd p{Fd(h), POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  struct stat st {};
  return fstat(Fd(h), &st) != 0 || st.st_nlink == 0;
}

void PosixCommApi::WaitForInput(CommHandle h, std::uint32_t timeoutMs) {
  if (timeoutMs == 0) return;
  pollfd p{Fd(h), POLLIN, 0};
  const int timeout = timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs);
  const int r = poll(&p, 1, timeout);
  if (r == 0 || (r > 0 && (p.revents & POLLIN) != 0)) return;
  if (r < 0 && errno == EINTR) return;
  // Hang-up, error, or a poll that failed: nothing will arrive, so rest a moment instead.
  const std::uint32_t napMs = timeoutMs < kHangUpNapMs ? timeoutMs : kHangUpNapMs;
  const timespec nap{0, static_cast<long>(napMs) * 1000000L};
  (void)nanosleep(&nap, nullptr);
}
