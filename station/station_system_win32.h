// Parts of station mode's Windows realisation that the tests reach directly.
#pragma once

#include <string>
#include <vector>

// The command line that gives a program exactly `args` (the program first) as its arguments,
// by the rules the C runtime and CommandLineToArgvW read it with: blanks, quotes and the
// backslashes before them survive. No shell is involved.
std::wstring StationCommandLine(const std::vector<std::wstring>& args);
