// Who may have a serial port, over real pseudo-terminals: ports that other programs hold are
// refused (as root too, who passes TIOCEXCL and every permission), closing undoes only what this
// program set, a user without access hears how to get it, and a port whose far end goes away
// says so.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/linux_port_map.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/port_access.h"
#include "platform/posix/posix_comm_api.h"
#include "serial/crs232.h"
#include "platform/open_error_text.h"
#include "support/temp_dir.h"

namespace {

using Cause = CommOpenError::Cause;

class MapResolver : public PortPathResolver {
 public:
  std::map<int, std::string> paths;
  std::optional<std::string> DevicePathFor(int portNumber) override {
    auto it = paths.find(portNumber);
    if (it == paths.end()) return std::nullopt;
    return it->second;
  }
};

// Another program: a child process that runs `hold` (open the port, lock it...) under the given
// name, tells the test it is ready, and keeps what it holds until the test ends it. It starts
// without the test's descriptors unless told to keep them.
class OtherProgram {
 public:
  OtherProgram(const char* name, const std::function<bool()>& hold, bool keepInherited = false) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (!keepInherited) {
        const unsigned keep = static_cast<unsigned>(ready[1]);
        if (keep > 3) close_range(3, keep - 1, 0);
        close_range(keep + 1, ~0U, 0);
      }
      prctl(PR_SET_NAME, name);
      const char ok = hold() ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    ready_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~OtherProgram() { End(); }
  void End() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The id of a process that has ended and been reaped.
pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

void WriteLockFile(const std::string& path, long pid) {
  std::ofstream(path) << std::string(10 - std::to_string(pid).size(), ' ') << pid << '\n';
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PortOwnership : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slavePath_ = name;
    resolver_.paths[1] = slavePath_;
    lockFile_ = locks_.path() + "/" + PortAccess::LockFileName(slavePath_);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PortAccessOptions Options() const { return {{locks_.path()}, "/proc"}; }
  bool Excl(int fd) const {
    int on = 0;
    return ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
  }

  int master_ = -1;
  int slave_ = -1;  // the test's own descriptor, for looking at the terminal
  std::string slavePath_;
  TempDir locks_;
  std::string lockFile_;
  MapResolver resolver_;
  PosixCommApi comm_{resolver_, Options()};
  MonotonicClock clock_;
};

struct HeldCase {
  const char* name;
  const char* program;  // the other program's name, as it shows in /proc
  // Takes hold of the port in the other program; the test's pty path and lock file are given.
  bool (*hold)(const std::string& slave, const std::string& lockFile);
  bool named;  // the refusal names the program and its process id
};

void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.name;
}

int OpenPort(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
}

const HeldCase kHeldCases[] = {
    {"OpenInATerminalProgram", "minicom",
     [](const std::string& slave, const std::string&) { return OpenPort(slave) >= 0; }, true},
    {"ProbedByModemManager", "ModemManager",
     [](const std::string& slave, const std::string&) { return OpenPort(slave) >= 0; }, true},
    {"Locked", "picocom",
     [](const std::string& slave, const std::string&) {
       const int fd = OpenPort(slave);
       return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
     },
     true},
    {"Exclusive", "screen",
     [](const std::string& slave, const std::string&) {
       const int fd = OpenPort(slave);
       return fd >= 0 && ioctl(fd, TIOCEXCL) == 0;
     },
     true},
    {"LockFileOfALiveProcess", "cu",
     [](const std::string&, const std::string& lockFile) {
       WriteLockFile(lockFile, getpid());
       return true;
     },
     true},
};

class HeldPorts : public PortOwnership, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldPorts, AreRefusedAndTheHolderIsNamed) {
  OtherProgram other(GetParam().program, [&] { return GetParam().hold(slavePath_, lockFile_); });
  ASSERT_TRUE(other.ready());
  const bool wasExclusive = Excl(slave_);

  CRS232 port(comm_, clock_);
  EXPECT_EQ(port.Open(1, 57600, 'N', 8, 1), 0);
  EXPECT_EQ(port.GetPortNumber(), -1);
  const CommOpenError e = port.LastOpenError();
  EXPECT_EQ(e.cause, Cause::kInUse);
  EXPECT_EQ(e.device, slavePath_);
  if (GetParam().named) {
    EXPECT_EQ(e.holder, GetParam().program);
    EXPECT_EQ(e.holderPid, other.pid());
  }
  // Nothing of the other program's was touched.
  EXPECT_EQ(Excl(slave_), wasExclusive);
  int queued = -1;
  ASSERT_EQ(ioctl(master_, FIONREAD, &queued), 0);
  EXPECT_EQ(queued, 0);

