#include "platform/posix/private_temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// True when `dir` is a directory, reached without following a link, owned by the effective
// user and closed to everyone else (its mode is set to 0700 when it is anything else).
bool MakeOwnFolderPrivate(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (ok && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string TempBaseFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp != '\0') ? std::string(tmp) : std::string("/tmp");
}

std::optional<std::string> MakePrivateTempFolder(const std::string& base) {
  std::string root = base.empty() ? TempBaseFolder() : base;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string prefix = root == "/" ? root : root + "/";

  const std::string fixed = prefix + "vt36-update-" + std::to_string(::geteuid());
  if (::mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) {
    if (MakeOwnFolderPrivate(fixed)) return fixed + "/";
  }

  // The fixed name is taken by something we cannot trust: a fresh folder of our own.
  std::string pattern = prefix + "vt36-update-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) return pattern + "/";
  return std::nullopt;
}
