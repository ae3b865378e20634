// The port map: Linux has no COMn devices, so the program keeps its own numbering.
//
// Ports come from two places:
//  - entries "COMn=/dev/..." in the [Ports] section of the user's settings, written by hand or
//    by an earlier run;
//  - every serial device under the sysfs tty class folder with real hardware behind it: USB
//    adapters (ttyUSB*, ttyACM*) and UARTs that the kernel found (a `type` other than 0). The
//    legacy ttyS nodes that exist whether or not a UART is there have type 0 and are left out.
// A device seen for the first time gets the lowest free number and is written into [Ports]
// under a stable name, so an adapter keeps its number across replugging and reboots:
//  - a USB adapter with a serial number: its /dev/serial/by-id link (unique to the adapter);
//  - a USB adapter without one: its /dev/serial/by-path link (unique to the socket it is in),
//    since two such adapters share one by-id name and would be confused;
//  - a UART: its /dev node, which is fixed hardware.
// A USB adapter whose link udev has not made yet gets a number for this run only and is saved
// once the link is there; its /dev/ttyUSBn name would pass to the next adapter plugged in.
// Entries whose device is absent keep their number reserved but are not listed. Only terminal
// devices are offered, and a device named by several entries is offered once, under the
// lowest number.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/port_path_resolver.h"
#include "platform/port_settings.h"
#include "platform/serial_device_map.h"

class LinuxPortMap : public SerialDeviceMap, public PortPathResolver {
 public:
  struct PortInfo {
    int number = -1;
    std::string path;         // as kept in [Ports], e.g. /dev/serial/by-id/usb-FTDI_...
    std::string description;  // manufacturer and product where the system knows them, else ""
  };

  explicit LinuxPortMap(PortSettings& settings, std::string sysfsTtyFolder = "/sys/class/tty",
                        std::string devFolder = "/dev",
                        std::string byIdFolder = "/dev/serial/by-id",
                        std::string byPathFolder = "/dev/serial/by-path");

  // Whether a path is a terminal device: a character device of the tty class. Tests with a
  // fake /dev of plain files replace it.
  static bool IsTerminalDevice(const std::string& path);
  void SetTerminalCheck(std::function<bool(const std::string&)> check) {
    isTerminal_ = std::move(check);
  }

  // ---- SerialDeviceMap: one value per present port, name = device path, data = "COMn" ----
  // Looks at the system afresh. Fails when no port is present at all.
  bool Open() override;
  long EnumValue(std::uint32_t index, std::string& name, std::size_t nameCapacity,
                 std::string& data, std::size_t dataCapacity) override;
  void Close() override {}
  std::string DescribePort(int portNumber) override;
  std::string PortObstacle(int portNumber) override;
  // One walk through the processes for all of them.
  std::vector<std::string> PortObstacles(const std::vector<int>& portNumbers) override;
  bool KeepsPort(int portNumber) override;
  bool LastSaveFailed() const override { return saveFailed_; }

  // ---- PortPathResolver ----
  std::optional<std::string> DevicePathFor(int portNumber) override;

  // The serial number of the USB adapter behind COMn, "" when it has none or is no USB adapter.
  std::string AdapterSerialNumber(int portNumber);

  // The present ports in ascending order, for display.
  std::vector<PortInfo> ListPorts();

  // Maps a device path for this run only (nothing is saved): its existing number when the path
  // is mapped already, else the lowest free one. -1 when all 100 numbers are taken.
  int AddForThisRun(const std::string& devicePath);

  static constexpr int kHighestPort = 100;

 private:
  // Reads [Ports] again, numbers devices not seen before and lists what is present.
  void Scan();
  void ListPresent();
  void EnsureScanned() {
    if (!scanned_) Scan();
  }
  int LowestFreeNumber() const;
  int NumberForPath(const std::string& path) const;
  // The sysfs node name (ttyUSB0) a device path leads to, or "" when it leads elsewhere.
  std::string NodeOf(const std::string& path) const;
  // The name to save a device under; "" when it has none yet (its udev link is missing).
  std::string StableNameFor(const std::string& node) const;
  // The link in `folder` that leads to the node, "" when none does.
  std::string LinkTo(const std::string& folder, const std::string& node) const;
  // The sysfs folder of the USB device behind a node, empty when it is not a USB device.
  std::filesystem::path UsbDeviceOf(const std::string& node) const;
  bool HasRealHardware(const std::string& node) const;
  const std::string* PathOf(int n) const;

  PortSettings& settings_;
  std::string sysfsTty_;
  std::string dev_;
  std::string byId_;
  std::string byPath_;
  std::function<bool(const std::string&)> isTerminal_ = &LinuxPortMap::IsTerminalDevice;

  bool scanned_ = false;
  bool saveFailed_ = false;
  std::map<int, std::string> saved_;    // from [Ports] and the devices numbered so far
  std::map<int, std::string> thisRun_;  // AddForThisRun, never saved
  std::map<int, std::string> pending_;  // adapters waiting for their udev link, not saved yet
  std::vector<PortInfo> present_;       // what Open lists, ascending
};
