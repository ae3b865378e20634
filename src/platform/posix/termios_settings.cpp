/*
 * Translates a device control block into termios flags. FromDcb starts from MakeRaw's known state
 * and then adds what the block asks for, so flow control or parity left by an earlier user of the
 * port does not survive. Only the speed may stay unset, when the rate has no constant.
 */
#include "platform/posix/termios_settings.h"

namespace termios_settings {

// Parity is generated but not checked (INPCK off), so a byte with a parity error is
// delivered unchanged instead of as a zero byte.
void MakeRaw(termios& t) {
  cfmakeraw(&t);
  // cfmakeraw leaves some of these input flags alone, so they are cleared here by name.
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  // CLOCAL ignores the carrier line, so a cable without it still works; CREAD turns the receiver
  // on.
  t.c_cflag |= CLOCAL | CREAD;
  // With both at 0, a read that returns 0 means no data yet, not the end of the file.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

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

bool FromDcb(const Dcb& dcb, termios& t) {
  MakeRaw(t);
  // CSIZE must be cleared before a size is added: cfmakeraw has set CS8, whose bits include those
  // of CS7, so adding CS7 alone would still mean 8 bits.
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
      // CMSPAR fixes the parity bit instead of computing it; PARODD then selects 1 (mark), and its
      // absence 0 (space).
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case comm::kSpaceParity:
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      return false;
  }
  if (dcb.StopBits == comm::kTwoStopBits) t.c_cflag |= CSTOPB;
  // MakeRaw has cleared the flow control flags, so they need setting but never clearing here.
  if (dcb.fOutxCtsFlow) t.c_cflag |= CRTSCTS;
  if (dcb.fOutX) t.c_iflag |= IXON;
  if (dcb.fInX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  // One speed both ways: a separate input speed left behind by an earlier rate (CIBAUD) would
  // otherwise outlive the change.
  t.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
  const speed_t speed = StandardSpeed(dcb.BaudRate);
  // B0 would mean "hang up" to the driver, so it is not set. A rate such as 14400 still returns
  // true, and the caller cannot tell from the result that no speed was set.
  if (speed != B0) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  return true;
}

}  // namespace termios_settings
