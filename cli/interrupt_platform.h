// The few system calls the interrupt handling needs, one realisation per system (chosen by the
// build): interrupt_posix.cpp (signal handlers, so only async-signal-safe calls) and
// interrupt_win32.cpp (a console control handler, which runs on a thread of its own).
#pragma once

#include <cstdint>
#include <string>

namespace interrupt::platform {

// Milliseconds of a monotonic clock; never 0, which stands for "not yet".
std::int64_t NowMs();
// Writes the text to standard output (fd 1) or standard error (fd 2).
void Say(const char* text, int fd);
// Remembers what EndNow removes: this run's page image and its folder. Call before the
// handlers are installed.
void SetExitPaths(const std::string& pageImagePath, const std::string& runFolder);
// Removes the page image and the run folder, gives back the open port, and ends the process
// at once with the given status.
[[noreturn]] void EndNow(int status);
// Makes every Ctrl-C call `onPress`, and every request from the system to end the program
// (SIGTERM, SIGHUP; on Windows the console being closed, a log-off or a shutdown) call
// `onTerminate` with the signal's number.
void InstallHandlers(void (*onPress)(), void (*onTerminate)(int signal));

}  // namespace interrupt::platform
