// Whole sessions: the wake-up, the waiting state, the boot request, cancel, and the dialog
// brought back to idle.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine_rig.h"
#include "support/dialog_access.h"

namespace {

using namespace engine_test;
using Outcome = SessionResult;

// The port buttons have consecutive ids, so an offset from the first one picks the port. This is
// the button of the port the sessions use, and it stays enabled while a session waits; its two
// neighbours do not.
constexpr int kOwnButton = ctl::kFirstPortButton + 1;  // COM3
const int kOtherButtons[] = {ctl::kFirstPortButton, ctl::kFirstPortButton + 2};
const int kLockedButtons[] = {ctl::kDone, ctl::kRefreshPorts, ctl::kContactInformation};

// Everything a session locks is unlocked, and the dialog is idle.
void ExpectIdleDialog(EngineRig& s) {
  RecordingWindow& w = s.window();
  EXPECT_EQ(w.GetDlgItemText(ctl::kBeginCancel), "Begin Update");
  EXPECT_TRUE(w.IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_TRUE(w.IsDlgItemEnabled(kOwnButton));
  for (int id : kOtherButtons) EXPECT_TRUE(w.IsDlgItemEnabled(id)) << id;
  for (int id : kLockedButtons) EXPECT_TRUE(w.IsDlgItemEnabled(id)) << id;
  EXPECT_TRUE(w.IsSystemMenuItemEnabled(sysmenu::kClose));
  EXPECT_TRUE(w.IsSystemMenuItemEnabled(sysmenu::kAbout));
  EXPECT_EQ(w.waitCursorDepth(), 0);
  EXPECT_FALSE(s.dlg().Session().IsWaiting());
  EXPECT_FALSE(s.dlg().Session().BootRequestSeen());
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_FALSE(s.rig.tempDir.Exists("Hex.tmp"));
}

void ExpectWaitingDialog(EngineRig& s) {
  RecordingWindow& w = s.window();
  // The same button starts and cancels, so tests call Press for both. It stays enabled while Close
  // in the system menu is locked, which leaves the user a way out of a wait that has no time
  // limit.
  EXPECT_EQ(w.GetDlgItemText(ctl::kBeginCancel), "Cancel Update");
  EXPECT_TRUE(w.IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_TRUE(w.IsDlgItemEnabled(kOwnButton));
  for (int id : kOtherButtons) EXPECT_FALSE(w.IsDlgItemEnabled(id)) << id;
  for (int id : kLockedButtons) EXPECT_FALSE(w.IsDlgItemEnabled(id)) << id;
  EXPECT_FALSE(w.IsSystemMenuItemEnabled(sysmenu::kClose));
  EXPECT_FALSE(w.IsSystemMenuItemEnabled(sysmenu::kAbout));
  EXPECT_EQ(w.waitCursorDepth(), 0);
  EXPECT_TRUE(s.rig.line.IsOpen());
  EXPECT_EQ(s.rig.line.OpenedPort(), kPort);
  // The page image is already on disk while the dialog waits, so the transfer can begin as soon as
  // the boot request arrives.
  EXPECT_TRUE(s.rig.tempDir.Exists("Hex.tmp"));
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Session, WakeUpCommandsPausesAndPolls) {
  FaultPlan plan;
  plan.silentBootRequest = true;
  EngineRig s(plan);
  const std::uint32_t pressed = s.rig.clock.GetTickCount();
  s.Press();
  ExpectWaitingDialog(s);
  EXPECT_EQ(DialogAccess(s.dlg()).m_nPageSize, 256);
  EXPECT_EQ(DialogAccess(s.dlg()).m_crStepColor, 0x008000u);
  EXPECT_EQ(s.rig.line.LastState().BaudRate, 57600u);
  s.rig.window.RunUntil([] { return false; }, 5000);

  const auto& writes = s.rig.line.Writes();
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(Text(writes[0].bytes), "<#:P");
  EXPECT_LE(s.rig.clock.TickAt(writes[0].atUs) - pressed, 2u);
  EXPECT_EQ(Text(writes[1].bytes), "<#:Z");
  VirtualClock& clock = s.rig.clock;
  // 500 ms, a quiet period of more than 100 ms, 10 ms, 100 ms and 2000 ms.
  EXPECT_GE(clock.TickAt(writes[1].atUs) - clock.TickAt(writes[0].atUs), 2711u);
  EXPECT_LT(clock.TickAt(writes[1].atUs) - clock.TickAt(writes[0].atUs), 2760u);
  // Then polls only, one a tick; the first no sooner than 500 + >10 + 10 + 200 ms later.
  const Exchange ex = s.ReadExchange();
  ASSERT_EQ(ex.pollUs.size(), writes.size() - 2);
  ASSERT_GE(ex.pollUs.size(), 9u);
  EXPECT_GE(clock.TickAt(ex.pollUs[0]) - clock.TickAt(writes[1].atUs), 721u);
  for (std::size_t i = 1; i < ex.pollUs.size(); ++i) {
    EXPECT_GE(clock.TickAt(ex.pollUs[i]) - clock.TickAt(ex.pollUs[i - 1]), 500u);
    EXPECT_LE(clock.TickAt(ex.pollUs[i]) - clock.TickAt(ex.pollUs[i - 1]), 511u);
  }
  // No time limit: the session still waits.
  EXPECT_TRUE(s.dlg().Session().IsWaiting());
  EXPECT_TRUE(s.window().boxes().empty());
}

TEST(Session, BlinksTheWaitingPrompt) {
  FaultPlan plan;
  plan.silentBootRequest = true;
  EngineRig s(plan);
  DialogAccess(s.dlg()).m_strWaitPrompt = "Waiting for the base";
  std::vector<std::pair<std::uint32_t, std::string>> ticks;
  s.window().SetDispatcher([&](const PostedMessage& m) {
    s.dlg().WindowProc(m.message, m.wParam, m.lParam);
    if (m.message == wm::kTimer) {
      ticks.push_back({s.rig.clock.GetTickCount(), s.window().GetDlgItemText(ctl::kStatusLine)});
    }
  });
  s.Press();
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kStatusLine), "Waiting for the base");
  s.rig.window.RunUntil([] { return false; }, 12000);
  // Runs of equal text: the prompt about 2 s, the blank about half a second.
  std::vector<std::pair<std::string, std::uint32_t>> runs;  // text, first tick
  for (const auto& [tick, text] : ticks) {
    if (runs.empty() || runs.back().first != text) runs.push_back({text, tick});
  }
  ASSERT_GE(runs.size(), 5u);
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
    const std::uint32_t length = runs[i + 1].second - runs[i].second;
    if (runs[i].first.empty()) {
      EXPECT_GE(length, 500u);
      EXPECT_LE(length, 520u);
    } else {
      EXPECT_GE(length, 2000u);
      EXPECT_LE(length, 2020u);
    }
  }
}

