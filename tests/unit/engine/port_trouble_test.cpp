// What the user is told when the port cannot be had or goes away, and what is remembered of a
// port after an update.
#include <gtest/gtest.h>

#include <sstream>

#include "engine_rig.h"
#include "serial/wire_trace.h"

namespace {

using namespace engine_test;
using Outcome = SessionResult;
using Cause = CommOpenError::Cause;

// Pairs what the port reports when an open fails with the sentence the user must read for it. The
// error is handed to the simulated line as it stands, so the test covers the wording and not how a
// system error is turned into a cause.
struct OpenFailureCase {
  const char* name;
  CommOpenError error;
  const char* line;  // the line under "Unable to open serial port COM3     "
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) {
  *os << c.name;
}

// Builds an error from the parts a cause needs; an argument left out means that part is not known.
// Error(Cause::kInUse, "/dev/ttyUSB0") has no holder, so the message falls back to "another
// program" and mentions no process number.
CommOpenError Error(Cause cause, std::string device, std::string group = "",
                    std::string holder = "", long pid = 0, std::string detail = "") {
  CommOpenError e;
  e.cause = cause;
  e.device = std::move(device);
  e.group = std::move(group);
  e.holder = std::move(holder);
  e.holderPid = pid;
  e.detail = std::move(detail);
  return e;
}

// Adds the two parts that only a missing driver uses. An empty adapter turns the sentence to "its
// adapter is plugged in", and problem code 0 drops the bracketed remark about the Device Manager.
CommOpenError NoDriver(std::string device, std::string adapter, unsigned long problemCode) {
  CommOpenError e = Error(Cause::kNoDriver, std::move(device));
  e.adapter = std::move(adapter);
  e.problemCode = problemCode;
  return e;
}

// The advice depends on more than the cause. Permission denied with the group dialout suggests
// joining that group, but with root it sends the user to the administrator. A port in use names
// the holder if known, and ModemManager gets a text of its own because waiting may be enough
// there.
const OpenFailureCase kOpenFailures[] = {
    {"PermissionDenied", Error(Cause::kPermissionDenied, "/dev/ttyUSB0", "dialout"),
     "Permission denied: /dev/ttyUSB0 belongs to the group dialout. Add yourself to it "
     "(sudo usermod -aG dialout $USER), then log out and log in again."},
    {"PermissionDeniedRootGroup", Error(Cause::kPermissionDenied, "/dev/ttyS4", "root"),
     "Permission denied: you may not use /dev/ttyS4. Ask the administrator for read and write "
     "access to it."},
    {"HeldByAProgram", Error(Cause::kInUse, "/dev/ttyUSB0", "", "minicom", 4711),
     "/dev/ttyUSB0 is in use by minicom (process 4711). Close that program, then try again."},
    {"HeldByModemManager", Error(Cause::kInUse, "/dev/ttyACM0", "", "ModemManager", 812),
     "/dev/ttyACM0 is in use by ModemManager (process 812), which probes new adapters as "
     "modems. Wait a few seconds and try again, or stop it (sudo systemctl stop ModemManager)."},
    {"HeldByAnUnknownProgram", Error(Cause::kInUse, "/dev/ttyUSB0"),
     "/dev/ttyUSB0 is in use by another program. Close that program, then try again."},
    {"Unplugged", Error(Cause::kGone, "/dev/serial/by-id/usb-FTDI_A-if00-port0"),
     "/dev/serial/by-id/usb-FTDI_A-if00-port0 no longer exists: the adapter was unplugged. Plug "
     "it in again, then refresh the serial ports."},
    {"NameLeadsNowhere", Error(Cause::kNotFound, "/dev/ttyUSB7"),
     "/dev/ttyUSB7 does not exist. Check the name, or plug the adapter in, then try again."},
    {"NotASerialPort", Error(Cause::kNotSerialPort, "/etc/passwd"),
     "/etc/passwd is not a serial port."},
    {"Other", Error(Cause::kOther, "/dev/ttyUSB0", "", "", 0, "Input/output error"),
     "/dev/ttyUSB0 could not be opened: Input/output error."},
    {"AdapterWithoutDriver", NoDriver("COM3", "FT232R USB UART (USB 0403:6001)", 28),
     "COM3 cannot be used: FT232R USB UART (USB 0403:6001) is plugged in, but Windows has no "
     "working driver for it (the Device Manager shows problem code 28). Install the driver from "
     "the adapter's maker, unplug the adapter and plug it in again, then refresh the serial "
     "ports."},
    {"DriverWithoutProblemCode", NoDriver("COM3", "", 0),
     "COM3 cannot be used: its adapter is plugged in, but Windows has no working driver for it. "
     "Install the driver from the adapter's maker, unplug the adapter and plug it in again, then "
     "refresh the serial ports."},
};

class OpenFailures : public ::testing::TestWithParam<OpenFailureCase> {};

// The refusal is set up before the click, and Press handles the click to its end, so the box is
// already recorded when it returns and no virtual time has to be run.
TEST_P(OpenFailures, KeepTheBoxTextAndAddTheCauseAndTheNextStep) {
  EngineRig s;
  s.rig.line.RefusePort(kPort, GetParam().error);
  s.Press();
  ASSERT_EQ(s.window().boxes().size(), 1u);
  const RecordedBox& box = s.window().boxes()[0];
  // The whole text is compared, including the five spaces before the line break: the first line
  // stays the same for each cause and the explanation goes below it.
  EXPECT_EQ(box.text, std::string("Unable to open serial port COM3     \n") + GetParam().line);
  EXPECT_EQ(box.caption, std::optional<std::string>("Firmware Update Error"));
  EXPECT_EQ(box.style, mb::kIconExclamation);
  // A refused open does not count as an open. Together with the empty write list and kNotStarted
  // this shows that the session never began, which differs from one that began and failed.
  EXPECT_EQ(s.rig.line.OpenCount(), 0);
  EXPECT_TRUE(s.rig.line.Writes().empty());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kNotStarted);
}

