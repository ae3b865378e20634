// The serial ports this process has open, kept where an exit path that skips the normal close
// (a signal handler that ends the program at once) can still give each port back clean.
#pragma once

namespace open_ports {

void Remember(int fd);
void Forget(int fd);
// Async-signal-safe: takes the exclusive flag (TIOCEXCL) off every remembered port and closes
// it. The flag outlives the process on a terminal that stays open elsewhere (a pseudo-terminal
// whose other side is held), and would refuse the user's next try.
void ReleaseAllForExit();

}  // namespace open_ports
