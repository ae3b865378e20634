// Files as the update dialog uses them: exclusive opening, plain reads and writes, the
// last-write time, existence and removal. Realised over POSIX (platform/posix) or Win32.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

class File {
 public:
  virtual ~File() = default;
  // Number of bytes read (0 at the end), or -1 on a read error.
  virtual std::int64_t Read(void* buffer, std::uint32_t count) = 0;
  // True when all bytes were written.
  virtual bool Write(const void* buffer, std::uint32_t count) = 0;
  virtual bool Seek(std::uint64_t offset) = 0;
  virtual std::optional<std::uint64_t> GetLength() = 0;
  virtual std::optional<std::time_t> GetLastWriteTime() = 0;
  // Flushes and closes; false when written data could not be committed.
  virtual bool Close() = 0;
};

enum class FileMode {
  kReadExclusive,             // open an existing file for reading; nobody else may hold it
  kReadWriteExclusive,        // open an existing file for reading and writing, exclusively
  // Create a new file for reading and writing, exclusively. Fails when anything exists at the
  // path already, so the file is always one this program made itself (never a link).
  kCreateReadWriteExclusive,
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // nullptr when the file cannot be opened in that mode, or is not a regular file (a FIFO, a
  // terminal or another device is refused at once, never waited for).
  virtual std::unique_ptr<File> Open(const std::string& path, FileMode mode) = 0;
  // True when the status of a file at path can be read.
  virtual bool Exists(const std::string& path) = 0;
  virtual bool Remove(const std::string& path) = 0;
};
