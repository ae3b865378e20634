/*
 * Gathers what can be learned about one named port without opening it, and puts the findings into
 * lines for the user. Check fills a PortFindings step by step: the node, what sysfs says, the
 * access rights, ModemManager and brltty, and last the obstacle that decides the verdict. A
 * missing device or one that is no terminal ends the check early, and Lines leaves out the
 * sections that were then never filled. The places it reads come from system_, so a check can run
 * against other folders and another user than the real ones. Holders are searched for by
 * PortAccess.
 */
#include "platform/posix/port_check.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/sysfs_files.h"
#include "platform/open_error_text.h"

namespace fs = std::filesystem;

namespace {

using sysfs::Canonical;
using sysfs::Exists;
using sysfs::FirstLine;

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, which a signed char can hold, hence
  // the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline does not report an empty part after the last separator. "dialout:x:20:" would give
  // three parts without this line; with it there are four, and GroupById accepts a group that has
  // no members.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// Whether a udev rule line names this vendor and product (ATTRS{idVendor}=="1a86", ...).
bool RuleNames(const std::string& line, const std::string& vendorId, const std::string& productId) {
  // The whole line is put in lower case, so "1A86" in a rule matches "1a86" from sysfs. Searching
  // from the attribute name on finds both ATTR{idVendor} and ATTRS{idVendor}. Vendor and product
  // must stand on the same line.
  const std::string l = Lower(line);
  return l.find("idvendor}==\"" + Lower(vendorId) + "\"") != std::string::npos &&
         l.find("idproduct}==\"" + Lower(productId) + "\"") != std::string::npos;
}

// Drivers of USB modems, whose ports ModemManager takes for its own (with cdc_acm, which
// modems and many other devices share).
bool IsModemDriver(const std::string& driver) {
  static const char* const kDrivers[] = {"cdc_acm", "option", "qcserial", "sierra", "qcaux",
                                         "hso"};
  return std::any_of(std::begin(kDrivers), std::end(kDrivers),
                     [&](const char* d) { return driver == d; });
}

}  // namespace

PortCheck::PortCheck(PortCheckSystem system) : system_(std::move(system)) {}

