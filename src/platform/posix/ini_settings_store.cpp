/*
 * Keeps settings in an INI file that several running programs may read and rewrite at once. A
 * write takes the lock file, reads the current text under it, lets IniText change one key, and
 * puts the result in place through a temporary file and a rename; the lock goes when the
 * SettingsFileLock is destroyed at the end of the write. Reads take no lock, since the rename
 * shows them either the old file or the new one. IniProfile and IniPortSettings turn their keys
 * into "Section/key" and share the IniSettingsFile handed to them, which must outlive them.
 */
#include "platform/posix/ini_settings_store.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

const char kPortsSection[] = "Ports";
constexpr auto kStaleLockAge = std::chrono::seconds(30);  // as the toolkit's lock files

// Reads errno, so it has to run before another call can change it; Write puts a saved number back
// into errno first.
std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string FirstLineOf(const char* file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line;
}

std::string HostName() {
  // One byte more than is passed to gethostname, and zeroed, so that a name cut short is still
  // terminated.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string MachineId() {
  std::string id = FirstLineOf("/etc/machine-id");
  return id.empty() ? FirstLineOf("/var/lib/dbus/machine-id") : id;
}

// The kernel makes a new id at each start, so a lock with another id is older than the last start.
std::string BootId() {
  return FirstLineOf("/proc/sys/kernel/random/boot_id");
}

// The program file's name of a running process, "" when it cannot be told.
std::string ProgramNameOf(pid_t pid) {
  char target[PATH_MAX] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string path(target, static_cast<std::size_t>(n));
  // Linux adds this to the link once the program file was removed or replaced, as an update does.
  // Left in, a running holder's name would differ from the one in its lock, and the lock would
  // look stale.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() &&
      path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

SettingsFileLock::~SettingsFileLock() {
  if (fd_ >= 0) {
    // Unlinked while the flock is still held: closed first, another program could take the file
    // for stale and make its own, which this would then remove.
    unlink(path_.c_str());
    close(fd_);
  }
}

bool SettingsFileLock::Acquire(int waitMs, std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    // O_EXCL makes the creation itself the lock: of several programs trying at once, one makes the
    // file and the others get EEXIST.
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      flock(fd_, LOCK_EX | LOCK_NB);  // so that no one takes it for stale while it is held
      std::ostringstream contents;
      // IsStale reads these five lines by position, so their order must stay as it is.
      contents << getpid() << '\n'
               << ProgramNameOf(getpid()) << '\n'
               << HostName() << '\n'
               << MachineId() << '\n'
               << BootId() << '\n';
      const std::string text = contents.str();
      // fd_ stays set after a failed write, so the destructor removes the unfinished lock file.
      if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        error = ErrnoText("cannot write the lock file " + path_);
        return false;
      }
      fdatasync(fd_);
      return true;
    }
    // Waiting helps only against another holder; a missing folder or a refused permission is
    // reported at once.
    if (errno != EEXIST) {
      error = ErrnoText("cannot make the lock file " + path_);
      return false;
    }
    if (IsStale() && RemoveStale()) continue;
    if (std::chrono::steady_clock::now() >= deadline) {
      // 10000 ms gives "10.000000", cut to "10.0".
      error = "another program holds " + path_ + " (still after " +
              std::to_string(waitMs / 1000.0).substr(0, 4) +
              " s); if no other program of this kind runs, remove that file";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Looks for proof in the order boot, process, program name, and falls back on the file's age. With
// fewer than three lines, as in a lock just created and not yet filled, only the age counts.
bool SettingsFileLock::IsStale() const {
  std::ifstream in(path_);
  std::vector<std::string> lines;
  for (std::string line; lines.size() < 5 && std::getline(in, line);) lines.push_back(line);
  if (lines.size() >= 3) {
    char* end = nullptr;
    const long pid = std::strtol(lines[0].c_str(), &end, 10);
    bool sameHost = lines[2].empty() || lines[2] == HostName();
    // Two machines may share a host name and a home folder; process numbers of the other one mean
    // nothing here.
    if (sameHost && lines.size() >= 5 && !lines[3].empty() && lines[3] != MachineId()) {
      sameHost = false;
    }
    if (sameHost && lines.size() >= 5 && !lines[4].empty() && lines[4] != BootId()) {
      return true;  // made before this machine last started
    }
    if (sameHost && pid > 0 && end && *end == '\0') {
      // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves that it
      // is gone; EPERM means that it runs under another user.
      if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
      const std::string name = ProgramNameOf(static_cast<pid_t>(pid));
      // The number may have been given to a different program since. A name that cannot be told
      // proves nothing.
      if (!lines[1].empty() && !name.empty() && name != lines[1]) return true;
    }
  }
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) return false;
  const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
  const auto age = std::chrono::system_clock::now() - modified;
  // A time far ahead counts too, as after a clock was set back: a file dated 40 s in the future
  // has age -40 s, which is below -30 s.
  return age > kStaleLockAge || age < -kStaleLockAge;
}

// Removes a stale lock, unless its holder still holds it.
bool SettingsFileLock::RemoveStale() const {
  const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // gone meanwhile: try again
  // A living holder still has its flock from Acquire, so this one fails at once and the file
  // stays, however old it is.
  const bool removed = flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path_.c_str()) == 0;
  close(fd);
  return removed;
}

