// What keeps an update honest: commands the session locked stay locked whatever delivers them,
// a cancel request never starts a session, unsendable firmware never reaches the device, the
// end marker must go out for success, and what the device says at the wrong time is dropped.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine_rig.h"
#include "support/dialog_access.h"

namespace {

using namespace engine_test;
using Outcome = SessionResult;

const char kFailed[] = "Firmware update failed";
constexpr int kOwnButton = ctl::kFirstPortButton + 1;  // COM3

// What the user can see and press, to compare before and after a command.
struct Controls {
  std::map<int, bool> enabled;
  std::string beginCaption;
  int checked = 0;
  bool closeItem = false;
  bool aboutItem = false;
  bool operator==(const Controls&) const = default;
};

Controls ReadControls(RecordingWindow& w) {
  Controls c;
  for (int id : {ctl::kBeginCancel, ctl::kDone, ctl::kRefreshPorts, ctl::kContactInformation,
                 ctl::kFirstPortButton, kOwnButton, ctl::kFirstPortButton + 2}) {
    c.enabled[id] = w.IsDlgItemEnabled(id);
  }
  c.beginCaption = w.GetDlgItemText(ctl::kBeginCancel);
  c.checked = w.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
  c.closeItem = w.IsSystemMenuItemEnabled(sysmenu::kClose);
  c.aboutItem = w.IsSystemMenuItemEnabled(sysmenu::kAbout);
  return c;
}

struct LockedCommand {
  const char* name;
  unsigned message;
  std::uintptr_t wParam;
};

void PrintTo(const LockedCommand& c, std::ostream* os) {
  *os << c.name;
}

const LockedCommand kLockedCommands[] = {
    {"Done", wm::kCommand, ctl::kDone},
    {"RefreshSerialPorts", wm::kCommand, ctl::kRefreshPorts},
    {"ContactInformation", wm::kCommand, ctl::kContactInformation},
    {"AnotherPortsButton", wm::kCommand, ctl::kFirstPortButton},
    {"CloseBox", wm::kSysCommand, sysmenu::kClose},
    {"SystemMenuAbout", wm::kSysCommand, sysmenu::kAbout},
};
// While waiting the same button is "Cancel Update"; during the transfer it is locked too.
const LockedCommand kBeginUpdate = {"BeginUpdate", wm::kCommand, ctl::kBeginCancel};

class LockedCommands : public ::testing::TestWithParam<LockedCommand> {};
class LockedDuringTheTransfer : public LockedCommands {};

TEST_P(LockedCommands, DoNothingWhileTheSessionWaits) {
  FaultPlan plan;
  plan.pollsBeforeBootRequest = 4;
  EngineRig s(plan, PatternImage(3));
  s.Press();
  ASSERT_TRUE(s.dlg().Session().IsWaiting());
  const Controls before = ReadControls(s.window());

  EXPECT_FALSE(s.dlg().AcceptsCommand(GetParam().message, GetParam().wParam));
  s.window().PostMessage(GetParam().message, GetParam().wParam, 0);
  s.window().DispatchOne();

  EXPECT_TRUE(ReadControls(s.window()) == before);
  EXPECT_TRUE(s.rig.line.IsOpen());
  EXPECT_FALSE(s.window().endResult());
  ASSERT_TRUE(s.RunUntilIdle());
  EXPECT_TRUE(s.rig.device.Completed());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);
}

TEST_P(LockedDuringTheTransfer, DoNothingWhenTheTransferDispatchesThem) {
  EngineRig s({}, PatternImage(4));
  bool armed = false;
  bool delivered = false;
  bool accepted = true;
  Controls before;
  Controls after;
  bool openAfter = false;
  s.window().SetDispatcher([&](const PostedMessage& m) {
    // Queued in front of the first page's paint: the page loop dispatches it.
    if (m.message == WM_BOOT_REQUEST) {
      s.window().PostMessage(GetParam().message, GetParam().wParam, 0);
      armed = true;
    }
    const bool ours =
        armed && !delivered && m.message == GetParam().message && m.wParam == GetParam().wParam;
    if (ours) {
      delivered = true;
      accepted = s.dlg().AcceptsCommand(m.message, m.wParam);
      before = ReadControls(s.window());
    }
    s.dlg().WindowProc(m.message, m.wParam, m.lParam);
    if (ours) {
      after = ReadControls(s.window());
      openAfter = s.rig.line.IsOpen();
      // A press right behind a refresh was the way into a second session.
      s.window().PostMessage(wm::kCommand, ctl::kBeginCancel, 0);
    }
  });
  ASSERT_TRUE(s.RunSession());

  ASSERT_TRUE(delivered);
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(after == before);
  EXPECT_TRUE(openAfter);
  EXPECT_FALSE(s.window().endResult());
  EXPECT_TRUE(s.rig.device.Completed());
  EXPECT_EQ(s.rig.device.AcceptedPages(), 4);
  EXPECT_EQ(s.rig.line.OpenCount(), 1);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);
}

