#include "platform/posix/linux_port_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class MemoryPortSettings : public PortSettings {
 public:
  std::map<std::string, std::string> entries;
  int writes = 0;
  std::vector<std::pair<std::string, std::string>> ReadAll() override {
    return {entries.begin(), entries.end()};
  }
  bool WriteEntry(const std::string& key, const std::string& value) override {
    entries[key] = value;
    ++writes;
    return true;
  }
};

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A small sysfs and /dev in a temp folder, laid out the way the kernel and udev lay them out.
class FakeSystem {
 public:
  FakeSystem() {
    fs::create_directories(tty());
    fs::create_directories(byId());
    fs::create_directories(byPathFolder());
  }
  fs::path tty() const { return root() / "sys/class/tty"; }
  fs::path dev() const { return root() / "dev"; }
  fs::path byId() const { return root() / "dev/serial/by-id"; }
  fs::path byPathFolder() const { return root() / "dev/serial/by-path"; }
  std::string ByPath(const std::string& name) const { return (byPathFolder() / name).string(); }
  std::string Dev(const std::string& node) const { return (dev() / node).string(); }
  std::string ById(const std::string& name) const { return (byId() / name).string(); }

  // A USB adapter: the usb device (idVendor, manufacturer, product, serial), its interface
  // and the tty below it; ttyACM nodes hang off the interface itself. Like udev, it gets a
  // by-id link (named after vendor, product and serial, so adapters without a serial number
  // share one) and a by-path link (named after the socket). Returns the by-path link.
  struct Usb {
    std::string node;
    std::string byId;  // "" = none
    bool serial = true;
    bool links = true;  // false: udev has not made the links yet
    std::string manufacturer;
    std::string product;
  };
  std::string Plug(const Usb& a) {
    const std::string socket = std::to_string(++usb_);
    const fs::path usb = root() / "sys/devices/pci0000:00/usb1" / ("1-" + socket);
    WriteFile(usb / "idVendor", "0403\n");
    if (!a.manufacturer.empty()) WriteFile(usb / "manufacturer", a.manufacturer + "\n");
    if (!a.product.empty()) WriteFile(usb / "product", a.product + "\n");
    if (a.serial) WriteFile(usb / "serial", "S" + socket + "\n");
    fs::path device = usb / (usb.filename().string() + ":1.0");
    if (a.node.rfind("ttyUSB", 0) == 0) device /= a.node;
    fs::create_directories(device);
    AddNode(a.node, device);
    const std::string byPath = ByPath("pci-0000:00:14.0-usb-0:" + socket + ":1.0-port0");
    if (a.links) MakeLinks(a.node, a.byId, byPath);
    return byPath;
  }
  // What udev does a moment after the kernel: the links. Re-pointed when the name is taken.
  void MakeLinks(const std::string& node, const std::string& byIdName, const std::string& byPath) {
    if (!byIdName.empty()) {
      fs::remove(byId() / byIdName);
      fs::create_symlink("../../" + node, byId() / byIdName);
    }
    fs::create_symlink("../../" + node, byPath);
  }
  // An adapter with a serial number when it has a by-id name.
  std::string PlugUsb(const std::string& node, const std::string& byIdName,
                      const std::string& manufacturer = "", const std::string& product = "") {
    return Plug({node, byIdName, !byIdName.empty(), true, manufacturer, product});
  }
  // A UART found by a serial driver: `type` is the chip the driver found, 0 = none.
  void AddUart(const std::string& node, const std::string& type) {
    const fs::path device = root() / "sys/devices/platform/serial8250";
    fs::create_directories(device);
    AddNode(node, device);
    if (!type.empty()) WriteFile(tty() / node / "type", type + "\n");
  }
  // A node with no device behind it (virtual terminals, ptys and the like).
  void AddVirtual(const std::string& node) {
    fs::create_directories(tty() / node);
    WriteFile(dev() / node, "");
  }
  void Unplug(const std::string& node) {
    fs::remove_all(tty() / node);
    fs::remove(dev() / node);
    for (const fs::path& folder : {byId(), byPathFolder()}) {
      for (const auto& link : fs::directory_iterator(folder)) {
        if (fs::read_symlink(link.path()).filename() == node) fs::remove(link.path());
      }
    }
  }

