/*
 * Passes the driver's flags through the serial_struct ioctls, turning a failed call into nullopt
 * or false.
 */
#include "platform/posix/serial_driver_flags.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

const int SerialDriverFlags::kLowLatency = ASYNC_LOW_LATENCY;

std::optional<int> IoctlSerialDriverFlags::Get(int fd) {
  serial_struct s{};
  if (ioctl(fd, TIOCGSERIAL, &s) != 0) return std::nullopt;
  return s.flags;
}

bool IoctlSerialDriverFlags::Set(int fd, int flags) {
  serial_struct s{};
  // TIOCSSERIAL takes the whole structure, so the current settings are read first.
  if (ioctl(fd, TIOCGSERIAL, &s) != 0) return false;
  s.flags = flags;
  return ioctl(fd, TIOCSSERIAL, &s) == 0;
}
