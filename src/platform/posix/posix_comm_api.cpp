#include "platform/posix/posix_comm_api.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/line_speed.h"

namespace {

int Fd(CommHandle h) {
  return static_cast<int>(h);
}

// Raw 8-bit data both ways: no translation, no echo, no signals, no flow control, and reads
// that return at once with whatever has arrived. Parity is generated but not checked (INPCK
// off), so a byte with a parity error is delivered unchanged instead of as a zero byte.
void MakeRaw(termios& t) {
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

// DTR and RTS; a pseudo-terminal has no modem lines and answers ENOTTY.
bool ChangeModemLines(int fd, unsigned long request, int lines) {
  return ioctl(fd, request, &lines) == 0;
}

// The Bxxx constant for a rate, or B0 when the rate has none.
speed_t StandardSpeed(std::uint32_t baud) {
  switch (baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      return B0;
  }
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
  MakeRaw(t);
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
  MakeRaw(t);

  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  switch (dcb.ByteSize) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    case 8:
      t.c_cflag |= CS8;
      break;
    default:
      return false;
  }
  switch (dcb.Parity) {
    case comm::kNoParity:
      break;
    case comm::kOddParity:
      t.c_cflag |= PARENB | PARODD;
      break;
    case comm::kEvenParity:
      t.c_cflag |= PARENB;
      break;
    case comm::kMarkParity:
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case comm::kSpaceParity:
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      return false;
  }
  if (dcb.StopBits == comm::kTwoStopBits) t.c_cflag |= CSTOPB;
  if (dcb.fOutxCtsFlow) t.c_cflag |= CRTSCTS;
  if (dcb.fOutX) t.c_iflag |= IXON;
  if (dcb.fInX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);

  const speed_t standard = StandardSpeed(dcb.BaudRate);
  if (standard != B0) {
    cfsetispeed(&t, standard);
    cfsetospeed(&t, standard);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // Rates without a Bxxx constant (14400) go through the kernel's arbitrary-rate interface.
  if (standard == B0 && !line_speed::Set(fd, dcb.BaudRate)) return false;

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
  (void)ioctl(Fd(h), TIOCNXCL);  // leave no exclusive flag behind on the terminal
  return close(Fd(h)) == 0;      // also releases the lock
}
