// The program folder from the whole command line as Windows gives it (the program path comes
// first, quoted or not). Linux learns the folder from the running executable instead.
#pragma once

#include <string>
#include <string_view>

// The program path: for a line that starts with a double quote, the text after it up to the
// next double quote (leading white space removed; empty without a second quote); otherwise
// the text before the first blank, or the whole line.
std::string ProgramPathFromCommandLine(std::string_view commandLine);

// The program path up to and including its last backslash; empty when it has none.
std::string ProgramFolderFromCommandLine(std::string_view commandLine);
