/*
 * Turns the facts gathered by a failed open into the text the user reads: what is wrong and, where
 * there is one, the next step. The cause picks the sentence, and optional fields such as group,
 * holder, process id and adapter refine it; an empty or zero field drops its words or gets a
 * general phrase. Nothing is looked up and no state is kept here, so equal input gives equal text.
 */
#include "platform/open_error_text.h"

namespace {

std::string TheDevice(const CommOpenError& e) {
  return e.device.empty() ? std::string("The serial port") : e.device;
}

}  // namespace

std::string DescribeOpenError(const CommOpenError& e) {
  using Cause = CommOpenError::Cause;
  switch (e.cause) {
    case Cause::kNone:
      return {};
    case Cause::kNotMapped:
      return "No device is assigned to this port number any more: refresh the serial ports.";
    case Cause::kGone:
      return TheDevice(e) +
             " no longer exists: the adapter was unplugged. Plug it in again, then refresh the "
             "serial ports.";
    case Cause::kNotFound:
      return TheDevice(e) +
             " does not exist. Check the name, or plug the adapter in, then try again.";
    case Cause::kNotSerialPort:
      return TheDevice(e) + " is not a serial port.";
    case Cause::kPermissionDenied:
      // Adding a user to root's group is never the answer; then only the administrator helps.
      if (e.group.empty() || e.group == "root") {
        return "Permission denied: you may not use " + TheDevice(e) +
               ". Ask the administrator for read and write access to it.";
      }
      // Tested before the usermod advice: this user is already in the group database, so joining
      // again would change nothing. Only a new login gives its processes the group.
      if (e.joinedGroupSinceLogin) {
        return "Permission denied: " + TheDevice(e) + " belongs to the group " + e.group +
               ", which you joined after this login began. Log out and log in again (or "
               "restart the computer), then try again.";
      }
      return "Permission denied: " + TheDevice(e) + " belongs to the group " + e.group +
             ". Add yourself to it (sudo usermod -aG " + e.group +
             " $USER), then log out and log in again.";
    case Cause::kInUse: {
      // The bracket stays open so that the command line can still go inside: pid 812, holder
      // "minicom" and command "minicom -D /dev/ttyUSB0" give " (process 812: minicom -D
      // /dev/ttyUSB0)". Without a pid the string stays empty and the command line is left out too.
      std::string pid = e.holderPid > 0 ? " (process " + std::to_string(e.holderPid) : "";
      if (!pid.empty() && !e.holderCommand.empty() && e.holderCommand != e.holder)
        pid += ": " + e.holderCommand;
      if (!pid.empty()) pid += ")";
      // Must precede the general holder text, because a background service has no window the user
      // could close.
      if (e.holder == "ModemManager") {
        return TheDevice(e) + " is in use by ModemManager" + pid +
               ", which probes new adapters as modems. Wait a few seconds and try again, or "
               "stop it (sudo systemctl stop ModemManager).";
      }
      if (!e.holder.empty()) {
        return TheDevice(e) + " is in use by " + e.holder + pid +
               ". Close that program, then try again.";
      }
      return TheDevice(e) + " is in use by another program" + pid +
             ". Close that program, then try again.";
    }
    case Cause::kNoDriver: {
      const std::string adapter = e.adapter.empty() ? std::string("its adapter") : e.adapter;
      const std::string code = e.problemCode != 0 ? " (the Device Manager shows problem code " +
                                                        std::to_string(e.problemCode) + ")"
                                                  : std::string();
      return TheDevice(e) + " cannot be used: " + adapter +
             " is plugged in, but Windows has no working driver for it" + code +
             ". Install the driver from the adapter's maker, unplug the adapter and plug it in "
             "again, then refresh the serial ports.";
    }
    case Cause::kOther:
      return TheDevice(e) + " could not be opened" + (e.detail.empty() ? "" : ": " + e.detail) +
             ".";
  }
  // Each enumerator returns above, so only a value outside the enum gets here.
  return {};
}

std::string DescribeVanishedPort(int port) {
  return "The serial port COM" + std::to_string(port) +
         " is no longer available: the adapter was unplugged or the line hung up. The update was "
         "cancelled; nothing was sent to the boot loader.";
}
