// What a program leaves clean when a signal ends it at once (the console at a second Ctrl-C,
// either program at a signal it could not end the session for in time): the page image and this
// run's folder are removed, and the open port is given back without its exclusive flag. Also
// the two things every signal handler here needs: a handler installed the same way, and a
// clock it may read.
#pragma once

#include <cstdint>
#include <string>

namespace exit_cleanup {

// Remembers the paths; call before the handlers are installed. A path too long to keep is
// not removed.
void SetPaths(const std::string& pageImagePath, const std::string& runFolder);
// Async-signal-safe: does the clean-up, then ends the program with `status`.
[[noreturn]] void EndNow(int status);

}  // namespace exit_cleanup

// Installs `handler` (or SIG_DFL) for `signal`: no signals blocked while it runs, interrupted
// calls restarted.
void HandleSignal(int signal, void (*handler)(int));

// Async-signal-safe milliseconds of the monotonic clock; never 0, which stands for "not yet".
std::int64_t MonotonicMs();
