// What the console leaves clean when a signal ends it at once: the page image and this run's
// folder are removed, and the open port is given back without its exclusive flag.
#pragma once

#include <string>

namespace exit_cleanup {

// Remembers the paths; call once before the handlers are installed.
void SetPaths(const std::string& pageImagePath, const std::string& runFolder);
// Async-signal-safe: does the clean-up, then ends the program with `status`.
[[noreturn]] void EndNow(int status);

}  // namespace exit_cleanup
