// Interrupts on Linux: SIGINT, SIGTERM and SIGHUP. Everything here is async-signal-safe.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "exit_cleanup.h"
#include "interrupt_platform.h"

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

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + 1;
}

void Say(const char* text, int fd) {
  const std::size_t length = std::strlen(text);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, text + done, length - done);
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
  g_onPress = onPress;
  g_onTerminate = onTerminate;
  Handle(SIGINT, OnSigint);
  Handle(SIGTERM, OnTerminate);
  Handle(SIGHUP, OnTerminate);
}

}  // namespace interrupt::platform
