#include "platform/posix/posix_startup_environment.h"

#include <cstdlib>

#include "app/wire_trace_file.h"
#include "platform/posix/executable_folder.h"
#include "platform/posix/private_temp_dir.h"

std::string PosixStartupEnvironment::ProgramFolder() {
  return ExecutableFolder();
}

std::string PosixStartupEnvironment::TempFolder() {
  return MakePrivateTempFolder().value_or(std::string());
}

std::string PosixStartupEnvironment::TraceFile() {
  const char* path = std::getenv(kTraceEnvironmentVariable);
  return path ? std::string(path) : std::string();
}
