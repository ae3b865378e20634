// Ctrl-C on Linux: SIGINT. Everything here is async-signal-safe.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "interrupt_platform.h"

namespace interrupt::platform {
namespace {

void (*g_onPress)() = nullptr;

void OnSigint(int) {
  if (g_onPress != nullptr) g_onPress();
}

}  // namespace

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + 1;
}

void Say(const char* text) {
  const std::size_t length = std::strlen(text);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(STDOUT_FILENO, text + done, length - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void RemoveFileAndExit(const char* path, int status) {
  if (path[0] != '\0') unlink(path);
  _exit(status);
}

void InstallHandler(void (*onPress)()) {
  g_onPress = onPress;
  struct sigaction action {};
  action.sa_handler = OnSigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace interrupt::platform
