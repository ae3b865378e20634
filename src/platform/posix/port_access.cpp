/*
 * Works out who else has a serial device from lock files and from the descriptors listed under the
 * process folder, without opening the device itself. A check goes from cheap to costly: stat and
 * device class, then lock files, then one walk over the processes for all the devices asked about.
 * Permission is looked at last, so a port that is both held and forbidden is reported as held.
 * TakeLock and ReleaseLock handle the same files that CheckLockFiles reads, and LockFileName gives
 * them one name for each alias of a device. The object keeps nothing but its options, so each
 * answer is a snapshot that may be outdated when the port is opened.
 */
#include "platform/posix/port_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace {

// UNIX98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

// Returns at most `limit` bytes, and "" for a file that cannot be opened as well as for an empty
// one. O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps a
// FIFO of that name from blocking the open.
std::string ReadSmallFile(const std::string& path, std::size_t limit = 4096) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text(limit, '\0');
  std::size_t got = 0;
  // Files under /proc report no useful size, so this reads until the end or the limit. A read cut
  // short by a signal is repeated; another error keeps what has been read so far.
  while (got < limit) {
    const ssize_t n = read(fd, text.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  text.resize(got);
  return text;
}

// Picks the process and descriptor entries out of a /proc folder: "812" passes, while ".", "..",
// "self" and an empty name do not.
bool IsNumber(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// A process that exists, whether or not this user may signal it.
bool IsAlive(long pid) {
  // kill() takes zero and negative numbers as process groups, and a number above INT_MAX would
  // change in the cast to pid_t. LockOwner can return such values, for example 9999999999 from ten
  // digits.
  if (pid <= 0 || pid > INT_MAX) return false;
  // Signal 0 delivers nothing and only checks the target. EPERM means the process is there but
  // belongs to someone else.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The process id a lock file names: ten ASCII digits and a line end (the usual form), or a
// binary int from old programs. 0 when it names none.
long LockOwner(const std::string& text) {
  // For "       812\n" the blanks end at i = 7 and the digits at 10, which gives 812.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t digits = i;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // The digits are tried before the binary form, so the four bytes "812\n" read as 812 and not as
  // an int. A run of more than ten digits is not taken as a process id.
  if (digits > i && digits - i <= 10)
    return std::strtol(text.substr(i, digits - i).c_str(), nullptr, 10);
  if (text.size() == sizeof(int)) {
    // The bytes are taken in this machine's own order, and the result may be negative or zero;
    // IsAlive turns both down.
    int binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    return binary;
  }
  return 0;
}

// A path that cannot be resolved comes back unchanged, so callers have a name to work with in
// either case.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool IsPtySlave(dev_t rdev) {
  return major(rdev) >= kFirstPtySlaveMajor && major(rdev) <= kLastPtySlaveMajor;
}

// Each major covers 256 terminals here: 136:3 is index 3, and 137:4 is (137 - 136) * 256 + 4 =
// 260. Call it only when IsPtySlave holds, because the subtraction is unsigned and would wrap for
// a smaller major.
long PtyIndex(dev_t rdev) {
  return static_cast<long>((major(rdev) - kFirstPtySlaveMajor) * 256 + minor(rdev));
}

}  // namespace

// The name and command line are read now, after the holder was found. If it has ended in between
// they are empty, and only the process id identifies it.
CommOpenError PortAccess::InUse(const std::string& device, long pid) const {
  CommOpenError e;
  e.cause = CommOpenError::Cause::kInUse;
  e.device = device;
  e.holder = ProgramName(pid);
  e.holderPid = pid;
  e.holderCommand = CommandLine(pid);
  return e;
}

// Drops the flag, so nullopt from this form also covers the case where other users' processes
// could not be looked into.
std::optional<CommOpenError> PortAccess::HeldBy(const std::string& devicePath) const {
  bool othersUnseen = false;
  return HeldBy(devicePath, othersUnseen);
}

std::optional<CommOpenError> PortAccess::HeldBy(const std::string& devicePath,
                                                bool& othersUnseen) const {
  othersUnseen = false;
  // A live lock file settles the question without the walk through the processes. othersUnseen has
  // been reset by then, so the caller gets false and not an old value.
  if (auto locked = CheckLockFiles(devicePath)) return locked;
  std::vector<HolderSearch> searches{{devicePath, std::nullopt, false}};
  FindOtherHolders(searches);
  othersUnseen = searches.front().othersUnseen;
  return searches.front().found;
}

UserIdentity UserIdentity::OfThisProcess() {
  UserIdentity user;
  // The effective ids are the ones the kernel checks on open; the name below is looked up for the
  // real user.
  user.uid = geteuid();
  user.gid = getegid();
  // With a size of 0 getgroups only returns the count. Should the second call fail, `got` is -1
  // and the list stays empty.
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) user.groups.push_back(groups[static_cast<std::size_t>(i)]);
  }
  passwd pw{};
  passwd* found = nullptr;
  char buffer[4096];
  // An entry that does not fit the buffer counts as not found. The name then stays "", and
  // JoinedGroupSinceLogin answers false for it.
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    user.name = found->pw_name;
  return user;
}