// pollsBefore is the number of polls answered without a boot request; noise holds bytes that
// arrive ahead of it and must not hide it or count as one.
struct BootRequestCase {
  const char* name;
  int pollsBefore;
  std::vector<std::uint8_t> noise;
};

class BootRequests : public ::testing::TestWithParam<BootRequestCase> {};

// Cases print by name, not as bytes.
void PrintTo(const BootRequestCase& c, std::ostream* os) { *os << c.name; }

TEST_P(BootRequests, StartTheTransferAfterOneMorePoll) {
  FaultPlan plan;
  // The poll count expected at the end follows from this value. With 3, three polls pass, the
  // fourth brings the request and the fifth goes out on the tick that finds it, which makes 5;
  // with 0 the count is 2.
  plan.pollsBeforeBootRequest = GetParam().pollsBefore;
  plan.noiseBeforeBootRequest = GetParam().noise;
  EngineRig s(plan, PatternImage(2));
  ASSERT_TRUE(s.RunSession());
  EXPECT_TRUE(s.rig.device.Completed());
  EXPECT_EQ(s.rig.device.Image(), s.image());
  // The polls the device answered, the one that brought the boot request, and one more
  // on the tick that found it.
  EXPECT_EQ(s.ReadExchange().pollsBeforeIdentification, GetParam().pollsBefore + 2);
}

