/*
 * Finds the program's folder and trace file, and gives each run a temporary folder of its own. The
 * first TempFolder call clears folders left by earlier runs, creates a new one and holds it open;
 * later calls return the same path. That open handle is how runs recognise each other: the
 * clean-up skips a folder it cannot open for deletion. RemoveRunFolderNow, also called by the
 * destructor, lets go of the handle and deletes the folder.
 */
#include "platform/win32/win32_startup_environment.h"

#include <vector>

#include "platform/program_folder.h"
#include "config/program_names.h"
#include "platform/win32/windows_api.h"

namespace {

constexpr DWORD kPathBuffer = 260;
constexpr int kRunFolderAttempts = 100;
constexpr char kRunFolderPrefix[] = "vt36-update-";

// "vt36-update-<digits>-<digits>", the names MakeRunFolder gives.
bool IsRunFolderName(const std::string& name) {
  const std::string prefix = kRunFolderPrefix;
  if (name.rfind(prefix, 0) != 0) return false;
  int dashes = 0;
  bool digitSeen = false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] == '-') {
      // Digits must stand on both sides of a single dash: "vt36-update-1234-56" passes, while
      // "vt36-update--56" and "vt36-update-1-2-3" do not.
      if (!digitSeen || ++dashes > 1) return false;
      digitSeen = false;
    } else if (name[i] >= '0' && name[i] <= '9') {
      digitSeen = true;
    } else {
      return false;
    }
  }
  return dashes == 1 && digitSeen;
}

}  // namespace

std::string UserTempFolder() {
  char temp[kPathBuffer] = {};
  GetTempPathA(kPathBuffer, temp);
  std::vector<char> longPath(kPathBuffer, '\0');
  DWORD n = GetLongPathNameA(temp, longPath.data(), kPathBuffer);
  // On success n is the length without the terminator and so stays below the buffer size; a larger
  // n is the size needed.
  if (n >= kPathBuffer) {
    // Too long for the usual buffer: the call said how much it needs, so ask again.
    longPath.assign(n + 1, '\0');
    n = GetLongPathNameA(temp, longPath.data(), n + 1);
    if (n >= longPath.size()) n = 0;
  }
  if (n == 0) return "C:\\";
  std::string folder(longPath.data(), n);
  // Callers append names directly to the folder, so it has to end in a separator.
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

std::string MakeRunFolder(const std::string& base) {
  const std::string stem = base + kRunFolderPrefix + std::to_string(GetCurrentProcessId()) + "-";
  const DWORD seed = GetTickCount();
  for (int i = 0; i < kRunFolderAttempts; ++i) {
    // With process 1234 and a tick count of 5678901 the first name ends in "1234-78901" and the
    // next in "1234-78902"; after 99999 the number wraps to 0.
    const std::string folder = stem + std::to_string((seed + static_cast<DWORD>(i)) % 100000u);
    // Fails when anything (a folder, a file, a junction) already has the name: the folder we
    // get is always one this call created.
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder + "\\";
    // Only a taken name is worth another number. Any other error, such as a missing base folder,
    // would come back on each attempt.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

void RemoveRunFolder(const std::string& folder) {
  if (folder.empty()) return;
  DeleteFileA((folder + kPageImageName).c_str());
  // RemoveDirectory deletes only an empty folder, so one that holds anything besides the page
  // image stays.
  RemoveDirectoryA(folder.c_str());
}

void RemoveLeftoverRunFolders(const std::string& base) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((base + kRunFolderPrefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const DWORD attributes = found.dwFileAttributes;
    // A matching name is not enough: plain files and reparse points such as junctions are skipped,
    // so the deletion does not follow a link elsewhere.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !IsRunFolderName(found.cFileName)) {
      continue;
    }
    // A live run holds its folder without sharing deletion: asking for the right to delete
    // it fails, and the folder and its page image (closed between its making and the
    // transfer) are left as they are.
    const std::string folder = base + found.cFileName + "\\";
    HANDLE probe = CreateFileA(
        folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) continue;
    // The probe is closed first, since an open handle would keep the removed folder in place until
    // it closes.
    CloseHandle(probe);
    RemoveRunFolder(folder);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

Win32StartupEnvironment::~Win32StartupEnvironment() {
  RemoveRunFolderNow();
}

void Win32StartupEnvironment::RemoveRunFolderNow() {
  // The handle must go before the folder, because it does not share deletion and RemoveDirectory
  // would fail. Clearing both members lets the destructor call this again without effect.
  if (runFolderHandle_ != nullptr) CloseHandle(static_cast<HANDLE>(runFolderHandle_));
  runFolderHandle_ = nullptr;
  RemoveRunFolder(runFolder_);
  runFolder_.clear();
}

std::string Win32StartupEnvironment::ProgramFolder() {
  return ProgramFolderFromCommandLine(GetCommandLineA());
}

std::string Win32StartupEnvironment::TraceFile() {
  const DWORD needed = GetEnvironmentVariableA(kTraceEnvironmentVariable, nullptr, 0);
  if (needed == 0) return std::string();
  std::string path(needed, '\0');
  const DWORD n = GetEnvironmentVariableA(kTraceEnvironmentVariable, path.data(), needed);
  // A successful read returns the length without the terminator, below needed. If the variable
  // grew in between, n is larger and the path becomes empty.
  path.resize(n < needed ? n : 0);
  return path;
}

std::string Win32StartupEnvironment::TempFolder() {
  // A failed attempt leaves runFolder_ empty, so the next call tries again.
  if (runFolder_.empty()) {
    const std::string base = UserTempFolder();
    RemoveLeftoverRunFolders(base);
    runFolder_ = MakeRunFolder(base);
    if (!runFolder_.empty()) {
      HANDLE held =
          CreateFileA(runFolder_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (held != INVALID_HANDLE_VALUE) runFolderHandle_ = held;
    }
  }
  return runFolder_;
}
