// The report's file on Linux: open(2) with O_APPEND, flock(2) for the lock, one write(2) per
// record, ftruncate(2) to cut back.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report_file.h"

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

class PosixReportFile : public ReportFile {
 public:
  PosixReportFile(int fd, bool created) : fd_(fd), created_(created) {}
  ~PosixReportFile() override { close(fd_); }

  bool Lock(std::string& error) override {
    // Waits until the other holder lets go; a signal can break the wait with EINTR, which is no
    // failure and starts it again.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      return false;
    }
    return true;
  }
  void Unlock() override { flock(fd_, LOCK_UN); }

  std::optional<std::uint64_t> Size(std::string& error) override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
      error = Reason(errno);
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
  }

  bool ReadAt(std::uint64_t offset, std::size_t length, std::string& out,
              std::string& error) override {
    out.assign(length, '\0');
    std::size_t got = 0;
    // pread may deliver less than asked, so the loop goes on from what it has; it leaves the file
    // offset alone.
    while (got < length) {
      const ssize_t n = pread(fd_, out.data() + got, length - got,
                              static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = Reason(errno);
        return false;
      }
      // The end of the file is no error: 100 bytes asked for where 40 are left gives true and 40
      // bytes in `out`.
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
  }

  bool Truncate(std::uint64_t size, std::string& error) override {
    while (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      return false;
    }
    return true;
  }

  // Call with the lock held: a failure cuts the file back to the size read first, which would also
  // take off a record another station had added since.
  bool Append(const std::string& data, std::string& error) override {
    const std::optional<std::uint64_t> before = Size(error);
    if (!before) return false;
    ssize_t n;
    do {
      // EINTR here means nothing was written, so the repeat cannot double the record.
      n = write(fd_, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    // The record counts only once it is flushed to the disk; a failed flush is cut back like a
    // failed write.
    if (n == static_cast<ssize_t>(data.size()) && fdatasync(fd_) == 0) return true;
    // A short write is as good as none: what went in is cut off again.
    error = Reason(n < 0 || n == static_cast<ssize_t>(data.size()) ? errno : ENOSPC);
    // A string of its own, so that a failing cut-back does not replace the reason of the write.
    std::string ignored;
    Truncate(*before, ignored);
    return false;
  }

  bool Created() const override { return created_; }

 private:
  int fd_;
  bool created_;
};

}  // namespace

std::unique_ptr<ReportFile> OpenReportFile(const std::string& path, std::string& error) {
  bool created = false;
  // Tried without O_CREAT first, so that a file already there is told from one made here.
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL lets only one station be the maker. One that loses the race gets EEXIST, opens the
    // other's file and reports created as false.
    fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  }
  if (fd < 0) {
    error = Reason(errno);
    return nullptr;
  }
  return std::make_unique<PosixReportFile>(fd, created);
}

void RemoveReportFile(const std::string& path) {
  unlink(path.c_str());
}