INSTANTIATE_TEST_SUITE_P(Session, OpenFailures, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The silent device never sends its boot request, so the session stays in its waiting phase and
// the unplugging is sure to fall into it.
TEST(PortTrouble, AnAdapterPulledOutWhileWaitingEndsTheWaitThroughTheCancelPath) {
  FaultPlan plan;
  plan.silentBootRequest = true;
  EngineRig s(plan);
  s.Press();
  ASSERT_TRUE(s.dlg().Session().IsWaiting());
  // Checked here so that the file's absence at the end proves it was removed, not that it never
  // existed.
  ASSERT_TRUE(s.rig.tempDir.Exists("Hex.tmp"));
  // The condition is never true, so the loop runs for the full 1200 ms of virtual time; the
  // returned value says nothing and is ignored.
  s.rig.window.RunUntil([] { return false; }, 1200);  // a few polls first
  ASSERT_TRUE(s.dlg().Session().IsWaiting());

  s.rig.line.Unplug(kPort);
  // Counted after the unplugging but before the loop runs again, so a single poll sent to the
  // missing port would make the later comparison fail.
  const std::size_t writesBefore = s.rig.line.Writes().size();
  // The loss must be noticed within 1000 ms of virtual time, far sooner than any limit on the wait
  // itself would be of use to the user.
  ASSERT_TRUE(s.rig.window.RunUntil([&] { return !s.dlg().Session().IsWaiting(); }, 1000));

  ASSERT_EQ(s.window().boxes().size(), 1u);
  const RecordedBox& box = s.window().boxes()[0];
  EXPECT_EQ(box.text,
            "The serial port COM3 is no longer available: the adapter was unplugged or the line "
            "hung up. The update was cancelled; nothing was sent to the boot loader.     ");
  EXPECT_EQ(box.caption, std::optional<std::string>("Firmware Update Error"));
  EXPECT_EQ(box.style, mb::kIconExclamation);
  EXPECT_EQ(s.rig.line.Writes().size(), writesBefore);  // no poll into the void
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_FALSE(s.rig.tempDir.Exists("Hex.tmp"));
  // The button read "Cancel Update" during the wait. Its old caption and the enabled buttons below
  // show that the dialog is ready for another try without a restart.
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kBeginCancel), "Begin Update");
  EXPECT_TRUE(s.window().IsDlgItemEnabled(ctl::kRefreshPorts));
  EXPECT_TRUE(s.window().IsDlgItemEnabled(ctl::kDone));
  // It ends through the cancel path but as a failure: the user did not ask for it.
  ASSERT_TRUE(s.dlg().Session().Outcome());
  EXPECT_EQ(s.dlg().Session().Outcome()->result, SessionResult::kFailed);
  // The reason is kept apart from the result, so a caller can tell a lost port from other failures
  // that also end in kFailed.
  EXPECT_EQ(s.dlg().Session().Outcome()->failure, SessionFailure::kPortVanished);

  // Later ticks find nothing to do.
  s.rig.window.RunUntil([] { return false; }, 2000);
  EXPECT_EQ(s.window().boxes().size(), 1u);
}

// The first two flags set the scene and the last two are the expected results. The port is
// remembered only if its number is kept and the settings can be written; the warning appears only
// if the number is kept and they cannot.
struct RememberCase {
  const char* name;
  bool runOnly;
  bool settingsWritable;
  bool remembered;
  bool warned;
};

void PrintTo(const RememberCase& c, std::ostream* os) {
  *os << c.name;
}

class RememberedPort : public ::testing::TestWithParam<RememberCase> {};

