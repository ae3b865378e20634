/*
 * Gives serial devices numbers from 1 to 100 and answers questions about the device behind a
 * number. One pass, Scan, reloads the settings, walks the sysfs tty folder, numbers hardware that
 * no entry leads to yet, and ends by rebuilding the list of present ports. Open and ListPorts
 * repeat that pass each time; lookups by number run it only if none has run yet, and otherwise
 * answer from the tables it left. Three tables share one range of numbers, so a number is free
 * only when none of them holds it. EnumValue never scans, so Open has to come first.
 */
#include "platform/posix/linux_port_map.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/posix/port_access.h"
#include "platform/posix/sysfs_files.h"

namespace fs = std::filesystem;

namespace {

using sysfs::Canonical;
using sysfs::Exists;
using sysfs::FirstLine;

// "COMn" with n from 1 to 100 written without leading zeros, the letters in any case; else -1.
int ParsePortKey(const std::string& key) {
  // "COM1" has 4 characters and "COM100" has 6. The check also makes the fixed indexes below valid
  // and keeps n to three digits, so it cannot overflow.
  if (key.size() < 4 || key.size() > 6) return -1;
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(key[i])) != "COM"[i]) return -1;
  }
  // Refuses "COM0" and "COM01", so a number has one spelling apart from the case of its letters.
  if (key[3] == '0') return -1;
  int n = 0;
  for (std::size_t i = 3; i < key.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(key[i]))) return -1;
    n = n * 10 + (key[i] - '0');
  }
  return n >= 1 && n <= LinuxPortMap::kHighestPort ? n : -1;
}

std::string PortKey(int n) {
  return "COM" + std::to_string(n);
}

// Names sorted so that ttyUSB2 comes before ttyUSB10: new devices are numbered in this order.
std::vector<std::string> SortedEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that is missing or cannot be read gives an empty list, not an exception.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Splits "ttyUSB10" into ("ttyUSB", 10), so the tails compare as numbers. A tail of more than 9
  // digits counts as 0, which keeps atol within range.
  auto split = [](const std::string& s) {
    std::size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    const std::string tail = s.substr(digits);
    return std::make_pair(s.substr(0, digits), tail.size() > 9 ? 0L : std::atol(tail.c_str()));
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const auto ka = split(a);
    const auto kb = split(b);
    // Names such as "a1" and "a01" split alike; comparing the full text then keeps the order
    // definite.
    return ka != kb ? ka < kb : a < b;
  });
  return names;
}

}  // namespace

LinuxPortMap::LinuxPortMap(PortSettings& settings, std::string sysfsTtyFolder,
                           std::string devFolder, std::string byIdFolder, std::string byPathFolder)
    : settings_(settings),
      sysfsTty_(std::move(sysfsTtyFolder)),
      dev_(std::move(devFolder)),
      byId_(std::move(byIdFolder)),
      byPath_(std::move(byPathFolder)) {}

// The leading :: is needed: without it the name would mean this member, which would call itself
// without end.
bool LinuxPortMap::IsTerminalDevice(const std::string& path) {
  return ::IsTerminalDevice(path);
}

// True only for numbers in saved_, which includes one whose write to the settings failed in this
// run.
bool LinuxPortMap::KeepsPort(int portNumber) {
  EnsureScanned();
  return saved_.count(portNumber) != 0;
}

bool LinuxPortMap::Open() {
  Scan();
  return !present_.empty();
}

long LinuxPortMap::EnumValue(std::uint32_t index, std::string& name, std::size_t nameCapacity,
                             std::string& data, std::size_t dataCapacity) {
  if (index >= present_.size()) return devmap::kNoMoreItems;
  const PortInfo& port = present_[index];
  const std::string portName = PortKey(port.number);
  // Each capacity must leave room for one character beyond the text. When either is too small,
  // neither output is touched.
  if (port.path.size() + 1 > nameCapacity || portName.size() + 1 > dataCapacity)
    return devmap::kMoreData;
  name = port.path;
  data = portName;
  return devmap::kSuccess;
}

std::optional<std::string> LinuxPortMap::DevicePathFor(int portNumber) {
  EnsureScanned();
  if (const std::string* path = PathOf(portNumber)) return *path;
  return std::nullopt;
}

// The pointer leads into one of the tables, so it must not be kept across a Scan, which clears or
// erases entries.
const std::string* LinuxPortMap::PathOf(int n) const {
  for (const auto* table : {&saved_, &thisRun_, &pending_}) {
    if (auto it = table->find(n); it != table->end()) return &it->second;
  }
  return nullptr;
}

// An empty result means either that the number has no device or that no obstacle was found.
std::string LinuxPortMap::PortObstacle(int portNumber) {
  const std::optional<std::string> path = DevicePathFor(portNumber);
  if (!path) return {};
  const std::optional<CommOpenError> obstacle = PortAccess().FindObstacle(*path, true);
  return obstacle ? DescribeObstacle(*obstacle) : std::string();
}

