/*
 * Collects what Windows knows of one COM port into a WinPortFindings record and turns that record
 * into an error or a report. Inspect looks up the port's device in the device list, then reads the
 * registry values under that device's keys. Check runs Inspect first, tries the open, and hands a
 * failure to Explain together with the findings, which can change the cause to a driver problem.
 * The text methods only format a filled record. A caller's port name goes through PortName first,
 * so "com3" and "\\.\COM3" reach the same device.
 */
#include "platform/win32/win32_port_check.h"

#include <cctype>

#include "platform/win32/win32_comm_api.h"
#include "platform/open_error_text.h"

namespace {

std::string Upper(std::string text) {
  // The cast matters: toupper is undefined for a negative char, which a device name with accented
  // letters can contain.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsHex4(const std::string& text, std::size_t at) {
  // The length test comes first so the loop cannot run past the end: "VID_04" asked at 4 needs 8
  // characters and has 6.
  if (at + 4 > text.size()) return false;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// "COM3" for "\\.\COM3" or "com3"; "" for a name that is no port.
std::string PortName(const std::string& name) {
  const int n = PortNumberFromName(name);
  return n < 1 ? std::string() : "COM" + std::to_string(n);
}

// "USB Serial Port" for "USB Serial Port (COM3)": the adapter without the port it has.
std::string WithoutPortSuffix(const std::string& name) {
  // The last " (COM" counts, so an earlier one inside the name stays. A name without the closing
  // parenthesis comes back whole.
  const std::size_t open = name.rfind(" (COM");
  if (open != std::string::npos && !name.empty() && name.back() == ')') return name.substr(0, open);
  return name;
}

// "FT232R USB UART (USB 0403:6001)".
std::string AdapterText(const std::string& name, const UsbIds& ids) {
  std::string text = name.empty() ? std::string("an adapter") : name;
  // Testing the vendor id is enough, because UsbIdsFromDeviceId sets both ids or neither.
  if (!ids.vendorId.empty()) text += " (USB " + ids.vendorId + ":" + ids.productId + ")";
  return text;
}

// The device the list shows on the port ("COM3"); nullptr when none.
const PortDevice* ListedOn(const std::vector<PortDevice>& devices, const std::string& port) {
  // Without this an empty port would match a device whose own port name could not be read and is
  // empty too.
  if (port.empty()) return nullptr;
  for (const PortDevice& device : devices) {
    // The pointer goes into the caller's vector, which must outlive it and stay unchanged.
    if (Upper(device.portName) == Upper(port)) return &device;
  }
  return nullptr;
}

UsbIds IdsOf(const PortDevice& device) {
  // The instance id comes first, and the hardware ids are tried only until one yields a vendor.
  // The serial number comes from the instance id alone, since a hardware id names a model and not
  // a single adapter.
  UsbIds ids = UsbIdsFromDeviceId(device.instanceId);
  for (const std::string& hardwareId : device.hardwareIds) {
    if (!ids.vendorId.empty()) break;
    const UsbIds more = UsbIdsFromDeviceId(hardwareId);
    ids.vendorId = more.vendorId;
    ids.productId = more.productId;
  }
  return ids;
}

}  // namespace

UsbIds UsbIdsFromDeviceId(const std::string& id) {
  UsbIds ids;
  // The search runs on the upper-case copy, but the serial number is cut from id itself to keep
  // its letter case. Both have the same length, so offsets fit either. In
  // "USB\VID_10C4&PID_EA60\0001" vid is 4 and pid is 13, which gives "10c4" and "ea60" and puts
  // afterPid at 21, the second backslash.
  const std::string up = Upper(id);
  const std::size_t vid = up.find("VID_");
  const std::size_t pid = up.find("PID_");
  if (vid == std::string::npos || pid == std::string::npos || !IsHex4(up, vid + 4) ||
      !IsHex4(up, pid + 4))
    return ids;
  ids.vendorId = Lower(up.substr(vid + 4, 4));
  ids.productId = Lower(up.substr(pid + 4, 4));
  const std::size_t afterPid = pid + 8;
  if (up.rfind("FTDIBUS\\", 0) == 0) {
    // FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000: the FTDI driver adds the channel's letter (A for
    // the first) to the adapter's serial number.
    if (afterPid < id.size() && id[afterPid] == '+') {
      // In the example above afterPid is 25 and the backslash is at 33, so 33 - 25 - 1 = 7
      // characters are taken: "A1B2C3A". Dropping the channel letter leaves "A1B2C3".
      const std::size_t end = id.find('\\', afterPid + 1);
      std::string serial = id.substr(
          afterPid + 1, end == std::string::npos ? std::string::npos : end - afterPid - 1);
      if (serial.size() > 1 && serial.back() >= 'A' && serial.back() <= 'H') serial.pop_back();
      // An adapter without a serial number is named by where it is plugged in instead
      // ("5&1A2B3C4D&0&1"): that is no serial number.
      if (serial.find('&') == std::string::npos) ids.serial = serial;
    }
    return ids;
  }
  if (up.rfind("USB\\", 0) == 0) {
    // USB\VID_10C4&PID_EA60\0001: the last part is the adapter's serial number, unless Windows
    // made one up for an adapter without (those carry '&': "5&2a1b3c4&0&2").
    const std::size_t slash = id.find('\\', afterPid);
    // An '&' before the backslash, as in "&MI_00", marks one interface of a composite device,
    // whose last part is not the adapter's serial number. When there is no '&' at all, find
    // returns npos, which is greater than any slash position, so the test passes.
    if (slash != std::string::npos && id.find('&', afterPid) > slash) {
      const std::string instance = id.substr(slash + 1);
      if (!instance.empty() && instance.find('&') == std::string::npos &&
          instance.find('\\') == std::string::npos)
        ids.serial = instance;
    }
  }
  return ids;
}

std::string AdapterSerialNumber(PortDevices& devices, const std::string& portName) {
  // Kept in a local because device points into it until the serial number has been copied out.
  const std::vector<PortDevice> ports = devices.SerialPorts();
  const PortDevice* device = ListedOn(ports, PortName(portName));
  return device == nullptr ? std::string() : IdsOf(*device).serial;
}

std::string JoinedAdapters(const std::vector<std::string>& adapters) {
  std::string text;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    // The last separator is tested first: with three adapters i = 1 gives ", " and i = 2 gives "
    // or ", while with two i = 1 already gives " or ".
    if (i > 0) text += i + 1 == adapters.size() ? " or " : ", ";
    text += adapters[i];
  }
  return text;
}

