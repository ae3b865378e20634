// Where the platform keeps the folders a run needs. Linux: the executable's folder and a
// private folder under $TMPDIR; Windows: the command line's program path and the long temp path.
#pragma once

#include <string>

class StartupEnvironment {
 public:
  virtual ~StartupEnvironment() = default;
  // Folder of the program file, ending in a separator; empty when it cannot be known (the
  // firmware files are then looked for in the current directory).
  virtual std::string ProgramFolder() = 0;
  // The user's temporary folder for the page image, ending in a separator; empty when none
  // could be had.
  virtual std::string TempFolder() = 0;
  // The file a wire trace is to be written to (VT36_TRACE), or empty for none.
  virtual std::string TraceFile() { return std::string(); }
};
