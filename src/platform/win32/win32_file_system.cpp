#include "platform/win32/win32_file_system.h"

#include <set>

#include "platform/win32/windows_api.h"

namespace {

// The files open now, for an exit that skips their owners' normal close.
std::set<HANDLE>& OpenHandles() {
  static std::set<HANDLE> handles;
  return handles;
}

constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000ull;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ull;

class Win32File : public File {
 public:
  explicit Win32File(HANDLE h) : h_(h) { OpenHandles().insert(h_); }
  ~Win32File() override { Close(); }

  std::int64_t Read(void* buffer, std::uint32_t count) override {
    auto* p = static_cast<char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
      DWORD n = 0;
      if (!::ReadFile(h_, p + done, count - done, &n, nullptr)) return -1;
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  bool Write(const void* buffer, std::uint32_t count) override {
    const auto* p = static_cast<const char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
      DWORD n = 0;
      if (!::WriteFile(h_, p + done, count - done, &n, nullptr) || n == 0) return false;
      done += n;
    }
    return true;
  }

  bool Seek(std::uint64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    LARGE_INTEGER at;
    return SetFilePointerEx(h_, to, &at, FILE_BEGIN) &&
           static_cast<std::uint64_t>(at.QuadPart) == offset;
  }

  std::optional<std::uint64_t> GetLength() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h_, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::optional<std::time_t> GetLastWriteTime() override {
    FILETIME written;
    if (!GetFileTime(h_, nullptr, nullptr, &written)) return std::nullopt;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return FileTimeToUnixTime(ticks);
  }

  bool Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return true;
    // Closed already when the program is ending at once (see CloseAllFilesForExit).
    if (OpenHandles().erase(h_) == 0) {
      h_ = INVALID_HANDLE_VALUE;
      return true;
    }
    const BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE h_;
};

}  // namespace

std::time_t FileTimeToUnixTime(std::uint64_t fileTime) {
  const std::uint64_t seconds = fileTime / kFileTimeTicksPerSecond;
  return static_cast<std::time_t>(static_cast<std::int64_t>(seconds) -
                                  static_cast<std::int64_t>(kSecondsFrom1601To1970));
}

namespace {

// A name with a NUL in it would be cut short by the system: it names no file.
bool Usable(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

std::unique_ptr<File> Win32FileSystem::Open(const std::string& path, FileMode mode) {
  if (!Usable(path)) return nullptr;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case FileMode::kReadExclusive:
      break;
    case FileMode::kReadWriteExclusive:
      access |= GENERIC_WRITE;
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case FileMode::kCreateReadWriteExclusive:
      // Always a new file: whatever is at the path already (a file left behind, one another
      // program holds, a link) makes the open fail and stays untouched.
      access |= GENERIC_WRITE;
      disposition = CREATE_NEW;
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
  }
  HANDLE h = CreateFileA(path.c_str(), access, 0, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;

  BY_HANDLE_FILE_INFORMATION info;
  const bool plainFile =
      GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  // A device, a pipe or a folder where a file belongs is refused.
  if (!plainFile) {
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<Win32File>(h);
}

bool Win32FileSystem::Exists(const std::string& path) {
  return Usable(path) && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32FileSystem::Remove(const std::string& path) {
  return Usable(path) && DeleteFileA(path.c_str()) != 0;
}

void CloseAllFilesForExit() {
  for (HANDLE h : OpenHandles()) CloseHandle(h);
  OpenHandles().clear();
}
