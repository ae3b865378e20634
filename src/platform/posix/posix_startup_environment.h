// The start-up's folders on Linux: the folder of the running executable, and the user's
// private temporary folder under $TMPDIR (or /tmp).
#pragma once

#include "app/startup.h"

class PosixStartupEnvironment : public StartupEnvironment {
 public:
  std::string ProgramFolder() override;
  std::string TempFolder() override;
  std::string TraceFile() override;
};
