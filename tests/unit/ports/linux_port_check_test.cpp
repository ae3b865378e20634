// The pre-flight check over a fake sysfs, /dev, /proc and group file: each kind of adapter,
// each holder, each state of access, and the verdict each gives.
#include "platform/posix/port_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_linux_system.h"

namespace {

namespace fs = std::filesystem;
using fake_linux::FakeSystem;
using fake_linux::WriteFile;

constexpr char kUser[] = "tech";

// The fake system, a group file that names the group of the fake /dev's files "dialout", and a
// user who is not the files' owner.
class CheckRig {
 public:
  // Makes a user who matches the fake files neither as owner nor by primary group: both ids are
  // one above the real ones, so owner 1000 and group 1000 give uid 1001 and gid 1001. Access by
  // group can then come only from user.groups, which a case fills in itself.
  CheckRig() {
    struct stat st {};
    stat(sys.dev().c_str(), &st);
    fileGid = st.st_gid;
    user.uid = st.st_uid + 1;
    user.gid = fileGid + 1;
    user.name = kUser;
    // Both folders exist in every case, so a system with no processes and no lock files has empty
    // folders to look through, not absent ones.
    fs::create_directories(sys.root() / "proc");
    fs::create_directories(sys.root() / "lock");
  }
  // Who is listed in dialout in the group database.
  void GroupMembers(const std::string& members) {
    // Writes only the group database, as in "dialout:x:1000:someone,tech". What the running login
    // may use is user.groups, set apart from this, because a user can be listed here and still
    // lack the group until the next login.
    WriteFile(sys.root() / "etc/group",
              "dialout:x:" + std::to_string(fileGid) + ":" + members + "\n");
  }
  // A process in the fake /proc; `holds` is a device it has open ("" for none).
  void Process(int pid, const std::string& comm, const std::string& cmdline,
               const std::string& holds) {
    const fs::path dir = sys.root() / "proc" / std::to_string(pid);
    WriteFile(dir / "comm", comm + "\n");
    // The kernel separates the arguments in cmdline with NUL bytes and ends the last one with
    // another, so the spaces are turned into NULs. An argument that itself contains a space cannot
    // be expressed this way.
    std::string args = cmdline;
    std::replace(args.begin(), args.end(), ' ', '\0');
    WriteFile(dir / "cmdline", args + std::string(1, '\0'));
    fs::create_directories(dir / "fd");
    // An open file shows up under fd as a link to its path. The cases pass the /dev node here but
    // check the by-id link, so a holder is found only if the check resolves both to one device.
    if (!holds.empty()) fs::create_symlink(holds, dir / "fd/3");
  }
  PortFindings Check(const std::string& device) {
    PortCheckSystem s;
    s.sysClassTty = sys.tty().string();
    s.proc = (sys.root() / "proc").string();
    s.lockFolders = {(sys.root() / "lock").string()};
    s.groupFile = (sys.root() / "etc/group").string();
    s.brlttyPrograms = {(sys.root() / "usr/bin/brltty").string()};
    s.udevRuleFolders = {(sys.root() / "lib/udev/rules.d").string()};
    s.udevData = (sys.root() / "run/udev/data").string();
    // Existence alone counts as being a terminal here. fs::exists follows links, so a by-id name
    // passes only while the node behind it is there.
    s.isTerminal = [](const std::string& path) { return fs::exists(path); };
    // The user is copied in at the time of the check, so a case may change the uid or groups at
    // any point while it lays out the system.
    s.user = user;
    return PortCheck(s).Check(device);
  }

