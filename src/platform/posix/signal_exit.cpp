/*
 * Removes a run's leftovers from inside a signal handler, where only async-signal-safe calls are
 * allowed. SetPaths copies the paths into static storage beforehand; EndNow then only reads them
 * and makes system calls.
 */
#include "platform/posix/signal_exit.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "platform/posix/open_ports.h"

namespace exit_cleanup {
namespace {

// Plain arrays, because a handler must not allocate; an empty string means nothing to remove.
char g_pageImagePath[PATH_MAX] = {};
char g_runFolder[PATH_MAX] = {};

void Keep(char (&slot)[PATH_MAX], const std::string& path) {
  slot[0] = '\0';
  // The strict comparison leaves room for the terminating zero.
  if (path.size() < sizeof slot) std::memcpy(slot, path.c_str(), path.size() + 1);
}

}  // namespace

void SetPaths(const std::string& pageImagePath, const std::string& runFolder) {
  Keep(g_pageImagePath, pageImagePath);
  Keep(g_runFolder, runFolder);
}

void EndNow(int status) {
  open_ports::ReleaseAllForExit();
  if (g_pageImagePath[0] != '\0') unlink(g_pageImagePath);
  // rmdir takes only an empty folder, so the page image has to go first.
  if (g_runFolder[0] != '\0') rmdir(g_runFolder);
  // _exit skips exit handlers and destructors, which are not safe to run here.
  _exit(status);
}

}  // namespace exit_cleanup

void HandleSignal(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

std::int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The 1 added keeps the result above 0 and cancels out in differences: 2 s and 5,999,999 ns give
  // 2000 + 5 + 1 = 2006.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + 1;
}