  // The fake /dev holds plain files; a path counts as a terminal when it is there.
  LinuxPortMap Map(PortSettings& settings) const {
    LinuxPortMap map(settings, tty().string(), dev().string(), byId().string(),
                     byPathFolder().string());
    map.SetTerminalCheck([](const std::string& path) { return fs::exists(path); });
    return map;
  }

 private:
  fs::path root() const { return dir_.path(); }
  void AddNode(const std::string& node, const fs::path& device) {
    fs::create_directories(tty() / node);
    fs::create_directory_symlink(device, tty() / node / "device");
    WriteFile(dev() / node, "");
  }
  TempDir dir_;
  int usb_ = 0;
};

// What Open and EnumValue list, as (name, data).
std::vector<std::pair<std::string, std::string>> Listing(LinuxPortMap& map) {
  std::vector<std::pair<std::string, std::string>> values;
  if (!map.Open()) return values;
  std::string name, data;
  for (std::uint32_t i = 0; map.EnumValue(i, name, 501, data, 51) == devmap::kSuccess; ++i)
    values.emplace_back(name, data);
  map.Close();
  return values;
}

using Values = std::vector<std::pair<std::string, std::string>>;

TEST(LinuxPortMap, NumbersNewDevicesWithTheLowestFreeNumbers) {
  FakeSystem sys;
  sys.AddUart("ttyS7", "");  // only the explicit entry below makes this one a port
  MemoryPortSettings settings;
  settings.entries = {{"COM1", sys.Dev("ttyS7")},    // present: listed
                      {"COM3", sys.Dev("ttyUSB9")},  // absent: number kept, not listed
                      {"COM0", sys.Dev("ttyX")},    {"COM04", sys.Dev("ttyX")},
                      {"COM101", sys.Dev("ttyX")},  {"Port", sys.Dev("ttyX")}};
  sys.PlugUsb("ttyUSB1", "usb-FTDI_FT232R_A1-if00-port0");
  const std::string noSerial = sys.PlugUsb("ttyUSB10", "");
  sys.PlugUsb("ttyUSB0", "usb-Prolific_PL2303-if00-port0");
  sys.PlugUsb("ttyACM0", "usb-Arduino_Uno_75-if00");
  LinuxPortMap map = sys.Map(settings);

  EXPECT_EQ(Listing(map), (Values{{sys.Dev("ttyS7"), "COM1"},
                                  {sys.ById("usb-Arduino_Uno_75-if00"), "COM2"},
                                  {sys.ById("usb-Prolific_PL2303-if00-port0"), "COM4"},
                                  {sys.ById("usb-FTDI_FT232R_A1-if00-port0"), "COM5"},
                                  {noSerial, "COM6"}}));
  EXPECT_EQ(settings.entries["COM2"], sys.ById("usb-Arduino_Uno_75-if00"));
  EXPECT_EQ(settings.entries["COM6"], noSerial);
  EXPECT_EQ(settings.entries["COM3"], sys.Dev("ttyUSB9"));
  EXPECT_EQ(settings.writes, 4);
  EXPECT_EQ(map.DevicePathFor(3), sys.Dev("ttyUSB9"));
  EXPECT_EQ(map.DevicePathFor(4), sys.ById("usb-Prolific_PL2303-if00-port0"));
  EXPECT_EQ(map.DevicePathFor(7), std::nullopt);

  // A second look finds nothing new to write.
  Listing(map);
  EXPECT_EQ(settings.writes, 4);
}

TEST(LinuxPortMap, AnAdapterKeepsItsNumberAcrossRunsAndReplugging) {
  FakeSystem sys;
  MemoryPortSettings settings;
  sys.PlugUsb("ttyUSB0", "usb-FTDI_A-if00-port0");
  sys.PlugUsb("ttyUSB1", "usb-FTDI_B-if00-port0");
  {
    LinuxPortMap first = sys.Map(settings);
    ASSERT_EQ(Listing(first).size(), 2u);
  }
  // A was unplugged; the next run keeps COM1 for it and gives a new adapter COM3.
  sys.Unplug("ttyUSB0");
  sys.PlugUsb("ttyUSB2", "usb-FTDI_C-if00-port0");
  LinuxPortMap second = sys.Map(settings);
  EXPECT_EQ(Listing(second), (Values{{sys.ById("usb-FTDI_B-if00-port0"), "COM2"},
                                     {sys.ById("usb-FTDI_C-if00-port0"), "COM3"}}));

  // A comes back under another node name: same number.
  sys.PlugUsb("ttyUSB0", "usb-FTDI_A-if00-port0");
  EXPECT_EQ(Listing(second), (Values{{sys.ById("usb-FTDI_A-if00-port0"), "COM1"},
                                     {sys.ById("usb-FTDI_B-if00-port0"), "COM2"},
                                     {sys.ById("usb-FTDI_C-if00-port0"), "COM3"}}));
  EXPECT_EQ(settings.entries.size(), 3u);
}