std::vector<std::string> LinuxPortMap::PortObstacles(const std::vector<int>& portNumbers) {
  std::vector<std::string> paths;
  // With ports {3, 7, 9} and 7 unmapped, this becomes {0, 2}, so the second finding lands in the
  // third result and the one for port 7 stays empty.
  std::vector<std::size_t> mapped;  // the index in portNumbers of each path
  for (std::size_t i = 0; i < portNumbers.size(); ++i) {
    if (const std::optional<std::string> path = DevicePathFor(portNumbers[i])) {
      paths.push_back(*path);
      mapped.push_back(i);
    }
  }
  std::vector<std::string> obstacles(portNumbers.size());
  const std::vector<std::optional<CommOpenError>> found = PortAccess().FindObstacles(paths, true);
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (found[k]) obstacles[mapped[k]] = DescribeObstacle(*found[k]);
  }
  return obstacles;
}

std::string LinuxPortMap::DescribePort(int portNumber) {
  const std::optional<std::string> path = DevicePathFor(portNumber);
  if (!path) return {};
  const std::string node = NodeOf(*path);
  if (node.empty()) return {};
  // The USB device (the folder with idVendor) sits one to three levels above the tty's device:
  // .../1-1 (device) / 1-1:1.0 (interface) / ttyUSB0 (usb-serial port).
  const fs::path dir = UsbDeviceOf(node);
  if (dir.empty()) return {};
  const std::string manufacturer = FirstLine(dir / "manufacturer");
  const std::string product = FirstLine(dir / "product");
  // With one of the two missing, the other stands alone without a stray blank.
  if (manufacturer.empty() || product.empty()) return manufacturer + product;
  return manufacturer + " " + product;
}

std::string LinuxPortMap::AdapterSerialNumber(int portNumber) {
  const std::optional<std::string> path = DevicePathFor(portNumber);
  const std::string node = path ? NodeOf(*path) : std::string();
  const fs::path dir = node.empty() ? fs::path() : UsbDeviceOf(node);
  return dir.empty() ? std::string() : FirstLine(dir / "serial");
}

fs::path LinuxPortMap::UsbDeviceOf(const std::string& node) const {
  // The link has to be resolved first, since the parents of the link's own path are not the
  // parents of the device. For .../1-1/1-1:1.0/ttyUSB0 the loop tests ttyUSB0, then 1-1:1.0, and
  // finds idVendor at 1-1.
  fs::path dir = Canonical(fs::path(sysfsTty_) / node / "device");
  for (int level = 0; level < 4 && !dir.empty() && dir != dir.root_path(); ++level) {
    if (Exists(dir / "idVendor")) return dir;
    dir = dir.parent_path();
  }
  return {};
}

std::vector<LinuxPortMap::PortInfo> LinuxPortMap::ListPorts() {
  Scan();
  // Descriptions are filled in on a copy; the entries in present_ keep theirs empty.
  std::vector<PortInfo> ports = present_;
  for (PortInfo& port : ports) port.description = DescribePort(port.number);
  return ports;
}

int LinuxPortMap::AddForThisRun(const std::string& devicePath) {
  EnsureScanned();
  if (int n = NumberForPath(devicePath); n != -1) return n;
  const int n = LowestFreeNumber();
  if (n == -1) return -1;
  thisRun_[n] = devicePath;
  // Only the list is rebuilt, without a new scan. A path that fails the terminal check still gets
  // its number but is not listed.
  ListPresent();
  return n;
}

