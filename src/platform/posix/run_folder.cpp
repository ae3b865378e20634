#include "platform/posix/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr char kRunPrefix[] = "run-";

// Removes the plain entries of an open folder (files and links; nothing is followed), then
// the folder itself from its parent. The run folders hold nothing else.
void RemoveFolderContents(int dirFd) {
  const int scanFd = ::dup(dirFd);
  if (scanFd < 0) return;
  DIR* dir = ::fdopendir(scanFd);
  if (dir == nullptr) {
    ::close(scanFd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) ::unlinkat(dirFd, name.c_str(), 0);
}

// Opens a folder without following a link; only a real folder of this user will do.
int OpenOwnFolder(int parentFd, const char* name) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int RunFolder::RemoveDeadRuns(const std::string& privateFolder) {
  const int parentFd = ::open(privateFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return 0;
  std::vector<std::string> candidates;
  if (const int scanFd = ::dup(parentFd); scanFd >= 0) {
    if (DIR* dir = ::fdopendir(scanFd)) {
      while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kRunPrefix, sizeof kRunPrefix - 1) == 0) {
          candidates.emplace_back(entry->d_name);
        }
      }
      ::closedir(dir);
    } else {
      ::close(scanFd);
    }
  }
  int removed = 0;
  for (const std::string& name : candidates) {
    const int fd = OpenOwnFolder(parentFd, name.c_str());
    if (fd < 0) continue;
    // A live run holds this lock from before its folder got its name until it is gone; a
    // free lock is proof that the owner died. The lock is kept until the folder is gone, so
    // no two runs clean the same folder.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      RemoveFolderContents(fd);
      if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
    }
    ::close(fd);
  }
  ::close(parentFd);
  return removed;
}

std::unique_ptr<RunFolder> RunFolder::Create(const std::string& privateFolder) {
  if (privateFolder.empty() || privateFolder.back() != '/') return nullptr;
  RemoveDeadRuns(privateFolder);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = privateFolder + kRunPrefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
    const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Another run may have taken the new folder for a dead one in the moment before the lock:
    // then it is gone (no links left) and a new one is made.
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      return std::unique_ptr<RunFolder>(new RunFolder(pattern + "/", fd));
    }
    ::close(fd);
  }
  return nullptr;
}

RunFolder::~RunFolder() {
  RemoveFolderContents(lockFd_);
  std::string folder = path_;
  folder.pop_back();
  ::rmdir(folder.c_str());
  ::close(lockFd_);
}