INSTANTIATE_TEST_SUITE_P(Session, BootRequests,
                         ::testing::Values(BootRequestCase{"AtTheFirstPoll", 0, {}},
                                           BootRequestCase{"AfterThreePolls", 3, {}},
                                           BootRequestCase{
                                               "BehindNoise", 1, {0x11, 0xC0, 0x7E, 0x00, 0xFF}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Session, CancelThenFullUpdateReturnsTheDialogToIdle) {
  FaultPlan plan;
  plan.pollsBeforeBootRequest = 4;
  EngineRig s(plan, PatternImage(4));
  // A first session is cancelled before the boot request; nothing of it is reused.
  s.Press();
  s.rig.window.RunUntil([] { return false; }, 1200);
  s.Press();
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kCancelled);
  ExpectIdleDialog(s);

  s.Press();
  ExpectWaitingDialog(s);
  ASSERT_TRUE(s.RunUntilIdle());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);
  EXPECT_TRUE(s.rig.device.Completed());
  EXPECT_EQ(s.rig.device.Image(), s.image());
  ExpectIdleDialog(s);
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kStatusLine),
            kProduct + " firmware successfully updated");
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kStepLine), "");
  EXPECT_EQ(s.rig.line.OpenCount(), 2);
}

TEST(Session, CancelWhileWaitingReturnsTheLentPort) {
  FaultPlan plan;
  plan.silentBootRequest = true;
  EngineRig s(plan);
  ReleasingTestTool tool(s.rig.line);
  s.UseTopWindows(tool);
  s.rig.line.HoldPort(kPort, true);
  s.Press();
  ExpectWaitingDialog(s);
  ASSERT_EQ(tool.posts.size(), 1u);
  EXPECT_EQ(tool.posts[0].wParam, 1001u);
  s.window().SetDlgItemText(ctl::kBootLoaderLine, "kept");
  s.rig.window.RunUntil([] { return false; }, 2000);

  s.Press();
  ExpectIdleDialog(s);
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kStatusLine), "");
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kBootLoaderLine), "kept");
  ASSERT_EQ(tool.posts.size(), 2u);
  EXPECT_EQ(tool.posts[1].message, wm::kApp + 101);
  EXPECT_EQ(tool.posts[1].wParam, 1002u);
  EXPECT_EQ(tool.posts[1].lParam, kPort);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kCancelled);
  EXPECT_TRUE(s.window().boxes().empty());
}

// The time limits tell the two ways of failing apart: with no tool to ask, the box comes at once;
// with one, the session first waits about a second for the port to be released.
struct HeldPortCase {
  const char* name;
  bool toolWindow;
  std::uint32_t minMs, maxMs;  // from the press to the box
};

class HeldPorts : public ::testing::TestWithParam<HeldPortCase> {};

// Cases print by name, not as bytes.
void PrintTo(const HeldPortCase& c, std::ostream* os) { *os << c.name; }

TEST_P(HeldPorts, NameThePortInTheBox) {
  EngineRig s;
  ReleasingTestTool tool(s.rig.line, /*releases=*/false);
  if (!GetParam().toolWindow) tool.windows.clear();
  s.UseTopWindows(tool);
  s.rig.line.HoldPort(kPort, true);
  const std::uint32_t pressed = s.rig.clock.GetTickCount();
  s.Press();

  ASSERT_EQ(s.window().boxes().size(), 1u);
  const RecordedBox& box = s.window().boxes()[0];
  EXPECT_EQ(box.text,
            "Unable to open serial port COM3     \n"
            "COM3 is in use by another program. Close that program, then try again.");
  EXPECT_EQ(box.caption, std::optional<std::string>("Firmware Update Error"));
  EXPECT_EQ(box.style, mb::kIconExclamation);
  EXPECT_GE(box.tick - pressed, GetParam().minMs);
  EXPECT_LE(box.tick - pressed, GetParam().maxMs);
  EXPECT_EQ(s.rig.line.OpenCount(), 0);
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kStatusLine), "");
  ExpectIdleDialog(s);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kNotStarted);
  EXPECT_EQ(tool.posts.size(), GetParam().toolWindow ? 2u : 0u);  // release, then free again
  EXPECT_EQ(DialogAccess(s.dlg()).m_nLentPort, -1);
}