TEST(LinuxPortMap, ExplicitEntryForADeviceWinsOverNumbering) {
  FakeSystem sys;
  sys.PlugUsb("ttyUSB0", "usb-FTDI_A-if00-port0");
  sys.PlugUsb("ttyACM0", "usb-Arduino-if00");
  MemoryPortSettings settings;
  // By its /dev name and by its by-id link: either way the device is already mapped.
  settings.entries = {{"COM7", sys.Dev("ttyUSB0")}, {"COM9", sys.ById("usb-Arduino-if00")}};
  LinuxPortMap map = sys.Map(settings);
  EXPECT_EQ(Listing(map),
            (Values{{sys.Dev("ttyUSB0"), "COM7"}, {sys.ById("usb-Arduino-if00"), "COM9"}}));
  EXPECT_EQ(settings.writes, 0);
}

struct NodeCase {
  const char* name;
  void (*make)(FakeSystem&);
  bool listed;
};

const NodeCase kNodeCases[] = {
    {"UsbSerial", [](FakeSystem& s) { s.PlugUsb("ttyUSB0", ""); }, true},
    {"UsbModem", [](FakeSystem& s) { s.PlugUsb("ttyACM0", ""); }, true},
    {"UartWithKnownType", [](FakeSystem& s) { s.AddUart("ttyS0", "4"); }, true},
    {"UnusedLegacyUart", [](FakeSystem& s) { s.AddUart("ttyS1", "0"); }, false},
    {"UartWithoutType", [](FakeSystem& s) { s.AddUart("ttyS2", ""); }, false},
    {"UartWithGarbageType", [](FakeSystem& s) { s.AddUart("ttyS3", "n/a"); }, false},
    {"VirtualTerminal", [](FakeSystem& s) { s.AddVirtual("tty0"); }, false},
    {"UsbNameWithoutDevice", [](FakeSystem& s) { s.AddVirtual("ttyUSB5"); }, false},
    {"NoDeviceFile",
     [](FakeSystem& s) {
       s.PlugUsb("ttyUSB3", "");
       fs::remove(s.Dev("ttyUSB3"));
     },
     false},
};

void PrintTo(const NodeCase& c, std::ostream* os) {
  *os << c.name;
}

class RealHardwareTest : public ::testing::TestWithParam<NodeCase> {};

