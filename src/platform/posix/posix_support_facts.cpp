/*
 * Gathers the facts about the machine and one serial port as readable text, and supplies the
 * SHA-256 object. Port works in steps: device name to COM number, number to path through the
 * resolver, path to findings from the port check. A step that fails shortens the text or puts
 * words in its place.
 */
#include "platform/posix/posix_support_facts.h"

#include <sys/utsname.h>

#include <fstream>

#include "platform/posix/port_check.h"
#include "platform/posix/posix_comm_api.h"
#include "signature/sodium_sha256.h"

namespace {

// PRETTY_NAME from os-release ("Debian GNU/Linux 12 (bookworm)"), "" when not there.
std::string Distribution() {
  // The second file is read only when the first cannot be opened or has no such line.
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string value = line.substr(12);
      // The size test keeps a lone quote from counting as both its opening and closing mark.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<Sha256> PosixSupportFacts::NewSha256() {
  return NewSodiumSha256();
}

std::string PosixSupportFacts::System() {
  utsname u{};
  std::string text = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release + " " +
                                           u.version + " " + u.machine
                                     : std::string("Linux (uname failed)");
  const std::string distribution = Distribution();
  return distribution.empty() ? text : text + " (" + distribution + ")";
}

std::vector<std::string> PosixSupportFacts::Port(const std::string& deviceName) {
  const std::optional<int> n = PosixCommApi::PortNumberFromDeviceName(deviceName);
  // A name without a number skips the resolver, so both failures end in the same "leads to no
  // device" line.
  const std::optional<std::string> path = n ? resolver_.DevicePathFor(*n) : std::nullopt;
  // The port as this system's user knows it (COM1), not the device name the session opens.
  const std::string name = n ? "COM" + std::to_string(*n) : deviceName;
  if (!path) return {"port: " + name + " leads to no device"};
  const PortFindings f = PortCheck().Check(*path);
  std::vector<std::string> lines{"port: " + name + " = " + *path +
                                 (!f.node.empty() && f.node != *path ? " -> " + f.node : "")};
  lines.push_back("port driver: " + (f.driver.empty() ? std::string("(not known)") : f.driver));
  // Without a vendor id the serial line is left out too, so "(none)" appears only for a device
  // with USB ids.
  if (!f.vendorId.empty()) {
    lines.push_back("port USB ids: " + f.vendorId + ":" + f.productId +
                    (f.manufacturer.empty() ? "" : ", " + f.manufacturer) +
                    (f.product.empty() ? "" : ", " + f.product));
    lines.push_back("port serial number: " + (f.serial.empty() ? std::string("(none)") : f.serial));
  }
  // Tests for presence, not value: a timer of 0 is still reported.
  if (f.latencyTimerMs)
    lines.push_back("port latency timer: " + std::to_string(*f.latencyTimerMs) + " ms");
  return lines;
}
