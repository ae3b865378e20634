// The serial driver's own flags (struct serial_struct's flags, TIOCGSERIAL/TIOCSSERIAL), of
// which the program uses one: ASYNC_LOW_LATENCY, which asks the driver to hand each received
// byte on at once. USB adapters otherwise hold received bytes for their latency timer (16 ms
// by default on FTDI chips; ftdi_sio drops to 1 ms with the flag), and every page of the
// transfer waits for a one-byte answer. A user may set it on a port they may open.
#pragma once

#include <optional>

class SerialDriverFlags {
 public:
  virtual ~SerialDriverFlags() = default;
  // The driver's flags; nullopt when the driver has none to give (a pseudo-terminal, most
  // USB modems).
  virtual std::optional<int> Get(int fd) = 0;
  // Sets the flags and leaves the rest of the driver's serial settings as they are. False when
  // the driver refuses.
  virtual bool Set(int fd, int flags) = 0;

  static const int kLowLatency;
};

// Over the ioctls.
class IoctlSerialDriverFlags : public SerialDriverFlags {
 public:
  std::optional<int> Get(int fd) override;
  bool Set(int fd, int flags) override;
};
