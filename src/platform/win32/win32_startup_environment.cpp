#include "platform/win32/win32_startup_environment.h"

#include "platform/win32/windows_api.h"

#include <vector>

#include "app/program_folder.h"

namespace {

constexpr DWORD kPathBuffer = 260;
constexpr int kRunFolderAttempts = 100;

}  // namespace

std::string UserTempFolder() {
  char temp[kPathBuffer] = {};
  GetTempPathA(kPathBuffer, temp);
  std::vector<char> longPath(kPathBuffer, '\0');
  DWORD n = GetLongPathNameA(temp, longPath.data(), kPathBuffer);
  if (n >= kPathBuffer) {
    // Too long for the usual buffer: the call said how much it needs, so ask again.
    longPath.assign(n + 1, '\0');
    n = GetLongPathNameA(temp, longPath.data(), n + 1);
    if (n >= longPath.size()) n = 0;
  }
  if (n == 0) return "C:\\";
  std::string folder(longPath.data(), n);
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

std::string MakeRunFolder(const std::string& base) {
  const std::string stem = base + "vt36-update-" + std::to_string(GetCurrentProcessId()) + "-";
  const DWORD seed = GetTickCount();
  for (int i = 0; i < kRunFolderAttempts; ++i) {
    const std::string folder = stem + std::to_string((seed + static_cast<DWORD>(i)) % 100000u);
    // Fails when anything (a folder, a file, a junction) already has the name: the folder we
    // get is always one this call created.
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder + "\\";
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

void RemoveRunFolder(const std::string& folder) {
  if (folder.empty()) return;
  DeleteFileA((folder + "Hex.tmp").c_str());
  RemoveDirectoryA(folder.c_str());
}

Win32StartupEnvironment::~Win32StartupEnvironment() { RemoveRunFolder(runFolder_); }

std::string Win32StartupEnvironment::ProgramFolder() {
  return ProgramFolderFromCommandLine(GetCommandLineA());
}

std::string Win32StartupEnvironment::TempFolder() {
  if (runFolder_.empty()) runFolder_ = MakeRunFolder(UserTempFolder());
  return runFolder_;
}
