// The pre-flight check of a port on Windows over a device list and registry of the test's own:
// each kind of adapter, a port another program holds, a driver that is missing or does not
// work, an FTDI latency timer of 16 ms and of 1 ms. Then the same findings where a refused open
// is explained (the comm calls) and in the support record, and the realisations against the
// system's registry and device list.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/win32_comm_api.h"
#include "platform/win32/win32_port_check.h"
#include "platform/win32/win32_port_devices.h"
#include "platform/win32/win32_support_facts.h"
#include "platform/win32/windows_api.h"
#include "platform/open_error_text.h"
#include "sim/device_model.h"
#include "sim/simulated_line.h"
#include "sim/virtual_clock.h"
#include "support/fake_port_devices.h"

namespace {

constexpr char kPortsClass[] = "{4d36e978-e325-11ce-bfc1-08002be10318}";

// An adapter as the system would list it on COM3, with its driver's key and registry values.
struct Adapter {
  PortDevice device;
  std::string provider, version;
  std::optional<std::uint32_t> latencyTimer;
};

Adapter Ftdi(std::uint32_t latencyTimer) {
  return {{"COM3",
           "USB Serial Port (COM3)",
           "FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000",
           {"FTDIBUS\\COMPORT&VID_0403&PID_6001"},
           std::string(kPortsClass) + "\\0003",
           0},
          "FTDI",
          "2.12.36.4",
          latencyTimer};
}

Adapter Cp210x() {
  return {{"COM3",
           "Silicon Labs CP210x USB to UART Bridge (COM3)",
           "USB\\VID_10C4&PID_EA60\\0001",
           {"USB\\VID_10C4&PID_EA60&REV_0100"},
           std::string(kPortsClass) + "\\0004",
           0},
          "Silicon Labs",
          "6.7.6.2130",
          std::nullopt};
}

Adapter Ch340() {
  return {{"COM3",
           "USB-SERIAL CH340 (COM3)",
           "USB\\VID_1A86&PID_7523\\5&2A1B3C4&0&2",
           {"USB\\VID_1A86&PID_7523&REV_0264"},
           std::string(kPortsClass) + "\\0005",
           0},
          "wch.cn",
          "3.8.2023.2",
          std::nullopt};
}

Adapter BuiltInPort() {
  return {{"COM3",
           "Communications Port (COM3)",
           "ACPI\\PNP0501\\1",
           {"ACPI\\PNP0501"},
           std::string(kPortsClass) + "\\0000",
           0},
          "Microsoft",
          "10.0.19041.1",
          std::nullopt};
}

// A Prolific adapter whose driver refuses to start (problem code 10).
Adapter ProlificNotStarted() {
  return {{"COM3",
           "Prolific USB-to-Serial Comm Port (COM3)",
           "USB\\VID_067B&PID_2303\\6&1F2E3D&0&1",
           {"USB\\VID_067B&PID_2303&REV_0300"},
           std::string(kPortsClass) + "\\0006",
           10},
          "Prolific",
          "3.9.6.2",
          std::nullopt};
}

enum class Open { kOpens, kHeld, kMissing };

struct CheckCase {
  const char* name;
  std::vector<Adapter> adapters;
  std::vector<PortDevice> withoutDriver;
  Open open;
  bool ready;
  std::vector<std::string> lines;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

const char kLatencyAdvice[] =
    " (each reply can wait that long: set it to 1 ms in the Device Manager, the port's "
    "Properties, Port Settings, Advanced, Latency Timer)";
const char kInstallDriver[] =
    ". Install the driver from the adapter's maker, unplug the adapter and plug it in again, then "
    "refresh the serial ports.";

const CheckCase kCases[] = {
    {"FtdiAt16Ms",
     {Ftdi(16)},
     {},
     Open::kOpens,
     true,
     {"device: COM3, USB Serial Port (COM3)", "driver: FTDI, version 2.12.36.4",
      "USB: 0403:6001, serial number A1B2C3", std::string("latency timer: 16 ms") + kLatencyAdvice,
      "held by: no other program", "verdict: ready"}},
    {"FtdiAt1Ms",
     {Ftdi(1)},
     {},
     Open::kOpens,
     true,
     {"device: COM3, USB Serial Port (COM3)", "driver: FTDI, version 2.12.36.4",
      "USB: 0403:6001, serial number A1B2C3", "latency timer: 1 ms", "held by: no other program",
      "verdict: ready"}},
    {"Cp210x",
     {Cp210x()},
     {},
     Open::kOpens,
     true,
     {"device: COM3, Silicon Labs CP210x USB to UART Bridge (COM3)",
      "driver: Silicon Labs, version 6.7.6.2130", "USB: 10c4:ea60, serial number 0001",
      "held by: no other program", "verdict: ready"}},
    {"Ch340WithoutSerialNumber",
     {Ch340()},
     {},
     Open::kOpens,
     true,
     {"device: COM3, USB-SERIAL CH340 (COM3)", "driver: wch.cn, version 3.8.2023.2",
      "USB: 1a86:7523, no serial number", "held by: no other program", "verdict: ready"}},
    {"BuiltInPort",
     {BuiltInPort()},
     {},
     Open::kOpens,
     true,
     {"device: COM3, Communications Port (COM3)", "driver: Microsoft, version 10.0.19041.1",
      "USB: not a USB device", "held by: no other program", "verdict: ready"}},
    {"HeldByAnotherProgram",
     {Ftdi(16)},
     {},
     Open::kHeld,
     false,
     {"device: COM3, USB Serial Port (COM3)", "driver: FTDI, version 2.12.36.4",
      "USB: 0403:6001, serial number A1B2C3", std::string("latency timer: 16 ms") + kLatencyAdvice,
      "held by: another program (Windows does not say which)",
      "verdict: not usable. COM3 is in use by another program. Close that program, then try "
      "again."}},
    {"DriverDidNotStart",
     {ProlificNotStarted()},
     {},
     Open::kMissing,
     false,
     {"device: COM3, Prolific USB-to-Serial Comm Port (COM3)",
      "driver: Prolific, version 3.9.6.2, not working (the Device Manager shows problem code 10)",
      "USB: 067b:2303, no serial number",
      std::string("verdict: not usable. COM3 cannot be used: Prolific USB-to-Serial Comm Port "
                  "(USB 067b:2303) is plugged in, but Windows has no working driver for it (the "
                  "Device Manager shows problem code 10)") +
          kInstallDriver}},
    {"AdapterWithoutDriverHasNoPort",
     {},
     {FtdiWithoutDriver()},
     Open::kMissing,
     false,
     {"device: COM3 (the system lists no device for it)",
      "plugged in without a driver: FT232R USB UART (USB 0403:6001)",
      std::string("verdict: not usable. COM3 cannot be used: FT232R USB UART (USB 0403:6001) is "
                  "plugged in, but Windows has no working driver for it") +
          kInstallDriver}},
    {"NoDeviceAtAll",
     {},
     {},
     Open::kMissing,
     false,
     {"device: COM3 (the system lists no device for it)",
      "verdict: not usable. COM3 does not exist. Check the name, or plug the adapter in, then "
      "try again."}},
};

// The system the cases describe: the listed devices, their registry values, COM3 on a line.
struct CheckRig {
  explicit CheckRig(const CheckCase& c) : line(clock, device) {
    for (const Adapter& a : c.adapters) {
      devices.ports.push_back(a.device);
      const std::string classKey = kDeviceClassesKey + a.device.driverKey;
      registry.strings[{classKey, "ProviderName"}] = a.provider;
      registry.strings[{classKey, "DriverVersion"}] = a.version;
      if (a.latencyTimer) {
        registry.dwords[{kDeviceEnumKey + a.device.instanceId + "\\Device Parameters",
                         "LatencyTimer"}] = *a.latencyTimer;
      }
    }
    devices.withoutDriver = c.withoutDriver;
    if (c.open != Open::kMissing) line.AddPort(3);
    if (c.open == Open::kHeld) line.HoldPort(3, true);
  }
  VirtualClock clock{1000};
  DeviceModel device;
  SimulatedLine line;
  ListedPortDevices devices;
  MapRegistry registry;
};

class PortCheckCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PortCheckCases, FindingsAndVerdict) {
  const CheckCase& c = GetParam();
  CheckRig rig(c);
  const WinPortFindings f = Win32PortCheck(rig.devices, rig.registry).Check("COM3", rig.line);
  EXPECT_EQ(f.Ready(), c.ready);
  EXPECT_EQ(f.Lines(), c.lines);
  // The port is given back at once, and nothing was sent.
  EXPECT_FALSE(rig.line.IsOpen());
  EXPECT_TRUE(rig.line.Writes().empty());
}

INSTANTIATE_TEST_SUITE_P(Windows, PortCheckCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortCheck, PortNamesInAnyFormFindTheSameDevice) {
  CheckRig rig(kCases[0]);
  const Win32PortCheck check(rig.devices, rig.registry);
  for (const char* name : {"COM3", "com3", "\\\\.\\COM3"}) {
    const WinPortFindings f = check.Inspect(name);
    EXPECT_TRUE(f.listed) << name;
    EXPECT_EQ(f.port, "COM3") << name;
    EXPECT_EQ(f.latencyTimerMs, 16) << name;
  }
  EXPECT_FALSE(check.Inspect("COM4").listed);
}

TEST(PortCheck, UsbIdsAndSerialNumberFromDeviceIds) {
  struct IdCase {
    const char* id;
    const char* vendor;
    const char* product;
    const char* serial;
  };
  const IdCase cases[] = {
      {"FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000", "0403", "6001", "A1B2C3"},
      {"FTDIBUS\\VID_0403+PID_6010+FT4XYZB\\0000", "0403", "6010", "FT4XYZ"},
      {"USB\\VID_10C4&PID_EA60\\0001", "10c4", "ea60", "0001"},
      {"USB\\VID_1A86&PID_7523\\5&2A1B3C4&0&2", "1a86", "7523", ""},
      // An FTDI adapter without a serial number goes by where it is plugged in.
      {"FTDIBUS\\VID_0403+PID_6001+5&1A2B3C4D&0&1\\0000", "0403", "6001", ""},
      {"USB\\VID_0403&PID_6010&MI_01\\6&ABC&0&0001", "0403", "6010", ""},
      {"USB\\VID_0403&PID_6001&REV_0600", "0403", "6001", ""},
      {"ACPI\\PNP0501\\1", "", "", ""},
      {"USB\\VID_04G3&PID_6001\\X", "", "", ""},
  };
  for (const IdCase& c : cases) {
    const UsbIds ids = UsbIdsFromDeviceId(c.id);
    EXPECT_EQ(ids.vendorId, c.vendor) << c.id;
    EXPECT_EQ(ids.productId, c.product) << c.id;
    EXPECT_EQ(ids.serial, c.serial) << c.id;
  }
}

// The adapter's serial number for a port, from the same device list and parser as the check:
// found for the adapter on that port only, "" for a port on no USB adapter, an adapter whose
// instance id Windows made up, or a port the list does not show.
TEST(PortCheck, AdapterSerialNumberOfEachListedPort) {
  ListedPortDevices devices;
  const auto on = [](Adapter a, const char* port) {
    a.device.portName = port;
    return a.device;
  };
  devices.ports = {on(BuiltInPort(), "COM1"), on(Ftdi(16), "COM3"), on(Cp210x(), "COM4"),
                   on(Ch340(), "COM5")};
  devices.withoutDriver = {FtdiWithoutDriver()};
  MapRegistry registry;
  const Win32PortCheck check(devices, registry);
  const std::pair<const char*, const char*> cases[] = {
      {"COM3", "A1B2C3"}, {"\\\\.\\com3", "A1B2C3"}, {"COM4", "0001"}, {"COM5", ""},
      {"COM1", ""},       {"COM6", ""},                {"", ""},
  };
  for (const auto& [port, serial] : cases) {
    EXPECT_EQ(AdapterSerialNumber(devices, port), serial) << port;
    EXPECT_EQ(check.Inspect(port).serial, serial) << port;
  }
}

// The comm calls tell a refused open as the check does: a port that does not exist while an
// adapter without a driver is plugged in is the missing driver, on the system's own open.
TEST(PortCheck, TheCommCallsExplainARefusedOpenAsTheCheckDoes) {
  ListedPortDevices devices;
  devices.withoutDriver = {FtdiWithoutDriver()};
  MapRegistry registry;
  Win32CommApi comm(devices, registry);
  ASSERT_EQ(comm.CreateFile(CommDeviceName(97)), kInvalidCommHandle);
  const CommOpenError e = comm.LastOpenError();
  EXPECT_EQ(e.cause, CommOpenError::Cause::kNoDriver);
  EXPECT_EQ(e.device, "COM97");
  const WinPortFindings f = Win32PortCheck(devices, registry).Check("COM97", comm);
  ASSERT_FALSE(f.Ready());
  EXPECT_EQ(DescribeOpenError(e), DescribeOpenError(*f.obstacle));
  EXPECT_EQ(f.Lines().back(), "verdict: not usable. " + DescribeOpenError(e));

  // Without such an adapter the port is simply gone.
  devices.withoutDriver.clear();
  ASSERT_EQ(comm.CreateFile(CommDeviceName(97)), kInvalidCommHandle);
  EXPECT_EQ(comm.LastOpenError().cause, CommOpenError::Cause::kGone);
}

TEST(PortCheck, TheSupportRecordCarriesTheFindings) {
  CheckRig rig(kCases[0]);
  Win32SupportFacts facts(rig.devices, rig.registry);
  EXPECT_EQ(facts.Port("\\\\.\\COM3"),
            (std::vector<std::string>{"port: \\\\.\\COM3 = USB Serial Port (COM3)",
                                      "port driver: FTDI 2.12.36.4", "port USB ids: 0403:6001",
                                      "port serial number: A1B2C3", "port latency timer: 16 ms"}));
  EXPECT_EQ(facts.Port("\\\\.\\COM9"), std::vector<std::string>{"port: \\\\.\\COM9"});
}

// The registry seam against the system's registry: a volatile key of the test's own below
// HKEY_LOCAL_MACHINE.
TEST(PortCheck, RegistryValuesReadStringsAndNumbers) {
  const std::string key = "SOFTWARE\\VT36 port check test " + std::to_string(GetCurrentProcessId());
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  const char provider[] = "FTDI";
  const DWORD timer = 16;
  RegSetValueExA(h, "ProviderName", 0, REG_SZ, reinterpret_cast<const BYTE*>(provider),
                 sizeof provider);
  RegSetValueExA(h, "LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&timer),
                 sizeof timer);
  RegCloseKey(h);
  Win32RegistryValues registry;
  EXPECT_EQ(registry.String(key, "ProviderName"), std::optional<std::string>("FTDI"));
  EXPECT_EQ(registry.Dword(key, "LatencyTimer"), std::optional<std::uint32_t>(16));
  // A value of the other type, a missing value or key: nothing.
  EXPECT_EQ(registry.String(key, "LatencyTimer"), std::nullopt);
  EXPECT_EQ(registry.Dword(key, "ProviderName"), std::nullopt);
  EXPECT_EQ(registry.String(key, "DriverVersion"), std::nullopt);
  EXPECT_EQ(registry.Dword(key + "\\Device Parameters", "LatencyTimer"), std::nullopt);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

// The device list over the system's SetupAPI: every port it lists carries its name and
// instance id, and every adapter said to have no driver is one without a working driver.
TEST(PortCheck, TheSystemsDeviceListIsConsistent) {
  Win32PortDevices devices;
  for (const PortDevice& d : devices.SerialPorts()) EXPECT_FALSE(d.instanceId.empty());
  for (const PortDevice& d : devices.AdaptersWithoutDriver())
    EXPECT_TRUE(d.driverKey.empty() || d.problemCode != 0) << d.instanceId;
}

}  // namespace