INSTANTIATE_TEST_SUITE_P(Session, LockedCommands, ::testing::ValuesIn(kLockedCommands),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Session, LockedDuringTheTransfer,
                         ::testing::Values(kLockedCommands[0], kLockedCommands[1],
                                           kLockedCommands[2], kLockedCommands[3],
                                           kLockedCommands[4], kLockedCommands[5], kBeginUpdate),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Session, EnabledCommandsAreCarriedOutAndTheCloseBoxIsDone) {
  EngineRig s;
  // A click on a port's button chooses it.
  s.window().PostMessage(wm::kCommand, ctl::kFirstPortButton + 2, 0);
  s.window().DispatchOne();
  EXPECT_EQ(s.window().GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton),
            ctl::kFirstPortButton + 2);
  // A button with no port behind it is not offered.
  EXPECT_FALSE(s.dlg().AcceptsCommand(wm::kCommand, ctl::kFirstPortButton + 3));
  // The close box ends the dialog as "Done" does, but not while "Done" is disabled.
  s.window().EnableDlgItem(ctl::kDone, false);
  s.dlg().WindowProc(wm::kSysCommand, sysmenu::kClose, 0);
  EXPECT_FALSE(s.window().endResult());
  s.window().EnableDlgItem(ctl::kDone, true);
  s.dlg().WindowProc(wm::kSysCommand, sysmenu::kClose, 0);
  EXPECT_EQ(s.window().endResult(), std::optional<int>(ctl::kDone));
}

TEST(Session, ACancelRequestNeverStartsASession) {
  FaultPlan plan;
  plan.silentBootRequest = true;
  EngineRig s(plan);
  // While waiting it cancels like "Cancel Update".
  s.Press();
  ASSERT_TRUE(s.dlg().Session().IsWaiting());
  s.window().PostMessage(WM_CANCEL_REQUEST, 0, 0);
  s.window().DispatchOne();
  EXPECT_FALSE(s.dlg().Session().IsWaiting());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kCancelled);
  EXPECT_FALSE(s.rig.line.IsOpen());

  // Queued behind the failure of the page image, it finds the dialog idle: no new session.
  DialogAccess(s.dlg()).m_strTempFolder = s.rig.tempDir.folder() + "missing/";
  s.Press();
  s.window().PostMessage(WM_CANCEL_REQUEST, 0, 0);
  const std::size_t writes = s.rig.line.Writes().size();
  ASSERT_TRUE(s.window().RunUntil([&] { return s.window().queuedMessages() == 0; }, 2000));
  s.window().RunUntil([] { return false; }, 3000);
  EXPECT_FALSE(s.dlg().Session().IsWaiting());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kFailed);
  EXPECT_EQ(s.rig.line.OpenCount(), 2);
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_EQ(s.rig.line.Writes().size(), writes);
}

TEST(Transfer, AnEndMarkerThatCannotBeWrittenIsAFailure) {
  EngineRig s({}, PatternImage(2));
  s.rig.line.FailWritesWhen([&](const std::vector<std::uint8_t>& bytes) {
    return bytes == std::vector<std::uint8_t>{0xFF} && s.rig.device.AcceptedPages() == 2;
  });
  ASSERT_TRUE(s.RunSession());
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].text,
            "Unable to send the end of the firmware to the " + kProduct +
                "; it may not have taken the new firmware.     " + FailureDetails());
  EXPECT_EQ(s.window().boxes()[0].style, mb::kIconExclamation);
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kStatusLine), kFailed);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kFailed);
  EXPECT_FALSE(s.rig.profile.Has("Settings", "ComPort"));
  EXPECT_FALSE(s.rig.line.IsOpen());
}

