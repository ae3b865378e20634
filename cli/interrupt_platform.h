// The few system calls the Ctrl-C handling needs, one realisation per system (chosen by the
// build): interrupt_posix.cpp (a SIGINT handler, so only async-signal-safe calls) and
// interrupt_win32.cpp (a console control handler, which runs on a thread of its own).
#pragma once

#include <cstdint>

namespace interrupt::platform {

// Milliseconds of a monotonic clock; never 0, which stands for "not yet".
std::int64_t NowMs();
// Writes the text to standard output.
void Say(const char* text);
// Removes the file and ends the process at once with the given status.
[[noreturn]] void RemoveFileAndExit(const char* path, int status);
// Makes every Ctrl-C call `onPress`.
void InstallHandler(void (*onPress)());

}  // namespace interrupt::platform