std::optional<GroupRecord> PortCheck::GroupById(unsigned gid) const {
  // An empty groupFile means the system's group database. The id only serves to find the name
  // there, and SystemGroup then builds the record with its members.
  if (system_.groupFile.empty()) {
    group g{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrgid_r(gid, &g, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
      return std::nullopt;
    return SystemGroup(found->gr_name);
  }
  std::ifstream in(system_.groupFile);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = Split(line, ':');
    // A group line has the form name:password:gid:members, and shorter lines are skipped.
    if (fields.size() < 4) continue;
    char* end = nullptr;
    const unsigned long id = std::strtoul(fields[2].c_str(), &end, 10);
    // The id must be a whole number: an empty field stops strtoul at its start, and "20x" leaves a
    // character over. For gid 20 the line "dialout:x:20:" gives the name "dialout" and no members.
    if (end == fields[2].c_str() || *end != '\0' || id != gid) continue;
    GroupRecord record;
    record.name = fields[0];
    record.gid = gid;
    for (const std::string& m : Split(fields[3], ',')) {
      if (!m.empty()) record.members.push_back(m);
    }
    return record;
  }
  return std::nullopt;
}

bool PortCheck::ModemManagerRunning() const {
  std::error_code ec;
  // With the error code the iteration ends on a failure and does not throw, so a process folder
  // that cannot be read counts as ModemManager not running.
  for (fs::directory_iterator it(system_.proc, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    // The kernel cuts names in comm to 15 characters; "ModemManager" has 12, so comparing the
    // whole name works.
    if (FirstLine(it->path() / "comm") == "ModemManager") return true;
  }
  return false;
}

bool PortCheck::BrlttyClaims(const std::string& vendorId, const std::string& productId) const {
  // A port without USB ids is claimed by no rule, and empty ids must not be searched for, since
  // they would match a rule that compares with "".
  if (vendorId.empty() || productId.empty()) return false;
  for (const std::string& folder : system_.udevRuleFolders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      // Only rule files with brltty in their name are read, so a rule for the same adapter in
      // another package's file does not count as a claim.
      if (it->path().filename().string().find("brltty") == std::string::npos) continue;
      std::ifstream in(it->path());
      std::string line;
      while (std::getline(in, line)) {
        if (RuleNames(line, vendorId, productId)) return true;
      }
    }
  }
  return false;
}

PortFindings PortCheck::Check(const std::string& device) const {
  PortFindings f;
  f.device = device;
  CommOpenError e;
  e.device = device;
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) {
    // A name is all the check has: a mistyped one and an adapter unplugged look the same.
    e.cause = errno == ENOENT || errno == ENOTDIR ? CommOpenError::Cause::kNotFound
                                                  : CommOpenError::Cause::kOther;
    if (e.cause == CommOpenError::Cause::kOther) e.detail = std::strerror(errno);
    f.obstacle = e;
    return f;
  }
  f.node = Canonical(device).string();
  if (!system_.isTerminal(device)) {
    e.cause = CommOpenError::Cause::kNotSerialPort;
    f.obstacle = e;
    return f;
  }

  // What sysfs says of the device: its driver, the USB device above it, the latency timer.
  const fs::path entry = fs::path(system_.sysClassTty) / fs::path(f.node).filename();
  const fs::path portDevice = Canonical(entry / "device");
  if (!portDevice.empty()) {
    const fs::path driver = Canonical(portDevice / "driver");
    if (!driver.empty()) f.driver = driver.filename().string();
    fs::path usb = portDevice;
    // Climbs from the port's device to the nearest folder with an idVendor. For a path ending in
    // 1-2/1-2:1.0/ttyUSB0 that is the third one looked at, 1-2. Stopping at the first match
    // matters, because a hub further up has ids of its own.
    for (int level = 0; level < 4 && !usb.empty() && usb != usb.root_path(); ++level) {
      if (Exists(usb / "idVendor")) {
        f.vendorId = FirstLine(usb / "idVendor");
        f.productId = FirstLine(usb / "idProduct");
        f.manufacturer = FirstLine(usb / "manufacturer");
        f.product = FirstLine(usb / "product");
        f.serial = FirstLine(usb / "serial");
        break;
      }
      usb = usb.parent_path();
    }
    const std::string latency = FirstLine(portDevice / "latency_timer");
    char* end = nullptr;
    const long ms = std::strtol(latency.c_str(), &end, 10);
    // The test for an empty text is needed because strtol makes 0 of it and stops at its end, so a
    // driver without this file would seem to have a timer of 0 ms.
    if (!latency.empty() && *end == '\0' && ms >= 0 && ms <= 255)
      f.latencyTimerMs = static_cast<int>(ms);
  }

  // Who may open it.
  const UserIdentity user = system_.user.value_or(UserIdentity::OfThisProcess());
  const std::optional<GroupRecord> group = GroupById(st.st_gid);
  // A group without a name is shown by its number here, while the obstacle built below gets "" for
  // it.
  f.group = group ? group->name : std::to_string(st.st_gid);
  bool inGroup = user.gid == st.st_gid;
  for (unsigned g : user.groups) inGroup = inGroup || g == st.st_gid;
  const unsigned mode = st.st_mode;
  // As in the kernel, the first class that fits decides alone: an owner without the bits is
  // refused even if the group has them. For mode 0660 with group 20, a user in group 20 may open
  // the port and one outside it may not. Both reading and writing are required.
  if (user.uid == 0) {
    f.mayOpen = true;
  } else if (user.uid == st.st_uid) {
    f.mayOpen = (mode & S_IRUSR) && (mode & S_IWUSR);
  } else if (inGroup) {
    f.mayOpen = (mode & S_IRGRP) && (mode & S_IWGRP);
  } else {
    f.mayOpen = (mode & S_IROTH) && (mode & S_IWOTH);
  }

  // ModemManager, brltty.
  f.modemManagerRunning = ModemManagerRunning();
  if (f.modemManagerRunning) {
    // Its default (strict) filter probes modem drivers and what udev marks for it, and never
    // what udev tells it to ignore.
    bool ignore = false;
    bool process = false;
    // The number names udev's record of the device: "188:0" leads to the file c188:0. Without a
    // number the loop below reads nothing.
    const std::string number = FirstLine(entry / "dev");
    std::ifstream data(fs::path(system_.udevData) / ("c" + number));
    std::string line;
    while (!number.empty() && std::getline(data, line)) {
      ignore = ignore || line == "E:ID_MM_DEVICE_IGNORE=1";
      process = process || line == "E:ID_MM_DEVICE_PROCESS=1";
    }
    // The ignore mark wins over both the process mark and the driver, in whichever order the lines
    // stand in the record.
    f.modemManagerProbes = !ignore && (process || IsModemDriver(f.driver));
  }
  f.brlttyInstalled = std::any_of(system_.brlttyPrograms.begin(), system_.brlttyPrograms.end(),
                                  [](const std::string& p) { return Exists(p); });
  // The rules are read only when a brltty program is present, so rule files left behind by a
  // removed package raise no claim.
  f.brlttyClaims = f.brlttyInstalled && BrlttyClaims(f.vendorId, f.productId);

  // The verdict: another program first (it must let go whoever asks), then access.
  PortAccess access({system_.lockFolders, system_.proc});
  // HeldBy also sets holderUnknown, which stays false when a live lock file already names the
  // holder.
  std::optional<CommOpenError> held = access.HeldBy(device, f.holderUnknown);
  if (held) {
    held->device = device;
    f.obstacle = held;
  } else if (!f.mayOpen) {
    e.cause = CommOpenError::Cause::kPermissionDenied;
    e.group = group ? group->name : std::string();
    // Tells a user who was added to the group after logging in from one who is not in it. Without
    // a group record it is false.
    e.joinedGroupSinceLogin = group && JoinedGroupSinceLogin(user, *group);
    f.obstacle = e;
  }
  return f;
}

