// The window program's start-up: options, the shared start-up routine, the services, the
// update dialog in its Qt window.
#pragma once

#include <string>
#include <vector>

// The whole program: returns the process exit status.
int RunBriskUpdate(int argc, char** argv);

// Everything after the toolkit has started and taken its own options (-platform, ...): the
// program's arguments (program name first) are read with the window's option table; bad usage
// is shown in a box and ends with status 2.
int RunWindow(const std::vector<std::string>& args);
