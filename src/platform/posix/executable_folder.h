// The folder of the running program file, from /proc/self/exe.
#pragma once

#include <string>

// The folder ending in "/", or empty when the link cannot be read.
std::string ExecutableFolder();
