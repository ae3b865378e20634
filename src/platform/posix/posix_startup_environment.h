// The start-up's folders on Linux: the folder of the running executable, and this run's own
// folder inside the user's private temporary folder under $TMPDIR (or /tmp).
#pragma once

#include <memory>

#include "platform/posix/run_folder.h"
#include "platform/startup_environment.h"

class PosixStartupEnvironment : public StartupEnvironment {
 public:
  std::string ProgramFolder() override;
  // Made at the first call and removed with this object, so it lives as long as the run.
  std::string TempFolder() override;
  std::string TraceFile() override;

  const RunFolder* runFolder() const { return runFolder_.get(); }

 private:
  std::unique_ptr<RunFolder> runFolder_;
};