// Only references are kept, so both seams must outlive the check.
Win32PortCheck::Win32PortCheck(PortDevices& devices, RegistryValues& registry)
    : devices_(devices), registry_(registry) {}

WinPortFindings Win32PortCheck::Inspect(const std::string& portName) const {
  WinPortFindings f;
  f.port = PortName(portName);
  // A name that is no COM port is kept as given, so the report can still show it.
  if (f.port.empty()) f.port = portName;
  const std::vector<PortDevice> ports = devices_.SerialPorts();
  if (const PortDevice* listed = ListedOn(ports, f.port)) {
    const PortDevice& device = *listed;
    f.listed = true;
    f.friendlyName = device.friendlyName;
    f.problemCode = device.problemCode;
    // The driver key is the only sign of an installed driver used here. It also completes the
    // registry path below, so provider and version are read only when it is there.
    f.driverInstalled = !device.driverKey.empty();
    if (f.driverInstalled) {
      const std::string key = kDeviceClassesKey + device.driverKey;
      f.provider = registry_.String(key, "ProviderName").value_or("");
      f.driverVersion = registry_.String(key, "DriverVersion").value_or("");
    }
    const UsbIds ids = IdsOf(device);
    f.vendorId = ids.vendorId;
    f.productId = ids.productId;
    f.serial = ids.serial;
    // Any one of three signs is enough: the vendor id, an instance id under FTDIBUS, or the
    // provider's name. The last two still catch an adapter that carries another vendor's id.
    f.ftdi = f.vendorId == "0403" || Upper(device.instanceId).rfind("FTDIBUS\\", 0) == 0 ||
             Upper(f.provider) == "FTDI";
    if (f.ftdi && !device.instanceId.empty()) {
      const std::optional<std::uint32_t> timer = registry_.Dword(
          kDeviceEnumKey + device.instanceId + "\\Device Parameters", "LatencyTimer");
      // A value above 255 is treated like a missing one, and the report then has no latency line.
      if (timer && *timer <= 255) f.latencyTimerMs = static_cast<int>(*timer);
    }
  }
  // The search through all other devices is made only when the port has no device of its own to
  // report on.
  if (!f.listed) {
    for (const PortDevice& device : devices_.AdaptersWithoutDriver())
      f.adaptersWithoutDriver.push_back(AdapterText(device.friendlyName, IdsOf(device)));
  }
  return f;
}

WinPortFindings Win32PortCheck::Check(const std::string& portName, CommApi& comm) const {
  // The findings come first: they are returned whatever the open does, and Explain needs them when
  // it fails.
  WinPortFindings f = Inspect(portName);
  const int number = PortNumberFromName(portName);
  if (number < 1) {
    CommOpenError e;
    e.cause = CommOpenError::Cause::kNotSerialPort;
    e.device = portName;
    f.obstacle = e;
    return f;
  }
  const CommHandle h = comm.CreateFile(CommDeviceName(number));
  if (h == kInvalidCommHandle) {
    // Explain has to run before kGone becomes kNotFound below, because its branch for an adapter
    // without a driver tests for kGone. Renaming first would lose that hint.
    f.obstacle = Explain(comm.LastOpenError(), f);
    // A name is all the check has: a mistyped one and an adapter unplugged look the same.
    if (f.obstacle->cause == CommOpenError::Cause::kGone)
      f.obstacle->cause = CommOpenError::Cause::kNotFound;
    return f;
  }
  comm.CloseHandle(h);
  f.opened = true;
  return f;
}

