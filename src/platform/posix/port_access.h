// Who else has a serial device, looked at without opening it, and the UUCP lock file that
// serial programs on Linux take for a port they use.
//
// A port counts as held by another program when
//  - a lock file LCK..<name> in a lock folder (/run/lock, /var/lock) names a live process, or
//  - another process has the device open (found by walking /proc/<pid>/fd; processes whose
//    descriptors this user may not read are skipped, and said to be).
// The process at the other end of a pseudo-terminal (it holds the master side) is the line
// itself, not a competitor: a simulator or a bridge keeps the slave open for its own reasons.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/comm_api.h"

struct PortAccessOptions {
  std::vector<std::string> lockFolders{"/run/lock", "/var/lock"};
  std::string procFolder = "/proc";
};

class PortAccess {
 public:
  explicit PortAccess(PortAccessOptions options = {});

  // What would keep this program from using the device, found without opening it: gone, not
  // a character device, held by another program, or (when checkPermission) not readable and
  // writable for this user. nullopt when nothing is seen.
  std::optional<CommOpenError> FindObstacle(const std::string& devicePath,
                                            bool checkPermission) const;
  // The same for several devices, with one walk through the processes for all of them (the
  // walk costs as much for one device as for ten); one answer a device, in their order.
  std::vector<std::optional<CommOpenError>> FindObstacles(
      const std::vector<std::string>& devicePaths, bool checkPermission) const;

  // The lock file's name for a device: "LCK..ttyUSB0", "LCK..pts_3".
  static std::string LockFileName(const std::string& devicePath);

  // Takes the lock file for the device in the first lock folder that can be written. Returns
  // its path in lockFile ("" when no folder could be written, which does not refuse the port).
  // False, with the holder in error, when a live process holds it; a lock of a dead process is
  // removed first.
  bool TakeLock(const std::string& devicePath, std::string& lockFile, CommOpenError& error) const;
  // Removes the lock file, but only while it still names this process.
  void ReleaseLock(const std::string& lockFile) const;

  // The short program name of a process ("ModemManager", "minicom"), "" when unreadable.
  std::string ProgramName(long pid) const;
  // Its whole command line, the arguments separated by blanks ("/usr/sbin/ModemManager"),
  // "" when unreadable. Control characters are shown as '?'.
  std::string CommandLine(long pid) const;

  // Another program that holds the device: a live lock file, or an open descriptor. The
  // device is compared by its device number, or, for a path that is no device (a test's
  // stand-in), by the file itself.
  std::optional<CommOpenError> HeldBy(const std::string& devicePath) const;
  // The same; `othersUnseen` tells whether processes of other users could not be looked into
  // (an ordinary user cannot read their descriptors), so that one of them may hold it unseen.
  std::optional<CommOpenError> HeldBy(const std::string& devicePath, bool& othersUnseen) const;

 private:
  // What FindObstacle finds before it looks for a holder among the processes: the device
  // gone, not a serial port, or locked by a live process.
  std::optional<CommOpenError> FindObstacleBeforeHolders(const std::string& devicePath) const;
  // What it finds after: no permission, when checkPermission.
  std::optional<CommOpenError> FindPermissionObstacle(const std::string& devicePath,
                                                      bool checkPermission) const;
  std::optional<CommOpenError> CheckLockFiles(const std::string& devicePath) const;
  // Another process that has each device open, in one walk of the process folder: for each
  // device the first one found, and whether processes that could not be looked into had been
  // met until then (the whole walk when none holds it).
  struct HolderSearch {
    std::string devicePath;
    std::optional<CommOpenError> found;
    bool othersUnseen = false;
  };
  void FindOtherHolders(std::vector<HolderSearch>& searches) const;
  CommOpenError InUse(const std::string& device, long pid) const;

  PortAccessOptions options_;
};

// Whether a path is a terminal device: a character device of the tty class (a pseudo-terminal
// slave, or a device whose sysfs entry says tty), found without opening it.
bool IsTerminalDevice(const std::string& path);

// A terminal that is no serial line: a virtual console (major 4, minors below 64), the
// controlling terminal, the system console and their kin (major 5). Pseudo-terminals and
// serial ports are lines a device can be on.
bool IsTerminalButNoSerialLine(const std::string& path);

// A terminal a device can be on: a terminal device that is a serial line.
bool IsSerialLineDevice(const std::string& path);

// What keeps a port from being used, in a few words for a list or a tool tip: "no permission",
// "no permission: group dialout", "in use by minicom, process 812", "gone", ...
std::string DescribeObstacle(const CommOpenError& obstacle);

// The group that owns a file ("dialout"), "" when unknown.
std::string GroupOf(const std::string& path);

// Who this process runs as, for deciding whether it may open a device.
struct UserIdentity {
  unsigned uid = 0;
  unsigned gid = 0;
  std::vector<unsigned> groups;  // the supplementary groups this process has (getgroups)
  std::string name;              // the login name, "" when unknown

  static UserIdentity OfThisProcess();
};

// A group as the group database has it.
struct GroupRecord {
  std::string name;
  unsigned gid = 0;
  std::vector<std::string> members;
};

// True when the database lists the user in the group but the process does not have it: the
// user joined after this login began.
bool JoinedGroupSinceLogin(const UserIdentity& user, const GroupRecord& group);

// The group database entry of a group, from the system (getgrnam), nullopt when unknown.
std::optional<GroupRecord> SystemGroup(const std::string& name);
