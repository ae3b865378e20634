/*
 * Runs LinuxPortMap over a fake sysfs and /dev to pin down which devices become COM ports, which
 * number each gets and what is saved. A test plugs devices into a FakeSystem, seeds a
 * MemoryPortSettings with saved numbers and lists the map built from both. Opening the map looks
 * at the devices afresh and writes new numbers, so the settings are examined after a listing. The
 * settings outlive the map: a second map over the same settings plays the next run of the program,
 * which knows the saved numbers and nothing else.
 */
#include "platform/posix/linux_port_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_linux_system.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using fake_linux::FakeSystem;

// The map writes through to this object, so it is declared before the map and inspected
// afterwards. The entries come back in text order, with COM10 ahead of COM2, so a reader of them
// cannot count on numeric order.
class MemoryPortSettings : public PortSettings {
 public:
  std::map<std::string, std::string> entries;
  // Counts calls, not changes, so writing the same value again is noticed too.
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

// What Open and EnumValue list, as (name, data).
std::vector<std::pair<std::string, std::string>> Listing(LinuxPortMap& map) {
  std::vector<std::pair<std::string, std::string>> values;
  // A map with nothing to offer fails to open; that yields an empty list, and Close is not called.
  if (!map.Open()) return values;
  std::string name, data;
  // The sizes include the terminating NUL, so names of up to 500 and data of up to 50 characters
  // fit. Any result other than success ends the loop, including a value that is too long.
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
  // COM1 and COM3 are taken, while COM0, COM04, COM101 and Port are not valid names and reserve
  // nothing. The four new devices therefore get 2, 4, 5 and 6. They are numbered by node name,
  // ttyACM0 first and then ttyUSB0, 1 and 10, not by plugging order or link name.
  settings.entries = {{"COM1", sys.Dev("ttyS7")},    // present: listed
                      {"COM3", sys.Dev("ttyUSB9")},  // absent: number kept, not listed
                      {"COM0", sys.Dev("ttyX")},    {"COM04", sys.Dev("ttyX")},
                      {"COM101", sys.Dev("ttyX")},  {"Port", sys.Dev("ttyX")}};
  sys.PlugUsb("ttyUSB1", "usb-FTDI_FT232R_A1-if00-port0");
  // Without a by-id name the adapter is known by its socket instead; PlugUsb returns the name the
  // map is expected to use.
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
  // One write for each new device; the entries that were already there are not written again.
  EXPECT_EQ(settings.writes, 4);
  // The path of a saved number is given even while its device is absent, although the listing
  // leaves it out.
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
    // The inner scope ends the first map before the second is made, as the end of a run would.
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
  // This is the same map object as before, so the returning adapter is found because each listing
  // looks at the devices again.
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
  // The listing shows each path as the entry spells it, not a normalised form, though the entries
  // must be resolved to the node to see that both devices are already mapped.
  EXPECT_EQ(Listing(map),
            (Values{{sys.Dev("ttyUSB0"), "COM7"}, {sys.ById("usb-Arduino-if00"), "COM9"}}));
  EXPECT_EQ(settings.writes, 0);
}

struct NodeCase {
  const char* name;
  void (*make)(FakeSystem&);
  bool listed;
};

// A UART counts only if its type is a number other than zero: "4" passes, while "0", an empty type
// and "n/a" do not. For USB names the name is not enough; a device has to stand behind it.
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
       // The adapter stays in sysfs and only its node goes, so this case fails on the missing /dev
       // file alone.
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
  // With one node in the system, Open succeeds exactly when that node is accepted. The entry count
  // then shows that a rejected node has not used up a saved number either.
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

  // Listing the ports this way needs no Open first. The order is that of the numbers, which again
  // follow the node names: ttyACM0, ttyS0, ttyUSB0, ttyUSB1.
  const std::vector<LinuxPortMap::PortInfo> ports = map.ListPorts();
  ASSERT_EQ(ports.size(), 4u);
  std::vector<std::tuple<int, std::string, std::string>> seen;
  for (const auto& p : ports) seen.emplace_back(p.number, p.path, p.description);
  // Manufacturer and product are joined by one space only when both are there: "Uno" alone has no
  // leading space, and an adapter with neither has an empty description.
  EXPECT_EQ(seen, (std::vector<std::tuple<int, std::string, std::string>>{
                      {1, uno, "Uno"},
                      {2, sys.Dev("ttyS0"), ""},
                      {3, sys.ById("usb-FTDI-if00-port0"), "FTDI FT232R USB UART"},
                      {4, plain, ""}}));
  EXPECT_EQ(map.DescribePort(3), "FTDI FT232R USB UART");
  // A number nobody has gives an empty text, the same answer as a port without a description.
  EXPECT_EQ(map.DescribePort(42), "");
  // The serial number tells two adapters of one kind apart; a UART has none.
  EXPECT_EQ(map.AdapterSerialNumber(3), "S1");
  EXPECT_EQ(map.AdapterSerialNumber(2), "");
  EXPECT_EQ(map.AdapterSerialNumber(42), "");
}