INSTANTIATE_TEST_SUITE_P(Session, HeldPorts,
                         ::testing::Values(HeldPortCase{"ByAnotherProgram", false, 0, 50},
                                           HeldPortCase{"ByTheTestTool", true, 1000, 1050}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Session, FirmwareImageGoneOpensNoPort) {
  EngineRig s;
  std::remove((s.rig.programDir.folder() + kFirmwareName).c_str());
  s.Press();
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].caption, std::optional<std::string>(kProduct + " Update"));
  EXPECT_EQ(s.window().boxes()[0].style, mb::kIconExclamation);
  EXPECT_EQ(s.rig.line.OpenCount(), 0);
  EXPECT_TRUE(s.rig.line.Writes().empty());
  EXPECT_FALSE(s.dlg().Session().IsWaiting());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kNotStarted);
  // The button stays disabled, and the line names the file without a time stamp.
  EXPECT_FALSE(s.window().IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kFirmwareFileLine),
            std::string("Firmware file  =  ") + kFirmwareName);
}

TEST(Session, PageImageThatCannotBeWrittenCancelsWithoutPolling) {
  EngineRig s;
  DialogAccess(s.dlg()).m_strTempFolder = s.rig.tempDir.folder() + "missing/";
  // A box of the page image build lets the timer run; it must leave the port alone.
  std::size_t writesInBox = 0;
  s.window().OnBox([&](const RecordedBox&) {
    for (int i = 0; i < 3; ++i) {
      s.rig.clock.AdvanceUs(500000);
      s.dlg().WindowProc(wm::kTimer, kUpdateTimerId, 0);
    }
    writesInBox = s.rig.line.Writes().size();
  });
  s.Press();
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].text, "Unable to create the temporary firmware file.");
  EXPECT_EQ(writesInBox, 2u);  // "<#:P" and "<#:Z" only
  // The posted failure cancels; a boot request never starts a transfer.
  ASSERT_TRUE(s.RunUntilIdle(2000));
  ExpectIdleDialog(s);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kFailed);
  s.rig.window.RunUntil([] { return false; }, 2000);
  EXPECT_FALSE(s.ReadExchange().identified);
  EXPECT_EQ(s.rig.line.Writes().size(), 2u);
}

TEST(Session, StaleMessagesDoNothing) {
  FaultPlan plan;
  plan.silentBootRequest = true;
  EngineRig s(plan);
  // Idle: neither starts a session or a transfer.
  s.rig.window.PostMessage(WM_BOOT_REQUEST, 0, 0);
  s.rig.window.PostMessage(WM_PREPARATION_FAILED, 0, 0);
  s.rig.window.RunUntil([&] { return s.rig.window.queuedMessages() == 0; }, 1000);
  EXPECT_EQ(s.rig.line.OpenCount(), 0);
  EXPECT_TRUE(s.window().boxes().empty());
  EXPECT_EQ(s.dlg().Session().Result(), std::nullopt);

  // Waiting with a good page image and no boot request seen: both are ignored.
  s.Press();
  s.rig.window.PostMessage(WM_BOOT_REQUEST, 0, 0);
  s.rig.window.PostMessage(WM_PREPARATION_FAILED, 0, 0);
  s.rig.window.RunUntil([] { return false; }, 1500);
  ExpectWaitingDialog(s);
  EXPECT_TRUE(s.dlg().Session().IsWaiting());
  EXPECT_FALSE(s.ReadExchange().identified);

  // After a cancel, a boot request left in the queue finds the port closed and does nothing.
  s.Press();
  s.rig.window.PostMessage(WM_BOOT_REQUEST, 0, 0);
  s.rig.window.RunUntil([&] { return s.rig.window.queuedMessages() == 0; }, 1000);
  ExpectIdleDialog(s);
  EXPECT_EQ(s.rig.line.OpenCount(), 1);
  EXPECT_FALSE(s.ReadExchange().identified);
}

