#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { Close(); }

  std::int64_t Read(void* buffer, std::uint32_t count) override {
    auto* p = static_cast<char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
      const ssize_t n = ::read(fd_, p + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      done += static_cast<std::uint32_t>(n);
    }
    return done;
  }

  bool Write(const void* buffer, std::uint32_t count) override {
    const auto* p = static_cast<const char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
      const ssize_t n = ::write(fd_, p + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<std::uint32_t>(n);
    }
    return true;
  }

  bool Seek(std::uint64_t offset) override {
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
  }

  std::optional<std::uint64_t> GetLength() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::optional<std::time_t> GetLastWriteTime() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return st.st_mtime;
  }

  bool Close() override {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);  // also releases the lock
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// The lock that keeps the file to this program while it is open. A firmware file is read in a
// few milliseconds, and the sessions of a station read the same files at the same moment: a
// reader waits that long for another holder to be done before it gives up; a file another
// program keeps open is still refused, a second later.
bool Lock(int fd, FileMode mode) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (mode != FileMode::kReadExclusive || errno != EWOULDBLOCK) return false;
  constexpr int kTries = 100;
  constexpr timespec kStep{0, 10 * 1000 * 1000};  // 10 ms
  for (int i = 0; i < kTries; ++i) {
    ::nanosleep(&kStep, nullptr);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
  }
  return false;
}

}  // namespace

std::unique_ptr<File> PosixFileSystem::Open(const std::string& path, FileMode mode) {
  // O_NONBLOCK: a FIFO, a terminal or another device must not hold the open; anything that is
  // not a regular file is refused right after it, and the flag is then taken off again.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case FileMode::kReadExclusive:
      flags |= O_RDONLY;
      break;
    case FileMode::kReadWriteExclusive:
      flags |= O_RDWR | O_NOFOLLOW;
      break;
    case FileMode::kCreateReadWriteExclusive:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  // A path with a NUL in it names no file: the system would stop reading it at the NUL and
  // open another one.
  if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  const int fdFlags = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
  if (fdFlags < 0 || ::fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) != 0 || !Lock(fd, mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd);
}

bool PosixFileSystem::Exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::Remove(const std::string& path) {
  return path.find('\0') == std::string::npos && ::unlink(path.c_str()) == 0;
}