// A process with gid 1000 and supplementary group 27 gets true for group 20 when that group lists
// its user by name. Once 20 is among its groups the answer is false, and so it is for a user
// without a name.
bool JoinedGroupSinceLogin(const UserIdentity& user, const GroupRecord& group) {
  if (user.name.empty() || user.gid == group.gid) return false;
  for (unsigned g : user.groups) {
    if (g == group.gid) return false;
  }
  for (const std::string& member : group.members) {
    if (member == user.name) return true;
  }
  return false;
}

std::optional<GroupRecord> SystemGroup(const std::string& name) {
  group g{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  // A group whose entry needs more than the buffer holds is reported like an unknown one.
  if (getgrnam_r(name.c_str(), &g, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  GroupRecord record;
  record.name = found->gr_name;
  record.gid = found->gr_gid;
  // gr_mem ends with a null pointer, and its strings point into `buffer`, so they are copied
  // before the buffer goes.
  for (char** m = found->gr_mem; m != nullptr && *m != nullptr; ++m) record.members.push_back(*m);
  return record;
}

bool IsTerminalDevice(const std::string& path) {
  // stat follows symbolic links, so a link to a device node is judged by the device it leads to.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // Pseudo-terminal slaves have no sysfs entry of their own.
  if (IsPtySlave(st.st_rdev)) return true;
  struct stat sys {};
  if (stat("/sys/dev/char", &sys) != 0) return true;  // no sysfs to ask: take it on trust
  const std::string subsystem = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                                std::to_string(minor(st.st_rdev)) + "/subsystem";
  // For device 188:0 this resolves /sys/dev/char/188:0/subsystem, which leads to /sys/class/tty
  // for a terminal. If there is no such entry, Canonical returns the path as it was; that ends in
  // "/subsystem" and fails the test below.
  const std::string cls = Canonical(subsystem);
  return cls.size() >= 4 && cls.compare(cls.size() - 4, 4, "/tty") == 0;
}

bool IsTerminalButNoSerialLine(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned majorNumber = major(st.st_rdev);
  const unsigned minorNumber = minor(st.st_rdev);
  // Major 4 is shared: /dev/tty1 is 4:1 and a virtual console, while /dev/ttyS0 is 4:64 and a
  // serial port, hence the limit on the minor.
  return (majorNumber == 4 && minorNumber < 64) || majorNumber == 5;
}

bool IsSerialLineDevice(const std::string& path) {
  // Both tests are needed: a missing path is false for the second one too, and its negation alone
  // would let that path through.
  return IsTerminalDevice(path) && !IsTerminalButNoSerialLine(path);
}

// A group id without a name in the database also gives "", and DescribeObstacle then leaves the
// group out.
std::string GroupOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  group g{};
  group* found = nullptr;
  char buffer[4096];
  if (getgrgid_r(st.st_gid, &g, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  return found->gr_name;
}

std::string DescribeObstacle(const CommOpenError& obstacle) {
  using Cause = CommOpenError::Cause;
  switch (obstacle.cause) {
    case Cause::kPermissionDenied:
      return obstacle.group.empty() || obstacle.group == "root"
                 ? "no permission"
                 : "no permission: group " + obstacle.group;
    case Cause::kInUse:
      if (obstacle.holder.empty()) return "in use by another program";
      return "in use by " + obstacle.holder +
             (obstacle.holderPid > 0 ? ", process " + std::to_string(obstacle.holderPid) : "");
    case Cause::kGone:
      return "gone";
    // Covers the remaining causes, among them kOther and kNotSerialPort; the obstacle's detail
    // text is not used here.
    default:
      return "cannot be opened";
  }
}

PortAccess::PortAccess(PortAccessOptions options) : options_(std::move(options)) {}

std::optional<CommOpenError> PortAccess::FindObstacleBeforeHolders(
    const std::string& devicePath) const {
  CommOpenError e;
  e.device = devicePath;
  struct stat st {};
  if (stat(devicePath.c_str(), &st) != 0) {
    // A missing node or a missing folder on the way means the device is gone. Other failures, such
    // as a folder that may not be searched, keep the system's own error text.
    if (errno == ENOENT || errno == ENOTDIR) {
      e.cause = CommOpenError::Cause::kGone;
    } else {
      e.cause = CommOpenError::Cause::kOther;
      e.detail = std::strerror(errno);
    }
    return e;
  }
  if (!S_ISCHR(st.st_mode) || !IsTerminalDevice(devicePath)) {
    e.cause = CommOpenError::Cause::kNotSerialPort;
    return e;
  }
  // Lock files are consulted only once the path has proved to be a terminal, so a path of the
  // wrong kind is named as such even if a lock exists for it.
  return CheckLockFiles(devicePath);
}

std::optional<CommOpenError> PortAccess::FindPermissionObstacle(const std::string& devicePath,
                                                                bool checkPermission) const {
  // AT_EACCESS asks for the effective ids; without it the real ones would be checked, which differ
  // in a set-user-id program. Reading and writing must both be allowed. An error other than EACCES
  // or EPERM is not a permission matter and yields nullopt.
  if (checkPermission && faccessat(AT_FDCWD, devicePath.c_str(), R_OK | W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM)) {
    CommOpenError e;
    e.device = devicePath;
    e.cause = CommOpenError::Cause::kPermissionDenied;
    e.group = GroupOf(devicePath);
    if (const std::optional<GroupRecord> g = SystemGroup(e.group))
      e.joinedGroupSinceLogin = JoinedGroupSinceLogin(UserIdentity::OfThisProcess(), *g);
    return e;
  }
  return std::nullopt;
}

std::optional<CommOpenError> PortAccess::FindObstacle(const std::string& devicePath,
                                                      bool checkPermission) const {
  // FindObstacles gives one answer for each path, so front() is there.
  return FindObstacles({devicePath}, checkPermission).front();
}

std::vector<std::optional<CommOpenError>> PortAccess::FindObstacles(
    const std::vector<std::string>& devicePaths, bool checkPermission) const {
  std::vector<std::optional<CommOpenError>> obstacles(devicePaths.size());
  std::vector<HolderSearch> searches;
  std::vector<std::size_t> searched;  // the index in devicePaths of each search
  for (std::size_t i = 0; i < devicePaths.size(); ++i) {
    // Each device that already has an answer stays out of the walk. With three paths of which the
    // first is gone, `searched` becomes {1, 2}, and searches[0] later fills obstacles[1].
    obstacles[i] = FindObstacleBeforeHolders(devicePaths[i]);
    if (obstacles[i]) continue;
    searches.push_back({devicePaths[i], std::nullopt, false});
    searched.push_back(i);
  }
  if (!searches.empty()) FindOtherHolders(searches);
  for (std::size_t k = 0; k < searches.size(); ++k) {
    const std::size_t i = searched[k];
    // A holder wins over missing permission, and the permission check is made only for devices
    // where the walk found none.
    obstacles[i] = searches[k].found ? searches[k].found
                                     : FindPermissionObstacle(devicePaths[i], checkPermission);
  }
  return obstacles;
}

std::string PortAccess::LockFileName(const std::string& devicePath) {
  // Links are resolved first, so a /dev/serial/by-id name and the /dev/ttyUSB0 it leads to share
  // one lock file. Below, /dev/pts/3 loses its first five characters and becomes "pts_3", while a
  // path outside /dev keeps only its last part.
  std::string name = Canonical(devicePath);
  if (name.rfind("/dev/", 0) == 0) {
    name.erase(0, 5);
  } else if (const auto slash = name.rfind('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return "LCK.." + name;
}

std::optional<CommOpenError> PortAccess::CheckLockFiles(const std::string& devicePath) const {
  const std::string name = LockFileName(devicePath);
  for (const std::string& folder : options_.lockFolders) {
    const std::string text = ReadSmallFile(folder + "/" + name, 64);
    const long pid = LockOwner(text);
    // A lock of this process is no obstacle, and neither is one whose owner has ended; that file
    // is left in place here, and TakeLock removes it. A missing or unreadable file gives process
    // id 0, which IsAlive rejects.
    if (pid != getpid() && IsAlive(pid)) return InUse(devicePath, pid);
  }
  return std::nullopt;
}

// Walks the processes once and compares each descriptor with all the devices still without a
// holder. Targets point into `searches`, so that vector must not change size until the walk is
// over.
void PortAccess::FindOtherHolders(std::vector<HolderSearch>& searches) const {
  struct Target {
    HolderSearch* search;
    struct stat st;
    bool isDevice;
    bool isPtySlave;
    bool holds;        // by the process being looked at
    bool holdsMaster;  // ... which also holds the far end of this pseudo-terminal
  };
  std::vector<Target> targets;
  for (HolderSearch& search : searches) {
    search.found.reset();
    search.othersUnseen = false;
    Target t{&search, {}, false, false, false, false};
    // A device that has vanished takes no part in the walk and ends with no holder and
    // othersUnseen false.
    if (stat(search.devicePath.c_str(), &t.st) != 0) continue;
    t.isDevice = S_ISCHR(t.st.st_mode);
    t.isPtySlave = t.isDevice && IsPtySlave(t.st.st_rdev);
    targets.push_back(t);
  }
  if (targets.empty()) return;
  // A device is compared by its device number, anything else (a test's stand-in) by the file.
  const auto same = [](const Target& t, const struct stat& st) {
    return t.isDevice ? S_ISCHR(st.st_mode) && st.st_rdev == t.st.st_rdev
                      : st.st_dev == t.st.st_dev && st.st_ino == t.st.st_ino;
  };
  // The far end of a pseudo-terminal is a descriptor of the multiplexer (/dev/ptmx or
  // /dev/pts/ptmx, both character device 5:2). Only such a descriptor, or one that cannot be
  // looked at, is worth reading the link of.
  const auto mayBeMaster = [](bool statOk, const struct stat& st) {
    return !statOk || (S_ISCHR(st.st_mode) && major(st.st_rdev) == 5 && minor(st.st_rdev) == 2);
  };
  const long self = getpid();
  std::size_t unresolved = targets.size();  // targets without a holder yet
  bool othersUnseen = false;

  DIR* proc = opendir(options_.procFolder.c_str());
  if (proc == nullptr) return;
  const int procFd = dirfd(proc);
  // The walk ends as soon as each device has a holder; with one still unheld it goes through all
  // the processes.
  while (unresolved > 0) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    if (!IsNumber(entry->d_name)) continue;
    const long pid = std::strtol(entry->d_name, nullptr, 10);
    // A port this process has open itself does not count as held by another.
    if (pid == self) continue;
    // The descriptors are looked at relative to the process's folder: no path from / for each.
    const std::string fdFolder = std::string(entry->d_name) + "/fd";
    const int fdsFd = openat(procFd, fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* fds = fdsFd >= 0 ? fdopendir(fdsFd) : nullptr;
    if (fds == nullptr) {
      // Gone meanwhile, or another user's: then whether it holds the device cannot be known.
      if (errno == EACCES || errno == EPERM) othersUnseen = true;
      // A failed fdopendir leaves the descriptor with the caller. A successful one passes it to
      // `fds`, and closedir closes both.
      if (fdsFd >= 0) close(fdsFd);
      continue;
    }
    // The marks describe one process and must start afresh for the next one.
    for (Target& t : targets) t.holds = t.holdsMaster = false;
    while (const dirent* fd = readdir(fds)) {
      if (!IsNumber(fd->d_name)) continue;
      struct stat st {};
      // With no flags fstatat follows the entry to the open file, which gives the device number
      // without opening the device.
      const bool statOk = fstatat(fdsFd, fd->d_name, &st, 0) == 0;
      std::optional<std::string> linkTo;  // read once, for the first target that asks
      for (Target& t : targets) {
        if (t.search->found) continue;
        if (statOk && same(t, st)) {
          t.holds = true;
        } else if (t.isPtySlave && mayBeMaster(statOk, st)) {
          if (!linkTo) {
            char to[PATH_MAX];
            // readlinkat adds no terminating null, so the string is built from the returned
            // length.
            const ssize_t n = readlinkat(fdsFd, fd->d_name, to, sizeof to - 1);
            linkTo = n > 0 ? std::string(to, static_cast<std::size_t>(n)) : std::string();
          }
          const std::string& name = *linkTo;
          const bool isMaster = name.size() >= 5 && name.compare(name.size() - 5, 5, "/ptmx") == 0;
          if (!isMaster) continue;
          // The link only tells that this is some master. The fdinfo entry names the terminal it
          // belongs to, so a process holding the master of another terminal still counts as a
          // holder.
          const std::string info = ReadSmallFile(options_.procFolder + "/" + entry->d_name +
                                                 "/fdinfo/" + fd->d_name);
          const auto at = info.find("tty-index:");
          // The value starts 10 characters on, after "tty-index:", and strtol skips the blanks
          // before it: "tty-index:\t3" matches /dev/pts/3.
          if (at != std::string::npos &&
              std::strtol(info.c_str() + at + 10, nullptr, 10) == PtyIndex(t.st.st_rdev)) {
            t.holdsMaster = true;
          }
        }
      }
    }
    closedir(fds);
    // Decided only after the last descriptor, because the master may be listed after the slave. A
    // process that has both is the far end of the line and is passed over.
    for (Target& t : targets) {
      if (t.search->found || !t.holds || t.holdsMaster) continue;
      t.search->found = InUse(t.search->devicePath, pid);
      t.search->othersUnseen = othersUnseen;
      --unresolved;
    }
  }
  closedir(proc);
  for (Target& t : targets) {
    if (!t.search->found) t.search->othersUnseen = othersUnseen;
  }
}

bool PortAccess::TakeLock(const std::string& devicePath, std::string& lockFile,
                          CommOpenError& error) const {
  lockFile.clear();
  const std::string name = LockFileName(devicePath);
  std::set<std::string> tried;  // /var/lock is usually a link to /run/lock
  for (const std::string& folder : options_.lockFolders) {
    // Two names for the same folder resolve to one path, so a folder that failed is not tried
    // again under its other name.
    if (!tried.insert(Canonical(folder)).second) continue;
    const std::string path = folder + "/" + name;
    // The second attempt is for the case where the first met a dead process's lock and removed it.
    // If another program has made its own lock by then, the second attempt finds that program and
    // refuses.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // O_EXCL makes the open fail with EEXIST when the name exists, so a present lock is not
      // overwritten. Mode 0644 allows other users' programs to read the owner, subject to the
      // umask.
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd >= 0) {
        char text[16];
        // Process 812 is written as seven blanks, "812" and a line end, 11 bytes in all, the form
        // LockOwner reads back.
        const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
        const bool written = write(fd, text, static_cast<std::size_t>(length)) == length;
        close(fd);
        if (!written) {
          // A file cut short, on a full disk for instance, would not name this process properly,
          // so it is removed and the next folder is tried.
          unlink(path.c_str());
          break;
        }
        lockFile = path;
        return true;
      }
      if (errno != EEXIST) break;  // this folder cannot be written: try the next
      const long pid = LockOwner(ReadSmallFile(path, 64));
      if (pid == getpid()) {
        // lockFile stays "", so passing it to ReleaseLock leaves the earlier lock alone.
        return true;  // a lock of this process already; it stays where it is
      }
      if (IsAlive(pid)) {
        error = InUse(devicePath, pid);
        return false;
      }
      unlink(path.c_str());  // left behind by a process that has ended
    }
  }
  return true;
}

void PortAccess::ReleaseLock(const std::string& lockFile) const {
  // TakeLock succeeds with an empty name when it made no file, so callers can pass its result on
  // without a check.
  if (lockFile.empty()) return;
  if (LockOwner(ReadSmallFile(lockFile, 64)) == getpid()) unlink(lockFile.c_str());
}

std::string PortAccess::ProgramName(long pid) const {
  const std::string folder = options_.procFolder + "/" + std::to_string(pid);
  std::string name = ReadSmallFile(folder + "/comm", 64);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  // The kernel cuts that name to 15 characters ("brisk-update-cl"): the program's own name, the
  // last part of its first argument, is given in full where it begins the same way.
  std::string command = ReadSmallFile(folder + "/cmdline", 4096);
  // The arguments are separated by null characters; without one, find returns npos and substr
  // keeps the whole text.
  command = command.substr(0, command.find('\0'));
  const std::size_t slash = command.rfind('/');
  if (slash != std::string::npos) command.erase(0, slash + 1);
  // With "brisk-update-cl" from comm and "/usr/bin/brisk-update-client" as first argument, the
  // result is "brisk-update-client". A first argument that begins differently, as in a script run
  // by an interpreter, leaves the kernel's name.
  if (!name.empty() && command.size() > name.size() && command.compare(0, name.size(), name) == 0)
    return command;
  return name;
}

std::string PortAccess::CommandLine(long pid) const {
  std::string text =
      ReadSmallFile(options_.procFolder + "/" + std::to_string(pid) + "/cmdline", 1024);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // The null characters between arguments become blanks: "minicom\0-D\0/dev/ttyUSB0" reads
  // "minicom -D /dev/ttyUSB0". The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting
  // as negative and turning into '?' where char is signed.
  for (char& c : text) {
    if (c == '\0') {
      c = ' ';
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = '?';
    }
  }
  return text;
}