TEST(Session, PressDuringTheTransferIsIgnored) {
  EngineRig s({}, PatternImage(3));
  bool posted = false;
  s.window().SetDispatcher([&](const PostedMessage& m) {
    // A press queued in front of the first page's paint reaches the dialog inside the loop.
    if (m.message == WM_BOOT_REQUEST && !posted) {
      posted = true;
      s.rig.window.PostMessage(wm::kCommand, ctl::kBeginCancel, 0);
    }
    s.dlg().WindowProc(m.message, m.wParam, m.lParam);
  });
  ASSERT_TRUE(s.RunSession());
  EXPECT_TRUE(posted);
  EXPECT_TRUE(s.rig.device.Completed());
  EXPECT_EQ(s.rig.line.OpenCount(), 1);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);
}

}  // namespace

// The handle a front end holds: a cancel goes through the queue once per wait, and a
// terminating signal ends a waiting session, at once or through the loop.
TEST(SessionHandle, CancelsAWaitOnceAndEndsItForASignalAtOnceOrThroughTheLoop) {
  for (const bool now : {false, true}) {
    SCOPED_TRACE(now ? "at once" : "by the loop");
    FaultPlan plan;
    plan.silentBootRequest = true;
    EngineRig s(plan);
    SessionState& session = s.dlg().Session();
    EXPECT_TRUE(session.IsOver());
    EXPECT_FALSE(session.RequestCancel());  // idle: nothing to cancel, nothing posted
    EXPECT_EQ(s.window().queuedMessages(), 0u);
    s.Press();
    ASSERT_TRUE(session.IsWaiting());
    EXPECT_FALSE(session.IsOver());
    EXPECT_FALSE(session.Outcome());

    if (now) {
      EXPECT_TRUE(session.EndForSignal(SessionState::Delivery::kNow));
    } else {
      EXPECT_TRUE(session.EndForSignal());
      EXPECT_FALSE(session.RequestCancel());  // already in the queue
      EXPECT_EQ(s.window().queuedMessages(), 1u);
      EXPECT_TRUE(session.IsWaiting());  // until the loop dispatches it
      ASSERT_TRUE(s.RunUntilIdle(1000));
    }
    EXPECT_TRUE(session.IsOver());
    EXPECT_TRUE(session.StopRequested());
    ASSERT_TRUE(session.Outcome());
    EXPECT_EQ(session.Outcome()->result, SessionResult::kCancelled);
    EXPECT_EQ(session.Outcome()->exitStatus, exit_status::kInterrupted);
    ExpectIdleDialog(s);
  }
}

TEST(SessionHandle, ASignalDuringTheTransferStopsIt) {
  EngineRig s({}, PatternImage(6));
  int paints = 0;
  bool cancelled = true;
  s.window().SetDispatcher([&](const PostedMessage& m) {
    if (m.message == wm::kPaint && ++paints == 2) cancelled = s.dlg().Session().EndForSignal();
    s.dlg().WindowProc(m.message, m.wParam, m.lParam);
  });
  ASSERT_TRUE(s.RunSession());
  EXPECT_FALSE(cancelled);  // nothing waits: the transfer is stopped, not cancelled
  EXPECT_FALSE(s.ReadExchange().endMarker);
  EXPECT_EQ(s.dlg().Session().Result(), SessionResult::kStopped);
  EXPECT_TRUE(s.dlg().Session().IsOver());
}
