// A small sysfs and /dev in a temporary folder, laid out the way the kernel and udev lay them
// out, for the tests of the port map and the port check.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/linux_port_map.h"
#include "support/temp_dir.h"

namespace fake_linux {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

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
    // What the port check reads besides: the ids, the driver and its latency timer.
    std::string vendorId = "0403";
    std::string productId = "6001";
    std::string driver{};            // "" = no driver link
    std::string latencyTimer{};      // "" = the driver has none
  };
  std::string Plug(const Usb& a) {
    const std::string socket = std::to_string(++usb_);
    const fs::path usb = root() / "sys/devices/pci0000:00/usb1" / ("1-" + socket);
    WriteFile(usb / "idVendor", a.vendorId + "\n");
    WriteFile(usb / "idProduct", a.productId + "\n");
    if (!a.manufacturer.empty()) WriteFile(usb / "manufacturer", a.manufacturer + "\n");
    if (!a.product.empty()) WriteFile(usb / "product", a.product + "\n");
    if (a.serial) WriteFile(usb / "serial", "S" + socket + "\n");
    fs::path device = usb / (usb.filename().string() + ":1.0");
    if (a.node.rfind("ttyUSB", 0) == 0) device /= a.node;
    fs::create_directories(device);
    AddNode(a.node, device);
    if (!a.driver.empty()) {
      const fs::path driver = root() / "sys/bus/usb-serial/drivers" / a.driver;
      fs::create_directories(driver);
      fs::create_directory_symlink(driver, device / "driver");
    }
    if (!a.latencyTimer.empty()) WriteFile(device / "latency_timer", a.latencyTimer + "\n");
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
    const fs::path driver = root() / "sys/bus/platform/drivers/serial8250";
    if (!fs::exists(device / "driver")) {
      fs::create_directories(driver);
      fs::create_directory_symlink(driver, device / "driver");
    }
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

  // The folder that stands for "/".
  fs::path root() const { return dir_.path(); }

 private:
  void AddNode(const std::string& node, const fs::path& device) {
    fs::create_directories(tty() / node);
    fs::create_directory_symlink(device, tty() / node / "device");
    WriteFile(dev() / node, "");
  }
  TempDir dir_;
  int usb_ = 0;
};

}  // namespace fake_linux