void LinuxPortMap::Scan() {
  scanned_ = true;
  saveFailed_ = false;
  saved_.clear();
  for (const auto& [key, value] : settings_.ReadAll()) {
    const int n = ParsePortKey(key);
    // emplace keeps the first entry, so if "COM3" and "com3" are both there, the one read first
    // counts.
    if (n != -1 && !value.empty()) saved_.emplace(n, value);
  }
  // A run-only number that the settings have taken meanwhile gives way to them.
  for (auto it = thisRun_.begin(); it != thisRun_.end();) {
    it = saved_.count(it->first) ? thisRun_.erase(it) : std::next(it);
  }
  // Adapters still waiting for their link are looked at afresh; each keeps its number if it
  // can, so the number shown does not change when the link appears.
  std::map<std::string, int> waited;
  // Turned round to path and number, because the loop below looks up a waiting adapter by its node
  // path.
  for (const auto& [n, path] : pending_) waited[path] = n;
  pending_.clear();

  // Comparing nodes rather than paths recognises a device whether its entry names the node or a
  // link to it. An absent device adds "", which matches no node.
  std::vector<std::string> mappedNodes;
  for (const auto* table : {&saved_, &thisRun_}) {
    for (const auto& [n, path] : *table) mappedNodes.push_back(NodeOf(path));
  }
  for (const std::string& node : SortedEntries(sysfsTty_)) {
    if (!HasRealHardware(node) || !Exists(fs::path(dev_) / node)) continue;
    if (std::find(mappedNodes.begin(), mappedNodes.end(), node) != mappedNodes.end()) continue;
    const std::string nodePath = (fs::path(dev_) / node).string();
    int n = -1;
    if (auto it = waited.find(nodePath); it != waited.end() && !PathOf(it->second)) n = it->second;
    if (n == -1) n = LowestFreeNumber();
    // No number is left for any later node either, as a waiting adapter's old number would also be
    // taken.
    if (n == -1) break;
    mappedNodes.push_back(node);
    const std::string stable = StableNameFor(node);
    if (stable.empty()) {
      // Entering it here already reserves the number, so the next node in this loop cannot get it.
      pending_[n] = nodePath;
      continue;
    }
    saved_[n] = stable;
    // Listed this run even when it cannot be saved; it gets a number again next time.
    if (!settings_.WriteEntry(PortKey(n), stable)) saveFailed_ = true;
  }
  ListPresent();
}

void LinuxPortMap::ListPresent() {
  present_.clear();
  std::vector<fs::path> devices;  // each device once, under its lowest number
  // Counting upwards makes the lowest number win: with COM2=/dev/ttyUSB0 and COM5 a link to the
  // same node, only COM2 is listed.
  for (int n = 1; n <= kHighestPort; ++n) {
    const std::string* path = PathOf(n);
    if (path == nullptr || !isTerminal_(*path)) continue;
    fs::path device = Canonical(*path);
    // A path that cannot be resolved is compared by its own text.
    if (device.empty()) device = *path;
    if (std::find(devices.begin(), devices.end(), device) != devices.end()) continue;
    devices.push_back(device);
    present_.push_back({n, *path, {}});
  }
}

int LinuxPortMap::LowestFreeNumber() const {
  for (int n = 1; n <= kHighestPort; ++n) {
    if (!PathOf(n)) return n;
  }
  return -1;
}

int LinuxPortMap::NumberForPath(const std::string& path) const {
  const fs::path target = Canonical(path);
  for (const auto* table : {&saved_, &thisRun_, &pending_}) {
    for (const auto& [n, known] : *table) {
      // Equal text is enough, so an absent device is still found under its number; otherwise both
      // paths must resolve to the same place.
      if (known == path) return n;
      if (!target.empty() && Canonical(known) == target) return n;
    }
  }
  return -1;
}

std::string LinuxPortMap::NodeOf(const std::string& path) const {
  const fs::path device = Canonical(path);
  // The device must sit directly in the device folder: /dev/pts/3 gives "". The folder is resolved
  // too, so that it may itself be reached through a link.
  if (device.empty() || device.parent_path() != Canonical(dev_)) return {};
  return device.filename().string();
}

std::string LinuxPortMap::StableNameFor(const std::string& node) const {
  const fs::path usb = UsbDeviceOf(node);
  if (usb.empty()) return (fs::path(dev_) / node).string();
  // udev names by-id links after vendor, product and serial number: without a serial number
  // two adapters of one kind share the name, so only the socket tells them apart.
  const bool hasSerial = !FirstLine(usb / "serial").empty();
  return LinkTo(hasSerial ? byId_ : byPath_, node);
}

std::string LinuxPortMap::LinkTo(const std::string& folder, const std::string& node) const {
  const fs::path device = Canonical(fs::path(dev_) / node);
  // Also guards the comparison below, where an unresolvable link would equal an empty device.
  if (device.empty()) return {};
  for (const std::string& link : SortedEntries(folder)) {
    const fs::path linkPath = fs::path(folder) / link;
    if (Canonical(linkPath) == device) return linkPath.string();
  }
  return {};
}

bool LinuxPortMap::HasRealHardware(const std::string& node) const {
  const fs::path entry = fs::path(sysfsTty_) / node;
  // Virtual terminals, ptys and the like have no device behind them.
  if (!Exists(entry / "device")) return false;
  // USB nodes are accepted before the type is read, so they do not depend on that file.
  if (node.rfind("ttyUSB", 0) == 0 || node.rfind("ttyACM", 0) == 0) return true;
  // A UART driver reports the chip it found; 0 means no UART answers at this port, which is
  // what the legacy ttyS nodes without hardware say.
  const std::string type = FirstLine(entry / "type");
  if (type.empty()) return false;
  char* end = nullptr;
  const long value = std::strtol(type.c_str(), &end, 10);
  // The whole line must be a number: "4" passes, while "0", "4x" and plain text do not.
  return end != type.c_str() && *end == '\0' && value != 0;
}
