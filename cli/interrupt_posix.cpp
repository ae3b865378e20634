// Interrupts on Linux: SIGINT, SIGTERM and SIGHUP. Everything here is async-signal-safe.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "interrupt_platform.h"
#include "platform/posix/signal_exit.h"

namespace interrupt::platform {
namespace {

void (*g_onPress)() = nullptr;
void (*g_onTerminate)(int) = nullptr;

void OnSigint(int) {
  if (g_onPress != nullptr) g_onPress();
}

void OnTerminate(int signal) {
  if (g_onTerminate != nullptr) g_onTerminate(signal);
}

}  // namespace

std::int64_t NowMs() {
  return MonotonicMs();
}

void Say(const char* text, int fd) {
  const std::size_t length = std::strlen(text);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, text + done, length - done);
    // write may take only part of the text, so the loop goes on from `done`. An error or a zero
    // gives up the rest, so an output that fails cannot hold the handler here.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void SetExitPaths(const std::string& pageImagePath, const std::string& runFolder) {
  exit_cleanup::SetPaths(pageImagePath, runFolder);
}

void EndNow(int status) {
  exit_cleanup::EndNow(status);
}

void InstallHandlers(void (*onPress)(), void (*onTerminate)(int)) {
  // The callbacks are stored before the signals are routed here; in the other order, a signal
  // arriving in between would be swallowed by the null check.
  g_onPress = onPress;
  g_onTerminate = onTerminate;
  HandleSignal(SIGINT, OnSigint);
  HandleSignal(SIGTERM, OnTerminate);
  HandleSignal(SIGHUP, OnTerminate);
}

}  // namespace interrupt::platform
