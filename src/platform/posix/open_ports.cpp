/*
 * Keeps the descriptors of open ports in a fixed table of lock-free atomics, where -1 marks a free
 * slot, so the exit path can walk it inside a signal handler without a lock or an allocation.
 */
#include "platform/posix/open_ports.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace open_ports {
namespace {

constexpr int kSlots = 8;  // the program opens one port at a time
std::atomic<int> g_fds[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void Remember(int fd) {
  for (std::atomic<int>& slot : g_fds) {
    int expected = -1;
    if (slot.compare_exchange_strong(expected, fd)) return;
  }
}

void Forget(int fd) {
  for (std::atomic<int>& slot : g_fds) {
    int expected = fd;
    if (slot.compare_exchange_strong(expected, -1)) return;
  }
}

void ReleaseAllForExit() {
  for (std::atomic<int>& slot : g_fds) {
    // Emptying the slot before closing means a second call finds -1 here and does not close the
    // descriptor twice.
    const int fd = slot.exchange(-1);
    if (fd < 0) continue;
    (void)ioctl(fd, TIOCNXCL);
    (void)close(fd);
  }
}

}  // namespace open_ports
