// The user's settings file with its [Ports] section, and the sysfs tty tree, /dev and the
// by-id links that the Linux port map reads. The fuzzer lays out a small system and writes the
// settings file; the port map must offer each present port once, numbered 1 to 100 in
// ascending order, and resolve every number it offers to the path it lists.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "platform/posix/linux_port_map.h"
#include "platform/posix/ini_settings_store.h"
#include "platform/posix/ini_text.h"
#include "platform/serial_device_map.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void Require(bool holds, const char* what) {
  if (!holds) FuzzFailure(what);
}

// The parent folders are made first because an ofstream does not create them. Binary mode keeps
// CR, LF and NUL bytes as the fuzzer gave them. Failures are not reported: the file is then simply
// absent from the layout.
void WriteText(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream(file, std::ios::binary) << text;
}

const char* const kNodes[] = {"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyACM0",
                              "ttyS0",   "ttyS1",   "tty1",     "ttyAMA0"};

}  // namespace

// Bytes are read in a fixed order: the node count, each node's choices, then the settings text. A
// changed order would give saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TempDir root;
  const fs::path base = fs::path(root.path()) / "system";
  std::error_code ec;
  // The root folder is static and outlives one input, so the last input's tree must go first;
  // otherwise its nodes would show up in this one.
  fs::remove_all(base, ec);
  const fs::path sys = base / "sys/class/tty";
  const fs::path dev = base / "dev";
  const fs::path byId = base / "dev/serial/by-id";
  const fs::path devices = base / "sys/devices";
  fs::create_directories(sys, ec);
  fs::create_directories(byId, ec);

  FuzzInput in(data, size);
  // Zero to four nodes are drawn, and one may be drawn twice. The second draw then adds to the
  // first, and a link that already exists fails into ec, which is ignored.
  for (int n = in.Byte() % 5; n > 0; --n) {
    const std::string node = kNodes[in.Byte() % (sizeof kNodes / sizeof kNodes[0])];
    const std::uint8_t flags = in.Byte();
    const fs::path usb = devices / ("usb-" + node);
    const fs::path iface = usb / "1-1:1.0";
    fs::create_directories(sys / node, ec);
    fs::create_directories(iface, ec);
    if (flags & 1) fs::create_symlink(iface, sys / node / "device", ec);
    if (flags & 2) WriteText(sys / node / "type", in.Text(6));
    if (flags & 4) WriteText(dev / node, "");
    // The flags are independent: 12 gives a device node with a link to it, while 8 alone can leave
    // a link whose target does not exist.
    if (flags & 8) fs::create_symlink(dev / node, byId / ("usb-" + in.Text(12) + "-if00"), ec);
    // The description sits one level above the interface folder, so a reader has to climb from the
    // "device" link's target to find it.
    if (flags & 16) {
      WriteText(usb / "idVendor", "0403");
      WriteText(usb / "manufacturer", in.Text(20));
      WriteText(usb / "product", in.Text(20));
    }
  }
  const std::string settingsText = in.Rest();
  const std::string settingsPath = (base / "brisk-update.ini").string();
  WriteText(settingsPath, settingsText);

  // Setting one entry changes that entry alone, whatever the file held.
  {
    // This works on a copy in memory; the file written above keeps the fuzzer's text for the port
    // map below.
    IniText text(settingsText);
    const auto ports = text.SectionEntries("Ports");
    const IniText::Value comPort = text.Get("Settings/ComPort");
    // The value holds a blank, "=" and ";", which an ini reader could take for a separator or a
    // comment.
    const std::string value = "/dev/serial/by-id/a b=c;d";
    text.Set("Ports/COM7", value);
    const IniText::Value set = text.Get("Ports/COM7");
    Require(set.isText && set.text == value, "an entry set reads otherwise");
    const IniText::Value after = text.Get("Settings/ComPort");
    Require(after.present == comPort.present && after.text == comPort.text,
            "setting a port changed the remembered port");
    for (const auto& [key, was] : ports) {
      if (key == "COM7") continue;
      const IniText::Value is = text.Get("Ports/" + key);
      Require(is.present && is.isText == was.isText && is.text == was.text,
              "setting one port changed another");
    }
  }

  IniSettingsFile settingsFile(settingsPath);
  IniPortSettings portSettings(settingsFile);
  IniProfile profile(settingsFile);
  (void)profile.GetProfileInt("Settings", "ComPort", -1);
  LinuxPortMap map(portSettings, sys.string(), dev.string(), byId.string(),
                   (base / "dev/serial/by-path").string());

  std::set<int> numbers;
  // Starting at 0 with a strict comparison catches both disorder and repeats: 3 followed by 3
  // fails.
  int last = 0;
  for (const LinuxPortMap::PortInfo& p : map.ListPorts()) {
    Require(p.number >= 1 && p.number <= LinuxPortMap::kHighestPort, "a number outside 1..100");
    Require(p.number > last, "ports not in ascending order, or one number twice");
    last = p.number;
    numbers.insert(p.number);
    const auto path = map.DevicePathFor(p.number);
    Require(path && *path == p.path, "a listed number resolves to another path");
    (void)map.DescribePort(p.number);
  }
  if (map.Open()) {
    std::string name;
    std::string value;
    // The bound ends the loop even if the end of the list is never reported.
    for (std::uint32_t i = 0; i < 200; ++i) {
      const long r = map.EnumValue(i, name, 256, value, 256);
      if (r == devmap::kNoMoreItems) break;
      if (r != devmap::kSuccess) continue;
      Require(value.rfind("COM", 0) == 0, "a device map value that is not COMn");
    }
    map.Close();
  }
  // The range runs one past each side of the valid numbers and 0, from -1 to 101; the answers are
  // dropped, as only surviving the call matters.
  for (int n = -1; n <= LinuxPortMap::kHighestPort + 1; ++n) (void)map.DevicePathFor(n);
  const int added = map.AddForThisRun("/dev/pts/99");
  Require(added == -1 || (added >= 1 && added <= LinuxPortMap::kHighestPort),
          "a port added for this run outside 1..100");
  if (added != -1) {
    // A missing path becomes an empty string and so fails the comparison.
    Require(map.DevicePathFor(added).value_or("") == "/dev/pts/99",
            "a port added for this run resolves elsewhere");
  }
  return 0;
}
