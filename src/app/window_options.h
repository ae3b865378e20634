// The window program's command line, the same on every system: the options in one table
// (name, value, help text, what it sets) and the program's port switch /C<n> (or -C<n>), which
// goes on to the start-up and keeps its rules there. Anything else is bad usage: a mistyped
// option must never open the window on firmware or a port nobody chose.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/usage_text.h"
#include "signature/minisign.h"

struct WindowOptions {
  bool help = false;
  bool version = false;
  std::optional<std::string> firmwareFolder;  // --firmware-folder DIR, ending in a separator
  std::optional<minisign::Sha256Digest> expectSha256;  // --expect-sha256 HEX
  std::vector<std::string> startupArgs;       // program name first, then the /C<n> switches
  std::string error;                          // not empty: bad usage, naming the argument
};

// One option of the window: "--name" alone, or "--name VALUE" / "--name=VALUE" when it takes
// a value (valueName not null). `alias` is another spelling of the same option, or null.
struct WindowOptionSpec {
  const char* name;
  const char* alias;
  const char* valueName;
  const char* help;  // lines separated by \n
  void (*apply)(WindowOptions& options, const std::string& value);
};

// The table of the window's options, in the order the usage lists them.
const std::vector<WindowOptionSpec>& WindowOptionTable();

// Reads the arguments (program name first). Toolkit options (Qt's -platform, ...) must have
// been taken out before.
WindowOptions ParseWindowOptions(const std::vector<std::string>& args);

// The usage text: the synopsis, each option, the variable VT36_TRACE, the exit statuses; laid
// out in columns for a terminal, or to be read in a message box.
std::string WindowUsage(const std::string& programName,
                        UsageLayout layout = UsageLayout::kColumns);

// What a window shows for bad usage: the error, then the usage.
std::string WindowUsageError(const std::string& programName, const std::string& error,
                             UsageLayout layout = UsageLayout::kColumns);