struct UnsendableFile {
  const char* name;
  std::uint64_t bytes;
  const char* head;
};

void PrintTo(const UnsendableFile& c, std::ostream* os) {
  *os << c.name;
}

class UnsendableFirmware : public ::testing::TestWithParam<UnsendableFile> {};

// Known from the file itself: refused at the check, before any port is opened.
TEST_P(UnsendableFirmware, IsRefusedBeforeAnyPortOpens) {
  EngineRig s;
  const std::string path = s.rig.programDir.folder() + kFirmwareName;
  std::filesystem::resize_file(path, GetParam().bytes);
  s.Press();
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].text,
            std::string(GetParam().head) + "     \n     " + kFirmwareName + "     ");
  EXPECT_EQ(s.window().boxes()[0].caption, std::optional<std::string>(kProduct + " Update"));
  EXPECT_EQ(s.window().boxes()[0].style, mb::kIconExclamation);
  EXPECT_EQ(s.rig.line.OpenCount(), 0);
  EXPECT_TRUE(s.rig.line.Writes().empty());
  EXPECT_FALSE(s.window().IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kFirmwareFileLine),
            std::string("Firmware file  =  ") + kFirmwareName);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kNotStarted);
}

INSTANTIATE_TEST_SUITE_P(
    Session, UnsendableFirmware,
    ::testing::Values(
        UnsendableFile{"Empty", 0, "The firmware hex file is empty; there is nothing to send:"},
        UnsendableFile{"MoreThan65535Pages", 65535ull * 256 + 1,
                       "The firmware hex file is larger than the boot loader can take (more "
                       "than 65535 pages):"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Session, TheLargestSendableFirmwarePassesTheCheck) {
  EngineRig s;
  const std::string path = s.rig.programDir.folder() + kFirmwareName;
  std::filesystem::resize_file(path, 65535ull * 256);
  EXPECT_EQ(s.dlg().CheckFirmwareFile(), 1);
  EXPECT_TRUE(s.window().boxes().empty());
}

// The boot request is followed by more bytes; the transfer drops them before it listens for
// the version reply.
TEST(Session, BytesAfterTheBootRequestDoNotReachTheVersionReply) {
  FaultPlan plan;
  plan.noiseAfterBootRequest = {'T', 'Q', 0x0D, 0x55, '!'};
  EngineRig s(plan, PatternImage(2));
  ASSERT_TRUE(s.RunSession());
  EXPECT_TRUE(s.rig.device.Completed());
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kBootLoaderLine),
            "Boot loader version  =  TQ-PH36-2.00");
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);
}

// The handheld chatters after the wake-up command. What it said before the last purge never
// reaches the timer's watch for the boot request, even when it held 0xD0.
TEST(Session, AWakeUpFloodIsDroppedEvenWhenItHoldsTheBootRequestByte) {
  FaultPlan plan;
  plan.floodDuringWakeUpMs = 300;
  plan.floodByte = 0xD0;
  EngineRig s(plan, PatternImage(2));
  ASSERT_TRUE(s.RunSession());
  EXPECT_TRUE(s.rig.device.Completed())
      << (s.rig.device.Complaints().empty() ? std::string() : s.rig.device.Complaints()[0]);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);
}

// A flood that never stops holds the preparation no longer than the drain limits allow; the
// timer then drops it byte by byte until the boot request comes.
TEST(Session, AnEndlessWakeUpFloodHoldsThePreparationOnlyToTheDrainLimit) {
  FaultPlan plan;
  plan.floodDuringWakeUpMs = 20000;
  plan.floodByte = 0x55;
  EngineRig s(plan, PatternImage(1));
  const std::uint32_t pressed = s.rig.clock.GetTickCount();
  s.Press();
  const std::uint32_t prepared = s.rig.clock.GetTickCount() - pressed;
  ASSERT_TRUE(s.dlg().Session().IsWaiting());
  // Two drains of at most 5000 ms each, and 3420 ms of fixed pauses.
  EXPECT_LE(prepared, 13600u);
  EXPECT_GE(prepared, 5000u);
  ASSERT_TRUE(s.RunUntilIdle());
  EXPECT_TRUE(s.rig.device.Completed());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);
}

}  // namespace