  FakeSystem sys;
  unsigned fileGid = 0;
  UserIdentity user;
};

// One system and the report expected from it. The layout is a function, not data, because each
// case needs its own mix of processes, rules and permissions on a fresh rig.
struct Case {
  const char* name;
  // Lays out the system; returns the device to check.
  std::function<std::string(CheckRig&)> make;
  bool ready;
  std::vector<std::string> lines;  // each must be in the report
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failure would dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::string Plug(CheckRig& r, const std::string& node, const std::string& vendor,
                 const std::string& product, const std::string& driver,
                 const std::string& latency = "", const std::string& productName = "") {
  FakeSystem::Usb usb{node, "usb-" + node, true, true, "", productName};
  usb.vendorId = vendor;
  usb.productId = product;
  usb.driver = driver;
  usb.latencyTimer = latency;
  r.sys.Plug(usb);
  // Mode 0660 lets in the owner and the group only, which makes group membership decide for the
  // rig's user. It is set after plugging in because the node has to exist, and chmod, unlike file
  // creation, is not narrowed by the umask.
  chmod(r.sys.Dev(node).c_str(), 0660);
  return r.sys.ById("usb-" + node);
}

const Case kCases[] = {
    {"FtdiAdapterReady",
     [](CheckRig& r) {
       r.GroupMembers(kUser);
       // Being in the database and in the login's own groups is the full, working state; the two
       // cases after this one take away both, then only the second.
       r.user.groups = {r.fileGid};
       return Plug(r, "ttyUSB0", "0403", "6001", "ftdi_sio", "16", "FT232R USB UART");
     },
     true,
     {"driver: ftdi_sio", "USB: 0403:6001, FT232R USB UART, serial number S1",
      "latency timer: 16 ms (each reply can wait that long; the update asks the driver for low "
      "latency while it runs)",
      "held by: no other program", "group: dialout; you may open it",
      "ModemManager: not running", "brltty: not installed", "verdict: ready"}},
    {"Cp210xNotInTheGroup",
     [](CheckRig& r) {
       r.GroupMembers("someone");
       return Plug(r, "ttyUSB1", "10c4", "ea60", "cp210x");
     },
     false,
     {"driver: cp210x", "group: dialout; you may not open it",
      "verdict: not usable. Permission denied: "}},
    {"Ch341JoinedAfterThisLoginAndBrlttyClaimsIt",
     [](CheckRig& r) {
       // The user is listed but user.groups stays empty, which is what a login older than the
       // membership looks like. The name comes second in the list, so the whole list has to be
       // read.
       r.GroupMembers("someone," + std::string(kUser));
       WriteFile(r.sys.root() / "usr/bin/brltty", "");
       WriteFile(r.sys.root() / "lib/udev/rules.d/85-brltty.rules",
                 "ENV{PRODUCT}==\"1a86/7523/*\", ATTRS{idVendor}==\"1a86\", "
                 "ATTRS{idProduct}==\"7523\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"x\"\n");
       return Plug(r, "ttyUSB2", "1a86", "7523", "ch341");
     },
     false,
     {"driver: ch341",
      "group: dialout; you are in the group, but this login began before you joined it",
      "brltty: installed, and its rules claim this adapter (1a86:7523) for a braille display: "
      "if the port disappears when the adapter is plugged in, remove brltty (sudo apt remove "
      "brltty) unless a braille display is used",
      "which you joined after this login began. Log out and log in again"}},
    {"Pl2303HeldByAProgramWithALongName",
     [](CheckRig& r) {
       r.GroupMembers(kUser);
       r.user.groups = {r.fileGid};
       // The program is there but no rule file names this adapter, which separates "installed"
       // from "claims it".
       WriteFile(r.sys.root() / "usr/bin/brltty", "");
       const std::string device = Plug(r, "ttyUSB3", "067b", "2303", "pl2303");
       // The kernel cuts comm to 15 characters, and "serial-monitor-" is exactly 15. The full name
       // in the report can only come from the first argument in cmdline.
       r.Process(4711, "serial-monitor-", "/opt/tools/serial-monitor-deluxe --baud 57600",
                 r.sys.Dev("ttyUSB3"));
       // A process that has no device open gives the search for holders something to pass over.
       r.Process(4712, "bash", "bash", "");
       return device;
     },
     false,
     {"driver: pl2303",
      "held by: serial-monitor-deluxe, process 4711: /opt/tools/serial-monitor-deluxe --baud 57600",
      "brltty: installed, does not claim this adapter",
      "is in use by serial-monitor-deluxe (process 4711: /opt/tools/serial-monitor-deluxe --baud "
      "57600). Close that program, then try again."}},
    {"AcmModemThatModemManagerProbes",
     [](CheckRig& r) {
       r.GroupMembers(kUser);
       r.user.groups = {r.fileGid};
       r.Process(600, "ModemManager", "/usr/sbin/ModemManager", "");
       return Plug(r, "ttyACM0", "2341", "0043", "cdc_acm");
     },
     true,
     {"driver: cdc_acm", "USB: 2341:0043, serial number S1",
      "ModemManager: running, and probes this port as a modem when it appears (it holds it for "
      "a few seconds then)",
      "verdict: ready"}},
    {"AcmThatUdevTellsModemManagerToIgnore",
     [](CheckRig& r) {
       r.GroupMembers(kUser);
       r.user.groups = {r.fileGid};
       r.Process(600, "ModemManager", "/usr/sbin/ModemManager", "");
       const std::string device = Plug(r, "ttyACM1", "2341", "0043", "cdc_acm");
       // The device number links the two files: "166:1" in sysfs leads to the udev record c166:1,
       // where c stands for a character device. The record marks the port both as a candidate and
       // as ignored, and the ignore mark has to win.
       WriteFile(r.sys.tty() / "ttyACM1/dev", "166:1\n");
       WriteFile(r.sys.root() / "run/udev/data/c166:1", "E:ID_MM_CANDIDATE=1\nE:ID_MM_DEVICE_IGNORE=1\n");
       return device;
     },
     true,
     {"ModemManager: running, leaves this port alone", "verdict: ready"}},
    {"AcmHeldByModemManager",
     [](CheckRig& r) {
       r.GroupMembers(kUser);
       r.user.groups = {r.fileGid};
       const std::string device = Plug(r, "ttyACM2", "2341", "0043", "cdc_acm");
       // Here ModemManager has the port open, not merely running as in the two cases before, so
       // the verdict turns to not usable.
       r.Process(600, "ModemManager", "/usr/sbin/ModemManager", r.sys.Dev("ttyACM2"));
       return device;
     },
     false,
     {"held by: ModemManager, process 600: /usr/sbin/ModemManager",
      "is in use by ModemManager (process 600: /usr/sbin/ModemManager), which probes new "
      "adapters as modems."}},
    {"UartOfTheMainboardAsRoot",
     [](CheckRig& r) {
       r.GroupMembers("");
       r.user.uid = 0;
       r.sys.AddUart("ttyS0", "4");
       // Mode 0600 shuts the group out and the user has no groups, so being root is what makes
       // this port usable.
       chmod(r.sys.Dev("ttyS0").c_str(), 0600);
       return r.sys.Dev("ttyS0");
     },
     true,
     {"driver: serial8250", "USB: not a USB device", "group: dialout; you may open it",
      "verdict: ready"}},
    {"Unplugged",
     [](CheckRig& r) { return r.sys.ById("usb-gone"); },
     false,
     {"usb-gone does not exist. Check the name, or plug the adapter in, then try again."}},
};

class PortCheckCases : public ::testing::TestWithParam<Case> {};

TEST_P(PortCheckCases, FindEverythingAroundTheLineAndGiveOneVerdict) {
  CheckRig rig;
  const std::string device = GetParam().make(rig);
  const PortFindings f = rig.Check(device);
  EXPECT_EQ(f.Ready(), GetParam().ready);
  const std::vector<std::string> lines = f.Lines();
  // The lines are joined so that an expected text may sit in any of them and in any order; the
  // newline between them keeps a match from running across two lines.
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  for (const std::string& expected : GetParam().lines) {
    EXPECT_NE(all.find(expected), std::string::npos) << "missing: " << expected << "\n" << all;
  }
  // This has to stop the test, since front() and back() on an empty vector are undefined.
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(lines.front().rfind("device: " + device, 0), 0u) << all;
  EXPECT_EQ(lines.back().rfind("verdict: ", 0), 0u) << all;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("verdict: ", 0) == 0; }),
            1);
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ports, PortCheckCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