std::vector<std::string> PortFindings::Lines() const {
  std::vector<std::string> lines;
  // The arrow appears only for a link: "/dev/serial/by-id/x -> /dev/ttyUSB0".
  lines.push_back("device: " + device + (!node.empty() && node != device ? " -> " + node : ""));
  // These sections need a node that was found to be a terminal. A failed stat of any kind leaves
  // `node` empty, so kOther from there is covered as well.
  if (!node.empty() && (!obstacle || (obstacle->cause != CommOpenError::Cause::kNotFound &&
                                      obstacle->cause != CommOpenError::Cause::kNotSerialPort))) {
    lines.push_back("driver: " + (driver.empty() ? std::string("(not known)") : driver));
    if (vendorId.empty()) {
      lines.push_back("USB: not a USB device");
    } else {
      std::string usb = "USB: " + vendorId + ":" + productId;
      const std::string name =
          manufacturer.empty() || product.empty() ? manufacturer + product
                                                  : manufacturer + " " + product;
      // With only one of the two names known, it stands alone without a stray blank; with neither,
      // the ids are followed directly by the serial number.
      if (!name.empty()) usb += ", " + name;
      usb += serial.empty() ? ", no serial number" : ", serial number " + serial;
      lines.push_back(usb);
    }
    // Has no value when sysfs gave no number from 0 to 255, and the line is then left out. The
    // remark on waiting is added from 2 ms up.
    if (latencyTimerMs) {
      lines.push_back("latency timer: " + std::to_string(*latencyTimerMs) + " ms" +
                      (*latencyTimerMs > 1
                           ? " (each reply can wait that long; the update asks the driver for "
                             "low latency while it runs)"
                           : ""));
    }
    if (obstacle && obstacle->cause == CommOpenError::Cause::kInUse) {
      std::string who = obstacle->holder.empty() ? std::string("another program") : obstacle->holder;
      if (obstacle->holderPid > 0) who += ", process " + std::to_string(obstacle->holderPid);
      if (!obstacle->holderCommand.empty()) who += ": " + obstacle->holderCommand;
      lines.push_back("held by: " + who);
    } else if (holderUnknown) {
      lines.push_back("held by: cannot tell: other users' programs are not visible to you");
    } else {
      lines.push_back("held by: no other program");
    }
    std::string access = "group: " + group + "; ";
    // Access is told apart from use: a port held by another program can still say "you may open
    // it" here, while the verdict names the holder.
    if (mayOpen) {
      access += "you may open it";
    } else if (obstacle && obstacle->joinedGroupSinceLogin) {
      access += "you are in the group, but this login began before you joined it";
    } else {
      access += "you may not open it";
    }
    lines.push_back(access);
    lines.push_back(std::string("ModemManager: ") +
                    (!modemManagerRunning ? "not running"
                     : modemManagerProbes
                         ? "running, and probes this port as a modem when it appears (it holds "
                           "it for a few seconds then)"
                         : "running, leaves this port alone"));
    lines.push_back(std::string("brltty: ") +
                    (!brlttyInstalled ? "not installed"
                     : brlttyClaims
                         ? "installed, and its rules claim this adapter (" + vendorId + ":" +
                               productId +
                               ") for a braille display: if the port disappears when the adapter "
                               "is plugged in, remove brltty (sudo apt remove brltty) unless a "
                               "braille display is used"
                         : "installed, does not claim this adapter"));
  }
  // The verdict follows the same order as the lines above: an obstacle first, then the doubt about
  // unseen programs, and plain "ready" only when neither applies.
  lines.push_back(
      "verdict: " +
      (obstacle        ? "not usable. " + DescribeOpenError(*obstacle)
       : holderUnknown ? std::string("ready as far as can be seen, but the port may be in use by "
                                     "another user's program (run the check as root to see "
                                     "every program)")
                       : std::string("ready")));
  return lines;
}
