// The pre-flight check of a serial port on Linux: everything around the line that keeps an
// update from working, found without opening the port, and one verdict.
//
// For a device it finds: the device a link leads to, the driver (ftdi_sio, cp210x, ch341,
// pl2303, cdc_acm, serial8250...), the USB vendor and product ids with the product and serial
// strings, another program that holds it (with its whole command line), the device's group and
// whether this user may open it (a user who joined the group after this login began does not
// have it yet), whether ModemManager runs and would probe the adapter, whether brltty is
// installed and its rules claim the adapter, and the driver's latency timer where it has one.
//
// Where it looks is given by PortCheckSystem, so that tests can lay out a small sysfs, /dev,
// /proc and group file of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm_api.h"
#include "platform/posix/port_access.h"

struct PortCheckSystem {
  std::string sysClassTty = "/sys/class/tty";
  std::string proc = "/proc";
  std::vector<std::string> lockFolders{"/run/lock", "/var/lock"};
  // The group database: "" for the system's (getgrnam), else a file in /etc/group's format.
  std::string groupFile;
  // Where brltty would be installed, and the udev rules it brings.
  std::vector<std::string> brlttyPrograms{"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty"};
  std::vector<std::string> udevRuleFolders{"/etc/udev/rules.d", "/run/udev/rules.d",
                                           "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
  // udev's database of device properties (c<major>:<minor> files).
  std::string udevData = "/run/udev/data";
  // Whether a path is a terminal a device can be on (not a virtual console or the controlling
  // terminal); tests with plain files in a fake /dev replace it.
  std::function<bool(const std::string&)> isTerminal = &IsSerialLineDevice;
  // Who asks; nullopt for this process.
  std::optional<UserIdentity> user;
};

struct PortFindings {
  std::string device;  // as named
  std::string node;    // what it leads to ("/dev/ttyUSB0"), "" when it does not exist
  std::string driver;  // "" when the system does not say
  // The USB device behind it; all "" for a port that is not on USB.
  std::string vendorId, productId, manufacturer, product, serial;
  std::optional<int> latencyTimerMs;  // the driver's latency timer, where it has one
  std::string group;                  // the device's group
  bool mayOpen = false;               // read and write access for this user
  bool modemManagerRunning = false;
  bool modemManagerProbes = false;  // ... and would probe this port
  bool brlttyInstalled = false;
  bool brlttyClaims = false;  // ... and its rules claim this adapter
  // No holder was seen, but other users' programs could not be looked into: one of them may
  // hold the port.
  bool holderUnknown = false;
  // What keeps the port from being used; nullopt when it is ready.
  std::optional<CommOpenError> obstacle;

  bool Ready() const { return !obstacle.has_value(); }
  // The report: one finding a line ("driver: ftdi_sio"), the verdict last.
  std::vector<std::string> Lines() const;
};

class PortCheck {
 public:
  explicit PortCheck(PortCheckSystem system = {});
  PortFindings Check(const std::string& device) const;

 private:
  std::optional<GroupRecord> GroupById(unsigned gid) const;
  bool ModemManagerRunning() const;
  bool BrlttyClaims(const std::string& vendorId, const std::string& productId) const;

  PortCheckSystem system_;
};