CommOpenError Win32PortCheck::Explain(const CommOpenError& openError) const {
  // Leaving here for causes that the findings cannot change spares a walk through the device list.
  // The overload below repeats the test because Check calls it directly.
  if (openError.cause == CommOpenError::Cause::kNone ||
      openError.cause == CommOpenError::Cause::kInUse ||
      openError.cause == CommOpenError::Cause::kNoDriver)
    return openError;
  return Explain(openError, Inspect(openError.device));
}

CommOpenError Win32PortCheck::Explain(const CommOpenError& openError,
                                      const WinPortFindings& f) const {
  using Cause = CommOpenError::Cause;
  // Another program's hold is the whole story; a port that opened needs no explaining.
  if (openError.cause == Cause::kNone || openError.cause == Cause::kInUse ||
      openError.cause == Cause::kNoDriver)
    return openError;
  CommOpenError e = openError;
  if (e.device.empty()) e.device = f.port;
  // A listed device with a problem code or no driver explains the failure better than the open
  // error, so it replaces the cause. The old detail is cleared because it described the earlier
  // cause.
  if (f.listed && (f.problemCode != 0 || !f.driverInstalled)) {
    e.cause = Cause::kNoDriver;
    e.adapter = AdapterText(WithoutPortSuffix(f.friendlyName), {f.vendorId, f.productId, {}});
    e.problemCode = f.problemCode;
    e.detail.clear();
  } else if (!f.listed && e.cause == Cause::kGone && !f.adaptersWithoutDriver.empty()) {
    e.cause = Cause::kNoDriver;
    e.adapter = JoinedAdapters(f.adaptersWithoutDriver);
  }
  return e;
}

std::vector<std::string> WinPortFindings::Lines() const {
  std::vector<std::string> lines;
  lines.push_back("device: " + port +
                  (!listed                ? std::string(" (the system lists no device for it)")
                   : friendlyName.empty() ? std::string()
                                          : ", " + friendlyName));
  if (listed) {
    std::string driver;
    if (!driverInstalled) {
      driver = "none installed";
    } else {
      driver = provider.empty() ? std::string("(provider not known)") : provider;
      if (!driverVersion.empty()) driver += ", version " + driverVersion;
    }
    if (problemCode != 0) {
      // With a driver the text reads "FTDI, not working (...)"; without one the code follows "none
      // installed" directly.
      driver += std::string(driverInstalled ? ", not working" : "") +
                " (the Device Manager shows problem code " + std::to_string(problemCode) + ")";
    }
    lines.push_back("driver: " + driver);
    if (vendorId.empty()) {
      lines.push_back("USB: not a USB device");
    } else {
      lines.push_back("USB: " + vendorId + ":" + productId +
                      (serial.empty() ? ", no serial number" : ", serial number " + serial));
    }
    if (latencyTimerMs) {
      lines.push_back("latency timer: " + std::to_string(*latencyTimerMs) + " ms" +
                      (*latencyTimerMs > 1
                           ? " (each reply can wait that long: set it to 1 ms in the Device "
                             "Manager, the port's Properties, Port Settings, Advanced, Latency "
                             "Timer)"
                           : ""));
    }
  }
  for (const std::string& adapter : adaptersWithoutDriver)
    lines.push_back("plugged in without a driver: " + adapter);
  // An open that failed for another reason, or was never made, says nothing about who holds the
  // port, so it adds no "held by" line.
  if (obstacle && obstacle->cause == CommOpenError::Cause::kInUse) {
    lines.push_back("held by: another program (Windows does not say which)");
  } else if (opened) {
    lines.push_back("held by: no other program");
  }
  // The verdict rests on obstacle alone, which Check fills in and Inspect leaves empty.
  lines.push_back("verdict: " + (obstacle ? "not usable. " + DescribeOpenError(*obstacle)
                                          : std::string("ready")));
  return lines;
}

std::vector<std::string> WinPortFindings::SupportLines(const std::string& deviceName) const {
  std::vector<std::string> lines{"port: " + deviceName +
                                 (friendlyName.empty() ? std::string() : " = " + friendlyName)};
  // With no device on the port there is nothing more to tell, so the record is the port line
  // alone.
  if (!listed) return lines;
  std::string driver = !driverInstalled   ? std::string("(none installed)")
                       : provider.empty() ? std::string("(not known)")
                                          : provider;
  if (driverInstalled && !driverVersion.empty()) driver += " " + driverVersion;
  if (problemCode != 0) driver += " (problem code " + std::to_string(problemCode) + ")";
  lines.push_back("port driver: " + driver);
  // A port that is not on USB leaves out both lines, while a USB adapter without a serial number
  // shows "(none)".
  if (!vendorId.empty()) {
    lines.push_back("port USB ids: " + vendorId + ":" + productId);
    lines.push_back("port serial number: " + (serial.empty() ? std::string("(none)") : serial));
  }
  if (latencyTimerMs)
    lines.push_back("port latency timer: " + std::to_string(*latencyTimerMs) + " ms");
  return lines;
}