namespace {

// Makes the missing parents first, by recursion, until it meets a folder that exists or the root.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
    return false;
  }
  // EEXIST is success, since another program may have made the folder after the stat above.
  return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// write may take only part of the text, so the rest is offered again; a signal is no failure, and
// a count of 0 ends the loop.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// 0: read; ENOENT: there is none; another errno: it cannot be read.
int ReadFile(const std::string& path, std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, as close may change errno.
      const int e = errno;
      close(fd);
      return e;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return 0;
}

// Where the file's text lives: a symbolic link is followed, so that it stays a link.
std::string TargetOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  // Given no buffer, realpath allocates one that must be freed. A link that leads nowhere does not
  // resolve, and its own path is used.
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// Takes a whole decimal number with an optional sign and blanks around it; other text, a lone sign
// or a number beyond 32 bits leaves `ok` false.
int ParseInt(const std::string& text, bool& ok) {
  ok = false;
  std::size_t b = 0, e = text.size();
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  std::size_t i = b;
  bool negative = false;
  if (i < e && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == e) return 0;
  long long value = 0;
  for (; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Checked at each digit, so `value` cannot overflow. 2147483648 passes here because it is
    // valid after a minus; without one the test after the loop refuses it.
    if (value > 2147483648LL) return 0;
  }
  if (negative) value = -value;
  if (value > 2147483647LL || value < -2147483648LL) return 0;
  ok = true;
  return static_cast<int>(value);
}

}  // namespace

IniSettingsFile::IniSettingsFile() : path_(UserFilePath()) {}

IniSettingsFile::IniSettingsFile(std::string filePath) : path_(std::move(filePath)) {}

std::string IniSettingsFile::UserFilePath() {
  std::string folder;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string homeFolder = home && *home ? home : "";
    if (homeFolder.empty()) {
      const passwd* pw = getpwuid(getuid());
      homeFolder = pw && pw->pw_dir ? pw->pw_dir : "/";
    }
    folder = homeFolder + (homeFolder.back() == '/' ? "" : "/") + ".config";
  }
  return folder + "/" + kOrganisation + "/" + kApplication + ".ini";
}

IniText IniSettingsFile::Read() const {
  std::string text;
  ReadFile(path_, text);
  return IniText(std::move(text));
}

bool IniSettingsFile::Write(const std::string& key, const std::string& value) {
  error_.clear();
  const std::string target = TargetOf(path_);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  if (!MakeFolders(folder)) {
    error_ = ErrnoText("cannot make the folder " + folder);
    return false;
  }
  SettingsFileLock lock(path_ + ".lock");
  if (!lock.Acquire(lockWaitMs_, error_)) return false;

  std::string old;
  // Read only once the lock is held, so that what another program has just written is kept.
  const int readError = ReadFile(target, old);
  if (readError != 0 && readError != ENOENT) {
    errno = readError;
    error_ = ErrnoText("cannot read " + target);  // rewriting it would lose what it holds
    return false;
  }
  IniText text(old);
  text.Set(key, value);
  // Nothing changed, so the file and its time stay untouched.
  if (readError == 0 && text.Text() == old) return true;

  struct stat st {};
  const bool existed = readError == 0 && stat(target.c_str(), &st) == 0;
  std::string temp = target + ".XXXXXX";
  // mkostemp writes the final name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = ErrnoText("cannot write in " + folder);
    return false;
  }
  temp = name.data();
  mode_t mode = 0;
  if (existed) {
    mode = st.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is put back at once. mkostemp makes files with
    // mode 0600; a mask of 022 gives a new file 0644 instead.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = WriteAll(fd, text.Text());
  if (!ok) error_ = ErrnoText("cannot write " + temp);
  // Done before fchmod, because a change of owner may clear the set-user and set-group bits.
  if (ok && existed && (st.st_uid != geteuid() || st.st_gid != getegid())) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    }  // only the owner's own runs may keep it
  }
  if (ok && fchmod(fd, mode) != 0) {
    ok = false;
    error_ = ErrnoText("cannot set the mode of " + temp);
  }
  // The contents must be on the disk before the rename, or a crash could leave the new name with
  // incomplete text.
  if (ok && fsync(fd) != 0) {
    ok = false;
    error_ = ErrnoText("cannot write " + temp + " to the disk");
  }
  // Closes in either case, but keeps the first error's text when something failed earlier.
  if (close(fd) != 0 && ok) {
    ok = false;
    error_ = ErrnoText("cannot write " + temp);
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error_ = ErrnoText("cannot replace " + target);
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // Flushes the folder, so that the rename itself survives a power cut. A failure here is passed
  // over, since the file is already replaced.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

int IniProfile::GetProfileInt(const std::string& section, const std::string& entry,
                              int defaultValue) {
  const IniText::Value value = file_.Read().Get(section + "/" + entry);
  // An entry that is absent, a list or a typed value gives the default, as does text that is no
  // number.
  if (!value.isText) return defaultValue;
  bool ok = false;
  const int n = ParseInt(value.text, ok);
  return ok ? n : defaultValue;
}

bool IniProfile::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
  return file_.Write(section + "/" + entry, std::to_string(value));
}

std::vector<std::pair<std::string, std::string>> IniPortSettings::ReadAll() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (auto& [key, value] : file_.Read().SectionEntries(kPortsSection)) {
    entries.emplace_back(key, value.text);
  }
  return entries;
}

bool IniPortSettings::WriteEntry(const std::string& key, const std::string& value) {
  return file_.Write(std::string(kPortsSection) + "/" + key, value);
}
