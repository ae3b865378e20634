/*
 * Answers the start-up's questions about its folders and trace file. The temporary folder is made
 * on first request and kept in runFolder_, so later calls return the same path.
 */
#include "platform/posix/posix_startup_environment.h"

#include <cstdlib>

#include "config/program_names.h"
#include "platform/posix/executable_folder.h"
#include "platform/posix/private_temp_dir.h"

std::string PosixStartupEnvironment::ProgramFolder() {
  return ExecutableFolder();
}

std::string PosixStartupEnvironment::TempFolder() {
  if (!runFolder_) {
    const std::optional<std::string> privateFolder = MakePrivateTempFolder();
    if (!privateFolder) return std::string();
    runFolder_ = RunFolder::Create(*privateFolder);
  }
  // After a failed creation runFolder_ stays null, so the next call tries again.
  return runFolder_ ? runFolder_->path() : std::string();
}

std::string PosixStartupEnvironment::TraceFile() {
  const char* path = std::getenv(kTraceEnvironmentVariable);
  return path ? std::string(path) : std::string();
}
