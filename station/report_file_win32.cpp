// The report's file on Windows: CreateFileA shared for reading and writing, LockFileEx on one
// byte far beyond any report's end for the lock (a lock there keeps no reader out), one
// WriteFile at the end per record, SetEndOfFile to cut back.
#include <windows.h>

#include "platform/win32/system_message.h"
#include "report_file.h"

namespace {

// The reads, writes and SetEndOfFile below work at the handle's file pointer, so each operation
// sets it here first.
bool SeekTo(HANDLE file, std::uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

class Win32ReportFile : public ReportFile {
 public:
  Win32ReportFile(HANDLE file, bool created) : file_(file), created_(created) {}
  ~Win32ReportFile() override { CloseHandle(file_); }

  bool Lock(std::string& error) override {
    // Carries only the offset of the locked byte. Without LOCKFILE_FAIL_IMMEDIATELY the call waits
    // until the other holder lets go.
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) return true;
    error = SystemMessage(GetLastError());
    return false;
  }
  void Unlock() override {
    // Must name the same byte and length as Lock, or the lock stays held.
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    UnlockFileEx(file_, 0, 1, 0, &at);
  }

  std::optional<std::uint64_t> Size(std::string& error) override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_, &size)) {
      error = SystemMessage(GetLastError());
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  bool ReadAt(std::uint64_t offset, std::size_t length, std::string& out,
              std::string& error) override {
    out.assign(length, '\0');
    if (!SeekTo(file_, offset)) {
      error = SystemMessage(GetLastError());
      return false;
    }
    std::size_t got = 0;
    while (got < length) {
      DWORD n = 0;
      if (!ReadFile(file_, out.data() + got, static_cast<DWORD>(length - got), &n, nullptr)) {
        error = SystemMessage(GetLastError());
        return false;
      }
      // Success with no bytes is the end of the file; `out` is then cut to what came.
      if (n == 0) break;
      got += n;
    }
    out.resize(got);
    return true;
  }

  bool Truncate(std::uint64_t size, std::string& error) override {
    // SetEndOfFile cuts at the file pointer, so the order of the two calls matters.
    if (SeekTo(file_, size) && SetEndOfFile(file_)) return true;
    error = SystemMessage(GetLastError());
    return false;
  }

  // Call with the lock held: the write goes to the size read first, and without the lock two
  // stations could take the same offset and one overwrite the other's record.
  bool Append(const std::string& data, std::string& error) override {
    const std::optional<std::uint64_t> before = Size(error);
    if (!before) return false;
    DWORD written = 0;
    // The chain stops at the first step that fails, so a record counts only when it was written
    // whole and flushed.
    const bool ok = SeekTo(file_, *before) &&
                    WriteFile(file_, data.data(), static_cast<DWORD>(data.size()), &written,
                              nullptr) &&
                    static_cast<std::size_t>(written) == data.size() && FlushFileBuffers(file_);
    if (ok) return true;
    // Taken before the cut-back, whose own calls can replace it. Where the code says success, as a
    // short write can leave it, the disk is named as full.
    const DWORD code = GetLastError();
    error = SystemMessage(code == ERROR_SUCCESS ? ERROR_DISK_FULL : code);
    std::string ignored;
    Truncate(*before, ignored);
    return false;
  }

  bool Created() const override { return created_; }

 private:
  HANDLE file_;
  bool created_;
};

}  // namespace

std::unique_ptr<ReportFile> OpenReportFile(const std::string& path, std::string& error) {
  // Sharing for reading and writing lets other stations open the file too. On success the call
  // leaves ERROR_ALREADY_EXISTS or zero as the last error, so no other system call may come before
  // that is read.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError());
    return nullptr;
  }
  // OPEN_ALWAYS says whether the file was there already.
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  return std::make_unique<Win32ReportFile>(file, created);
}

// Close the ReportFile first: it is opened without FILE_SHARE_DELETE, so Windows refuses to delete
// the file while such a handle is open.
void RemoveReportFile(const std::string& path) {
  DeleteFileA(path.c_str());
}