TEST_P(RealHardwareTest, OnlyNodesWithHardwareBehindThemBecomePorts) {
  FakeSystem sys;
  GetParam().make(sys);
  MemoryPortSettings settings;
  LinuxPortMap map = sys.Map(settings);
  EXPECT_EQ(map.Open(), GetParam().listed);
  EXPECT_EQ(settings.entries.size(), GetParam().listed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Nodes, RealHardwareTest, ::testing::ValuesIn(kNodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinuxPortMap, DescribesUsbPortsFromTheirManufacturerAndProduct) {
  FakeSystem sys;
  sys.PlugUsb("ttyUSB0", "usb-FTDI-if00-port0", "FTDI", "FT232R USB UART");
  const std::string uno = sys.PlugUsb("ttyACM0", "", "", "Uno");
  const std::string plain = sys.PlugUsb("ttyUSB1", "");
  sys.AddUart("ttyS0", "4");
  MemoryPortSettings settings;
  LinuxPortMap map = sys.Map(settings);

  const std::vector<LinuxPortMap::PortInfo> ports = map.ListPorts();
  ASSERT_EQ(ports.size(), 4u);
  std::vector<std::tuple<int, std::string, std::string>> seen;
  for (const auto& p : ports) seen.emplace_back(p.number, p.path, p.description);
  EXPECT_EQ(seen, (std::vector<std::tuple<int, std::string, std::string>>{
                      {1, uno, "Uno"},
                      {2, sys.Dev("ttyS0"), ""},
                      {3, sys.ById("usb-FTDI-if00-port0"), "FTDI FT232R USB UART"},
                      {4, plain, ""}}));
  EXPECT_EQ(map.DescribePort(3), "FTDI FT232R USB UART");
  EXPECT_EQ(map.DescribePort(42), "");
}

TEST(LinuxPortMap, PortAddedForThisRunIsListedButNotSaved) {
  FakeSystem sys;
  TempDir pts;
  const std::string pty = pts.Write("3", "");
  sys.PlugUsb("ttyUSB0", "usb-FTDI-if00-port0");
  MemoryPortSettings settings;
  settings.entries = {{"COM2", sys.Dev("ttyUSB7")}};  // absent, reserved
  LinuxPortMap map = sys.Map(settings);

  EXPECT_EQ(map.AddForThisRun(sys.Dev("ttyUSB0")), 1);  // known by its by-id name
  EXPECT_EQ(map.AddForThisRun(sys.Dev("ttyUSB7")), 2);  // known, though absent
  EXPECT_EQ(map.AddForThisRun(pty), 3);
  EXPECT_EQ(map.AddForThisRun(pty), 3);
  EXPECT_EQ(map.DevicePathFor(3), pty);
  EXPECT_EQ(Listing(map), (Values{{sys.ById("usb-FTDI-if00-port0"), "COM1"}, {pty, "COM3"}}));
  EXPECT_EQ(settings.entries.count("COM3"), 0u);

  // A device plugged in later skips the run-only number.
  const std::string later = sys.PlugUsb("ttyUSB1", "");
  EXPECT_EQ(Listing(map).back(), (std::pair<std::string, std::string>{later, "COM4"}));

  LinuxPortMap nextRun = sys.Map(settings);
  EXPECT_EQ(nextRun.DevicePathFor(3), std::nullopt);
}

TEST(LinuxPortMap, NumbersRunOutAt100) {
  FakeSystem sys;
  MemoryPortSettings settings;
  for (int n = 1; n <= 100; ++n) settings.entries["COM" + std::to_string(n)] = "/nonexistent";
  sys.PlugUsb("ttyUSB0", "");
  LinuxPortMap map = sys.Map(settings);
  EXPECT_FALSE(map.Open());
  EXPECT_EQ(map.AddForThisRun(sys.Dev("ttyUSB0")), -1);
  EXPECT_EQ(settings.writes, 0);
}

TEST(LinuxPortMap, ValueThatDoesNotFitIsReportedAsSuch) {
  FakeSystem sys;
  const std::string byPath = sys.PlugUsb("ttyUSB0", "");
  MemoryPortSettings settings;
  LinuxPortMap map = sys.Map(settings);
  ASSERT_TRUE(map.Open());
  std::string name, data;
  const std::size_t pathLength = byPath.size();
  EXPECT_EQ(map.EnumValue(0, name, pathLength, data, 51), devmap::kMoreData);
  EXPECT_EQ(map.EnumValue(0, name, pathLength + 1, data, 4), devmap::kMoreData);
  EXPECT_EQ(map.EnumValue(0, name, pathLength + 1, data, 5), devmap::kSuccess);
  EXPECT_EQ(map.EnumValue(1, name, 501, data, 51), devmap::kNoMoreItems);
}

// Two adapters of one kind without a serial number share one by-id name, which udev points at
// whichever came last; only the socket tells them apart.
TEST(LinuxPortMap, AdaptersWithoutSerialNumbersAreNeverConfused) {
  FakeSystem sys;
  MemoryPortSettings settings;
  const std::string shared = "usb-FTDI_FT232R_USB_UART-if00-port0";
  const std::string a = sys.Plug({"ttyUSB0", shared, /*serial=*/false, true, "", ""});
  const std::string b = sys.Plug({"ttyUSB1", shared, /*serial=*/false, true, "", ""});
  LinuxPortMap map = sys.Map(settings);
  EXPECT_EQ(Listing(map), (Values{{a, "COM1"}, {b, "COM2"}}));

  // A is pulled out; the shared link still leads to B, which stays COM2 and appears once.
  sys.Unplug("ttyUSB0");
  EXPECT_EQ(Listing(map), (Values{{b, "COM2"}}));
  EXPECT_EQ(settings.entries, (std::map<std::string, std::string>{{"COM1", a}, {"COM2", b}}));
}

TEST(LinuxPortMap, AnAdapterIsSavedOnlyUnderANameThatStaysItsOwn) {
  FakeSystem sys;
  MemoryPortSettings settings;
  // Seen before udev has made its links: numbered for this run, nothing saved under ttyUSB0.
  sys.Plug({"ttyUSB0", "usb-FTDI_A-if00-port0", true, /*links=*/false, "", ""});
  LinuxPortMap map = sys.Map(settings);
  EXPECT_EQ(Listing(map), (Values{{sys.Dev("ttyUSB0"), "COM1"}}));
  EXPECT_TRUE(settings.entries.empty());
  EXPECT_FALSE(map.KeepsPort(1));

  // The link appears: the adapter keeps its number, now saved under the link.
  sys.MakeLinks("ttyUSB0", "usb-FTDI_A-if00-port0", sys.ByPath("early"));
  EXPECT_EQ(Listing(map), (Values{{sys.ById("usb-FTDI_A-if00-port0"), "COM1"}}));
  EXPECT_EQ(settings.entries["COM1"], sys.ById("usb-FTDI_A-if00-port0"));
  EXPECT_TRUE(map.KeepsPort(1));

  // Another adapter on ttyUSB0 later does not inherit COM1.
  sys.Unplug("ttyUSB0");
  sys.PlugUsb("ttyUSB0", "usb-FTDI_B-if00-port0");
  LinuxPortMap next = sys.Map(settings);
  EXPECT_EQ(Listing(next), (Values{{sys.ById("usb-FTDI_B-if00-port0"), "COM2"}}));
}

TEST(LinuxPortMap, ADeviceNamedByManyEntriesIsOfferedOnceUnderItsLowestNumber) {
  FakeSystem sys;
  sys.PlugUsb("ttyUSB0", "usb-FTDI_A-if00-port0");
  MemoryPortSettings settings;
  settings.entries = {{"COM5", sys.ById("usb-FTDI_A-if00-port0")},
                      {"COM2", sys.Dev("ttyUSB0")},
                      {"COM9", sys.Dev("ttyUSB0")}};
  LinuxPortMap map = sys.Map(settings);
  EXPECT_EQ(Listing(map), (Values{{sys.Dev("ttyUSB0"), "COM2"}}));
  EXPECT_EQ(settings.writes, 0);
}

TEST(LinuxPortMap, OnlyTerminalDevicesAreOffered) {
  TempDir dir;
  MemoryPortSettings settings;
  settings.entries = {{"COM1", "/etc/passwd"},
                      {"COM2", dir.path()},
                      {"COM3", "/dev/null"},
                      {"COM4", dir.path() + "/missing"}};
  LinuxPortMap map(settings, dir.path() + "/no-sysfs", dir.path(), dir.path() + "/no-by-id");
  EXPECT_FALSE(map.Open());
  for (const char* path : {"/etc/passwd", "/dev/null", "/"}) {
    EXPECT_FALSE(LinuxPortMap::IsTerminalDevice(path)) << path;
  }
}

TEST(LinuxPortMap, NewNumbersThatCannotBeSavedAreReported) {
  FakeSystem sys;
  sys.PlugUsb("ttyUSB0", "usb-FTDI_A-if00-port0");
  class Unwritable : public MemoryPortSettings {
    bool WriteEntry(const std::string&, const std::string&) override { return false; }
  } settings;
  LinuxPortMap map = sys.Map(settings);
  EXPECT_EQ(Listing(map), (Values{{sys.ById("usb-FTDI_A-if00-port0"), "COM1"}}));
  EXPECT_TRUE(map.LastSaveFailed());
  EXPECT_FALSE(map.KeepsPort(2));

  MemoryPortSettings writable;
  LinuxPortMap good = sys.Map(writable);
  Listing(good);
  EXPECT_FALSE(good.LastSaveFailed());
}

}  // namespace