TEST(LinuxPortMap, PortAddedForThisRunIsListedButNotSaved) {
  FakeSystem sys;
  TempDir pts;
  const std::string pty = pts.Write("3", "");
  sys.PlugUsb("ttyUSB0", "usb-FTDI-if00-port0");
  MemoryPortSettings settings;
  settings.entries = {{"COM2", sys.Dev("ttyUSB7")}};  // absent, reserved
  LinuxPortMap map = sys.Map(settings);

  // No listing has taken place yet, so this call has to number the plugged-in adapter itself
  // before it can answer 1.
  EXPECT_EQ(map.AddForThisRun(sys.Dev("ttyUSB0")), 1);  // known by its by-id name
  EXPECT_EQ(map.AddForThisRun(sys.Dev("ttyUSB7")), 2);  // known, though absent
  // 1 belongs to the adapter and 2 is reserved for the absent one, so the new path gets 3. Adding
  // it again must return 3, not take 4.
  EXPECT_EQ(map.AddForThisRun(pty), 3);
  EXPECT_EQ(map.AddForThisRun(pty), 3);
  EXPECT_EQ(map.DevicePathFor(3), pty);
  EXPECT_EQ(Listing(map), (Values{{sys.ById("usb-FTDI-if00-port0"), "COM1"}, {pty, "COM3"}}));
  EXPECT_EQ(settings.entries.count("COM3"), 0u);

  // A device plugged in later skips the run-only number.
  const std::string later = sys.PlugUsb("ttyUSB1", "");
  EXPECT_EQ(Listing(map).back(), (std::pair<std::string, std::string>{later, "COM4"}));

  // Only the settings are carried over, so the number given for one run is unknown to the next.
  LinuxPortMap nextRun = sys.Map(settings);
  EXPECT_EQ(nextRun.DevicePathFor(3), std::nullopt);
}

TEST(LinuxPortMap, NumbersRunOutAt100) {
  FakeSystem sys;
  MemoryPortSettings settings;
  // Every number is held by an absent device. Absent devices keep their numbers, so the new
  // adapter gets none: Open has nothing to list and AddForThisRun returns -1.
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
  // Both limits count the terminating NUL: a path of n characters needs n + 1, and "COM1" needs 5.
  // Each buffer is tried one short while the other is large enough.
  EXPECT_EQ(map.EnumValue(0, name, pathLength, data, 51), devmap::kMoreData);
  EXPECT_EQ(map.EnumValue(0, name, pathLength + 1, data, 4), devmap::kMoreData);
  EXPECT_EQ(map.EnumValue(0, name, pathLength + 1, data, 5), devmap::kSuccess);
  // Past the end the result differs from that for a value too long, so a caller can tell a
  // finished list from a cut one.
  EXPECT_EQ(map.EnumValue(1, name, 501, data, 51), devmap::kNoMoreItems);
}

// Two adapters of one kind without a serial number share one by-id name, which udev points at
// whichever came last; only the socket tells them apart.
TEST(LinuxPortMap, AdaptersWithoutSerialNumbersAreNeverConfused) {
  FakeSystem sys;
  MemoryPortSettings settings;
  const std::string shared = "usb-FTDI_FT232R_USB_UART-if00-port0";
  // Plug returns the name by socket here, because the shared by-id name would be wrong for one of
  // the two. Had COM1 been saved under the shared link, it would lead to B as soon as A was pulled
  // out.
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
  // The port works in this run but its number is not kept, because a bare ttyUSB0 may be a
  // different adapter next time.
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
  // COM1 stays reserved for A through its by-id link, so B gets 2 although it sits on the node A
  // had.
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
  // Three entries lead to one node. The lowest of 5, 2 and 9 wins and brings its own spelling of
  // the path; the other entries are left as they are, with no write.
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
  // Built directly with its own folders, two of which do not exist. The entries are a plain file,
  // a directory, a character device that is no terminal and a missing path, and none of them may
  // make Open succeed.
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
    // Refuses each write and stores nothing. The override is private, but the map calls it through
    // the base class, where access is not affected.
    bool WriteEntry(const std::string&, const std::string&) override { return false; }
  } settings;
  LinuxPortMap map = sys.Map(settings);
  EXPECT_EQ(Listing(map), (Values{{sys.ById("usb-FTDI_A-if00-port0"), "COM1"}}));
  // A failed save does not take the port away: it is still listed as COM1 for this run, and the
  // failure is reported separately.
  EXPECT_TRUE(map.LastSaveFailed());
  EXPECT_FALSE(map.KeepsPort(2));

  MemoryPortSettings writable;
  LinuxPortMap good = sys.Map(writable);
  // Numbers are written during the listing, so the flag says something about saving only after it.
  Listing(good);
  EXPECT_FALSE(good.LastSaveFailed());
}

}  // namespace
