/*
 * Collects the firmware public keys from a folder, together with notes on what was passed over and
 * whether a signature is required. Read opens the folder once and checks owner and mode on that
 * descriptor, then lists the names and opens each key relative to it. A folder that fails the
 * check yields no keys, while a key that fails costs only itself and a note. The signature setting
 * is looked up before the folder check, so it counts even when the keys are ignored.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/posix/posix_firmware_key_folder.h"

namespace {

constexpr char kRequireSignature[] = "require-signature";

// Only root may own what the program trusts, and nobody else may write it: a technician runs
// the program as an ordinary user, and a key that user could change would let them trust any
// firmware.
std::string WritableByOthers(const struct stat& st) {
  if (st.st_uid != 0) {
    return "it belongs to user " + std::to_string(st.st_uid) + ", not to root";
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    // Each octal digit is cut out by shifting: mode 0664 gives 6, 6 and 4, shown as "664".
    return "users other than its owner may write it (mode " +
           std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
           std::to_string(st.st_mode & 7) + ")";
  }
  return "";
}

// Closes its descriptor at the end of the scope, which covers every early return and continue in
// Read. It must not be copied, since both copies would close the same number.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string PosixFirmwareKeys::Folder() { return "/etc/brisk-update/keys"; }

KeyFolderContents PosixFirmwareKeys::Read(const std::string& folder) {
  KeyFolderContents contents;
  const Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)};
  if (dir.fd < 0) {
    // Saved first, because building the note may change errno.
    const int error = errno;
    if (error == ENOENT) return contents;
    contents.notes.push_back("The firmware key folder " + folder + " is ignored: " +
                             std::strerror(error) + ".");
    if (error == EACCES) {
      // A folder this user may not list may still be searched: the setting is then seen. One
      // that cannot be searched either may hold it; it counts as there.
      struct stat setting {};
      const std::string path = folder + "/" + kRequireSignature;
      if (::fstatat(AT_FDCWD, path.c_str(), &setting, AT_SYMLINK_NOFOLLOW) == 0) {
        contents.requireSignature = true;
      } else if (errno != ENOENT) {
        contents.requireSignature = true;
        contents.notes.push_back("Whether " + path + " is there cannot be seen (" +
                                 std::strerror(errno) +
                                 "): firmware must be signed, as if it were.");
      }
    }
    return contents;
  }
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0) return contents;

  // The setting only ever asks for more checking, so it counts wherever it lies.
  struct stat setting {};
  // Without following links, even a dangling link of this name counts as the setting.
  if (::fstatat(dir.fd, kRequireSignature, &setting, AT_SYMLINK_NOFOLLOW) == 0) {
    contents.requireSignature = true;
  }
  if (const std::string why = WritableByOthers(st); !why.empty()) {
    contents.notes.push_back("The firmware key folder " + folder + " is ignored: " + why + ".");
    return contents;
  }

  std::vector<std::string> names;
  // closedir also closes the descriptor it lists, so it gets a duplicate and dir.fd stays open for
  // the openat calls below.
  const int listFd = ::dup(dir.fd);
  if (listFd < 0) return contents;
  DIR* list = ::fdopendir(listFd);
  if (!list) {
    ::close(listFd);
    return contents;
  }
  while (const dirent* entry = ::readdir(list)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pub") == 0) names.push_back(name);
  }
  ::closedir(list);
  // readdir promises no order; sorting keeps keys and notes the same from run to run.
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    // O_NONBLOCK keeps a FIFO named like a key from holding the open until a writer comes; the
    // S_ISREG test then refuses it.
    const Fd file{::openat(dir.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    struct stat fst {};
    if (file.fd < 0 || ::fstat(file.fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
      contents.notes.push_back("The firmware key " + path +
                               " is ignored: it is not a plain file that can be read.");
      continue;
    }
    if (const std::string why = WritableByOthers(fst); !why.empty()) {
      contents.notes.push_back("The firmware key " + path + " is ignored: " + why + ".");
      continue;
    }
    // One byte more than the limit, so an oversized file reaches the parser as too long instead of
    // cut to an allowed size.
    std::string text(minisign::kMaxFileBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    const minisign::Parsed<minisign::PublicKey> key = minisign::ParsePublicKey(text);
    if (!key.value) {
      contents.notes.push_back("The firmware key " + path + " is ignored: it " + key.error + ".");
      continue;
    }
    minisign::TrustedKey trusted;
    // For "site.pub" the second argument is "site".
    trusted.name = minisign::KeyName(*key.value, name.substr(0, name.size() - 4));
    trusted.key = *key.value;
    trusted.source = path;
    contents.keys.push_back(std::move(trusted));
  }
  return contents;
}