TEST_P(RememberedPort, OnlyANumberTheMapKeepsIsRememberedAndAFailedSaveIsTold) {
  EngineRig s;
  if (GetParam().runOnly) s.rig.deviceMap.runOnly.insert(kPort);
  // The profile's flag has the opposite sense: true makes writes fail.
  s.rig.profile.failWrites = !GetParam().settingsWritable;
  // The location is given so that the warning can quote it. Where none is set, as in the port map
  // test below, the sentence ends after "could not be saved".
  s.rig.profile.location = "/home/tech/.config/Quorvane Systems/brisk-update.ini";
  ASSERT_TRUE(s.RunSession());
  // The update counts as successful even in the cases where the settings cannot be written; a
  // failed save must not change the session's result.
  ASSERT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);

  EXPECT_EQ(s.rig.profile.Has("Settings", "ComPort"), GetParam().remembered);
  const auto& boxes = s.window().boxes();
  // The success box comes first and the warning second. The count is asserted, not just expected,
  // because the indexing below relies on it.
  ASSERT_EQ(boxes.size(), GetParam().warned ? 2u : 1u);
  EXPECT_EQ(boxes[0].caption, std::optional<std::string>("Firmware Update Complete"));
  if (GetParam().warned) {
    EXPECT_EQ(boxes[1].text,
              "Your settings could not be saved in /home/tech/.config/Quorvane "
              "Systems/brisk-update.ini.     \nNew serial port numbers and the port of the last "
              "update will not be remembered until the file can be written.");
    EXPECT_EQ(boxes[1].caption, std::nullopt);
    EXPECT_EQ(boxes[1].style, mb::kOk | mb::kIconExclamation);
  }
}

// The last case is the telling one: a number meant for this run only is not saved at all, so
// unwritable settings give no reason to warn.
INSTANTIATE_TEST_SUITE_P(
    Transfer, RememberedPort,
    ::testing::Values(RememberCase{"KeptNumber", false, true, true, false},
                      RememberCase{"NumberForThisRunOnly", true, true, false, false},
                      RememberCase{"UnwritableSettings", false, false, false, true},
                      RememberCase{"RunOnlyAndUnwritable", true, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two separate saves can fail here, that of the port map on a refresh and that of the last port
// after an update. Both lead to the same warning, which the dialog shows once: two refreshes give
// one box, and the update adds only its success box, making two.
TEST(PortTrouble, AnUnsavedPortMapIsToldOnceAcrossRefreshesAndUpdates) {
  EngineRig s;
  s.rig.deviceMap.values = {{"/dev/ttyUSB0", "COM3"}};
  s.rig.deviceMap.saveFailed = true;
  s.rig.profile.failWrites = true;
  s.dlg().OnRefreshSerialPorts();
  s.dlg().OnRefreshSerialPorts();
  ASSERT_EQ(s.window().boxes().size(), 1u);
  // rfind with position 0 can match only at the very start, so this is a prefix test; the rest of
  // the warning is covered by RememberedPort.
  EXPECT_EQ(s.window().boxes()[0].text.rfind("Your settings could not be saved.     \n", 0), 0u);
  ASSERT_TRUE(s.RunSession());
  ASSERT_EQ(s.window().boxes().size(), 2u);  // the success box only
  EXPECT_EQ(s.window().boxes()[1].caption, std::optional<std::string>("Firmware Update Complete"));
}

// The wire trace stands in front of the port for support runs; what the port found out must
// still reach the dialog, and the trace notes it too.
TEST(PortTrouble, TheWireTracePassesOnWhyAnOpenFailedAndAVanishedDevice) {
  {
    EngineRig s;
    std::ostringstream out;
    WireTrace trace(s.rig.line, s.rig.clock, out);
    // Replaces the dialog with one whose port calls go through the trace and on to the simulated
    // line. It has to come before Press, since a session belongs to the dialog that started it.
    s.UseComm(trace);
    s.rig.line.RefusePort(kPort, Error(Cause::kPermissionDenied, "/dev/ttyUSB0", "dialout"));
    s.Press();
    ASSERT_EQ(s.window().boxes().size(), 1u);
    // The leading line break pins the cause to the second line of the box, where it stands without
    // a trace as well.
    EXPECT_NE(s.window().boxes()[0].text.find("\nPermission denied: /dev/ttyUSB0 belongs to"),
              std::string::npos);
    // Flushed before the text is read, so the check does not depend on when the trace passes on
    // its notes.
    trace.Flush();
    // Unescaped, the name is \\.\COM3, the device path form Windows uses for serial ports; the
    // trace notes the name the dialog asked for, followed by the cause with the real device.
    EXPECT_NE(out.str().find("open \\\\.\\COM3 failed: Permission denied: /dev/ttyUSB0"),
              std::string::npos)
        << out.str();
  }
  // The second half uses a fresh rig, because the first one's port refuses to open. The silent
  // device again holds the session in its wait, this time with the trace between dialog and line.
  FaultPlan plan;
  plan.silentBootRequest = true;
  EngineRig s(plan);
  std::ostringstream out;
  WireTrace trace(s.rig.line, s.rig.clock, out);
  s.UseComm(trace);
  s.Press();
  ASSERT_TRUE(s.dlg().Session().IsWaiting());
  s.rig.line.Unplug(kPort);
  // The same 1000 ms as without a trace: a vanished device must be passed on as promptly as the
  // line reports it.
  ASSERT_TRUE(s.rig.window.RunUntil([&] { return !s.dlg().Session().IsWaiting(); }, 1000));
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].text.rfind("The serial port COM3 is no longer available", 0), 0u);
  trace.Flush();
  EXPECT_NE(out.str().find("device vanished"), std::string::npos) << out.str();
}

}  // namespace