  // Once the other program has ended (its exclusive flag outlives it on a terminal that stays
  // open, so that is cleared by hand), the port opens; a lock file of the ended program is
  // stale and gives way.
  other.End();
  ASSERT_EQ(ioctl(slave_, TIOCNXCL), 0);
  EXPECT_EQ(port.Open(1, 57600, 'N', 8, 1), 1) << DescribeOpenError(port.LastOpenError());
}

INSTANTIATE_TEST_SUITE_P(Ports, HeldPorts, ::testing::ValuesIn(kHeldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The kernel keeps 15 characters of a program's name; a holder with a longer one is named in
// full, from its command line.
TEST_F(PortOwnership, AHolderWithALongNameIsNamedInFull) {
  const std::string longName = "brisk-update-cli-holder";
  const std::string program = locks_.path() + "/" + longName;
  ASSERT_EQ(symlink("/bin/sh", program.c_str()), 0);
  int input[2];
  ASSERT_EQ(pipe(input), 0);  // the shell's standard input: never written, so it waits
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    close_range(3, ~0U, 0);
    // Only builtins: the shell itself holds the port and waits, with no child of its own.
    execl(program.c_str(), program.c_str(), "-c", "exec 3<>\"$0\"; read x", slavePath_.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  ASSERT_GT(pid, 0);

  CRS232 port(comm_, clock_);
  CommOpenError e;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (port.Open(1, 57600, 'N', 8, 1) == 1) {
      port.Close();
    } else if ((e = port.LastOpenError()).cause == Cause::kInUse && e.holderPid == pid) {
      break;
    }
    struct timespec pause = {0, 10 * 1000 * 1000};  // polls the shell's start, 10 ms apart
    nanosleep(&pause, nullptr);
  }
  close(input[1]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(e.cause, Cause::kInUse);
  EXPECT_EQ(e.holder, longName);
}

// In this process's own hands (a second object, or a descriptor of its own): the lock and the
// exclusive flag still refuse, root or not.
TEST_F(PortOwnership, ExclusivityWithinThisProcessStillRefuses) {
  CRS232 first(comm_, clock_);
  ASSERT_EQ(first.Open(1, 57600, 'N', 8, 1), 1);
  CRS232 second(comm_, clock_);
  EXPECT_EQ(second.Open(1, 57600, 'N', 8, 1), 0);
  EXPECT_EQ(second.LastOpenError().cause, Cause::kInUse);
  first.Close();

  ASSERT_EQ(ioctl(slave_, TIOCEXCL), 0);  // set by someone else
  EXPECT_EQ(second.Open(1, 57600, 'N', 8, 1), 0);
  EXPECT_EQ(second.LastOpenError().cause, Cause::kInUse);
  EXPECT_TRUE(Excl(slave_));  // and left as it was
  ASSERT_EQ(ioctl(slave_, TIOCNXCL), 0);
  EXPECT_EQ(second.Open(1, 57600, 'N', 8, 1), 1);
}

TEST_F(PortOwnership, AnOpenPortCarriesOurLockAndClosingRemovesOnlyWhatWeSet) {
  {
    CRS232 port(comm_, clock_);
    ASSERT_EQ(port.Open(1, 57600, 'N', 8, 1), 1);
    EXPECT_TRUE(Excl(slave_));
    EXPECT_EQ(ReadText(lockFile_), std::string(10 - std::to_string(getpid()).size(), ' ') +
                                       std::to_string(getpid()) + "\n");
    port.Close();
    EXPECT_FALSE(Excl(slave_));
    EXPECT_FALSE(locks_.Exists(PortAccess::LockFileName(slavePath_)));
  }
  // A lock file that another process took over meanwhile stays.
  OtherProgram other("cu", [] { return true; });
  CRS232 port(comm_, clock_);
  ASSERT_EQ(port.Open(1, 57600, 'N', 8, 1), 1);
  WriteLockFile(lockFile_, other.pid());
  port.Close();
  EXPECT_TRUE(locks_.Exists(PortAccess::LockFileName(slavePath_)));
}

TEST_F(PortOwnership, AStaleLockFileIsReplacedByOurs) {
  WriteLockFile(lockFile_, DeadPid());
  CRS232 port(comm_, clock_);
  ASSERT_EQ(port.Open(1, 57600, 'N', 8, 1), 1);
  EXPECT_NE(ReadText(lockFile_).find(std::to_string(getpid())), std::string::npos);
  port.Close();
  EXPECT_FALSE(locks_.Exists(PortAccess::LockFileName(slavePath_)));
}

// A port offered under a stable link (/dev/serial/by-id/...) is locked under the name of the
// device the link leads to: other serial programs lock "LCK..ttyUSB0", never the link's name.
TEST_F(PortOwnership, ALinkedPortIsLockedUnderTheDevicesOwnName) {
  TempDir byId;
  const std::string link = byId.path() + "/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
  ASSERT_EQ(symlink(slavePath_.c_str(), link.c_str()), 0);
  EXPECT_EQ(PortAccess::LockFileName(link), PortAccess::LockFileName(slavePath_));
  resolver_.paths[2] = link;

  // Another program's lock under the device's own name refuses the link.
  OtherProgram other("cu", [&] {
    WriteLockFile(lockFile_, getpid());
    return true;
  });
  ASSERT_TRUE(other.ready());
  CRS232 port(comm_, clock_);
  EXPECT_EQ(port.Open(2, 57600, 'N', 8, 1), 0);
  EXPECT_EQ(port.LastOpenError().cause, Cause::kInUse);
  EXPECT_EQ(port.LastOpenError().holderPid, other.pid());

  // Our own lock, through the link, is taken under that name too.
  other.End();
  ASSERT_EQ(port.Open(2, 57600, 'N', 8, 1), 1) << DescribeOpenError(port.LastOpenError());
  EXPECT_NE(ReadText(lockFile_).find(std::to_string(getpid())), std::string::npos);
  port.Close();
  EXPECT_FALSE(locks_.Exists(PortAccess::LockFileName(slavePath_)));
}

TEST_F(PortOwnership, TheFarEndOfThePseudoTerminalIsNotAnotherProgram) {
  // A simulator holds the master and keeps the slave open besides: it is the line itself.
  int simMaster = -1, simSlave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&simMaster, &simSlave, name, nullptr, nullptr), 0);
  OtherProgram sim(
      "vt36-devsim", [] { return true; }, /*keepInherited=*/true);
  close(simMaster);
  close(simSlave);
  ASSERT_TRUE(sim.ready());
  resolver_.paths[5] = name;
  CRS232 port(comm_, clock_);
  EXPECT_EQ(port.Open(5, 57600, 'N', 8, 1), 1) << DescribeOpenError(port.LastOpenError());
}

TEST_F(PortOwnership, PortsThatAreNotThereOrNotSerialSaySo) {
  TempDir dir;
  resolver_.paths[2] = dir.path() + "/ttyUSB7";
  resolver_.paths[3] = dir.Write("notes.txt", "text");
  resolver_.paths[4] = "/dev/null";
  CRS232 port(comm_, clock_);
  struct Case {
    int port;
    Cause cause;
  };
  for (const Case& c : {Case{2, Cause::kGone}, Case{3, Cause::kNotSerialPort},
                        Case{4, Cause::kNotSerialPort}, Case{9, Cause::kNotMapped}}) {
    EXPECT_EQ(port.Open(c.port, 57600, 'N', 8, 1), 0) << c.port;
    EXPECT_EQ(port.LastOpenError().cause, c.cause) << c.port;
  }
  EXPECT_TRUE(LinuxPortMap::IsTerminalDevice(slavePath_));
  EXPECT_FALSE(LinuxPortMap::IsTerminalDevice("/dev/null"));
}

// The window looks at all its ports in one walk through the processes: each port gets the
// answer it gets alone, whatever the others are (held, the line's own far end, free, gone, no
// serial port, locked) and in whichever order they come.
TEST_F(PortOwnership, PortsLookedAtTogetherAnswerAsEachAlone) {
  OtherProgram minicom("minicom", [&] { return OpenPort(slavePath_) >= 0; });
  ASSERT_TRUE(minicom.ready());
  // A simulator holds the master and the slave of a second terminal: the line itself.
  int simMaster = -1, simSlave = -1;
  char simName[128] = {};
  ASSERT_EQ(openpty(&simMaster, &simSlave, simName, nullptr, nullptr), 0);
  OtherProgram sim(
      "vt36-devsim", [] { return true; }, /*keepInherited=*/true);
  close(simMaster);
  close(simSlave);
  ASSERT_TRUE(sim.ready());
  // A third terminal only this process has open, and a fourth behind a live lock file.
  int freeMaster = -1, freeSlave = -1, lockedMaster = -1, lockedSlave = -1;
  char freeName[128] = {}, lockedName[128] = {};
  ASSERT_EQ(openpty(&freeMaster, &freeSlave, freeName, nullptr, nullptr), 0);
  ASSERT_EQ(openpty(&lockedMaster, &lockedSlave, lockedName, nullptr, nullptr), 0);
  OtherProgram cu("cu", [&] {
    WriteLockFile(locks_.path() + "/" + PortAccess::LockFileName(lockedName), getpid());
    return true;
  });
  ASSERT_TRUE(cu.ready());
  TempDir dir;

  struct Case {
    std::string device;
    Cause cause;  // kNone: nothing in the way
    pid_t holder;
  };
  const std::vector<Case> cases = {{simName, Cause::kNone, 0},
                                   {slavePath_, Cause::kInUse, minicom.pid()},
                                   {freeName, Cause::kNone, 0},
                                   {dir.path() + "/ttyUSB7", Cause::kGone, 0},
                                   {lockedName, Cause::kInUse, cu.pid()},
                                   {"/dev/null", Cause::kNotSerialPort, 0}};
  const PortAccess access(Options());
  for (const bool reversed : {false, true}) {
    std::vector<Case> order = cases;
    if (reversed) std::reverse(order.begin(), order.end());
    std::vector<std::string> devices;
    for (const Case& c : order) devices.push_back(c.device);
    const std::vector<std::optional<CommOpenError>> together = access.FindObstacles(devices, true);
    ASSERT_EQ(together.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE(order[i].device + (reversed ? " (reversed)" : ""));
      const std::optional<CommOpenError> alone = access.FindObstacle(order[i].device, true);
      EXPECT_EQ(together[i].value_or(CommOpenError{}).cause, order[i].cause);
      EXPECT_EQ(together[i].value_or(CommOpenError{}).holderPid, order[i].holder);
      EXPECT_EQ(together[i].value_or(CommOpenError{}).device,
                order[i].cause == Cause::kNone ? "" : order[i].device);
      EXPECT_EQ(alone.value_or(CommOpenError{}).cause, order[i].cause);
      EXPECT_EQ(alone.value_or(CommOpenError{}).holderPid, order[i].holder);
    }
  }
  for (int fd : {freeMaster, freeSlave, lockedMaster, lockedSlave}) close(fd);
}

TEST_F(PortOwnership, AFarEndThatGoesAwayIsNoticed) {
  CRS232 port(comm_, clock_);
  ASSERT_EQ(port.Open(1, 57600, 'N', 8, 1), 1);
  EXPECT_FALSE(port.DeviceVanished());
  close(master_);
  master_ = -1;
  EXPECT_TRUE(port.DeviceVanished());
  port.Close();
  EXPECT_FALSE(port.DeviceVanished());  // a closed port has nothing to lose
}

// Runs `body` as the unprivileged user "nobody" in a child process and returns what it wrote.
std::optional<std::string> AsNobody(const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
    const std::string text = body();
    if (write(out[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(4);
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

TEST_F(PortOwnership, AUserWithoutAccessIsToldWhichGroupToJoin) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a part of the test as another user";
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "this system has no group dialout";
  ASSERT_EQ(chown(slavePath_.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(slavePath_.c_str(), 0660), 0);

  const std::optional<std::string> said = AsNobody([&] {
    PosixCommApi comm(resolver_, Options());
    CRS232 port(comm, clock_);
    if (port.Open(1, 57600, 'N', 8, 1) != 0) return std::string("opened");
    const std::string mark =
        PortAccess(Options()).FindObstacle(slavePath_, true).value_or(CommOpenError{}).group;
    return DescribeOpenError(port.LastOpenError()) + "|" + mark;
  });
  ASSERT_TRUE(said.has_value());
  EXPECT_EQ(*said, "Permission denied: " + slavePath_ +
                       " belongs to the group dialout. Add yourself to it (sudo usermod -aG "
                       "dialout $USER), then log out and log in again.|dialout");
}

}  // namespace
