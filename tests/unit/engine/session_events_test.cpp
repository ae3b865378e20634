// The session's typed events: what a front end learns of a session without reading the
// dialog's texts, for whole sessions in virtual time.
#include "engine/session_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_rig.h"
#include "support/dialog_access.h"

namespace engine_test {
namespace {

// Every event as one line: "phase wake-up", "page 2/3 resends 1 rejects 1",
// "box Firmware Update Error warning", "outcome failed no ready 1".
class EventLog : public SessionListener {
 public:
  void OnPhase(SessionPhase phase) override {
    lines.push_back(std::string("phase ") + SessionPhaseName(phase));
  }
  void OnPage(const PageProgress& p) override {
    lines.push_back("page " + std::to_string(p.page) + "/" + std::to_string(p.pages) + " resends " +
                    std::to_string(p.resends) + " rejects " + std::to_string(p.rejects));
  }
  void OnMessageBox(const std::string& caption, const std::string& text,
                    MessageIcon icon) override {
    lines.push_back("box " + caption + " " + MessageIconName(icon));
    texts.push_back(text);
  }
  void OnOutcome(const SessionOutcomeEvent& o) override {
    const std::string failure = SessionFailureName(o.failure);
    lines.push_back(std::string("outcome ") + SessionResultName(o.result) +
                    (failure.empty() ? "" : " " + failure) + " " + std::to_string(o.exitStatus));
  }
  std::vector<std::string> lines;
  std::vector<std::string> texts;
};

const std::string kCompleteCaption = "Firmware Update Complete";

TEST(SessionEvents, ASessionWithRejectedPagesTellsEveryStepPageAndTheOutcome) {
  FaultPlan plan;
  plan.rejectPage = 1;
  plan.rejectCount = 2;
  EngineRig s(plan, PatternImage(3));
  EventLog log;
  s.dlg().AnnounceSessionsTo(&log);
  ASSERT_TRUE(s.RunSession());
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "phase wake-up", "phase waiting", "phase identification", "phase version",
                "phase ready", "page 1/3 resends 0 rejects 0", "page 2/3 resends 0 rejects 0",
                "page 2/3 resends 1 rejects 1", "page 2/3 resends 2 rejects 2",
                "page 3/3 resends 0 rejects 2", "phase end marker", "phase final pause",
                "outcome updated 0", "phase ended", "box " + kCompleteCaption + " information"}));
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0].rfind("The " + kProduct + " firmware has been successfully updated.", 0),
            0u);
}

// The final pause is announced when the port is closed and the success text is up, and lasts
// the boot loader's eight seconds.
TEST(SessionEvents, TheFinalPauseBeginsAfterThePortIsClosed) {
  EngineRig s;
  struct PauseWatch : SessionListener {
    EngineRig* s = nullptr;
    std::uint32_t pauseTick = 0;
    std::uint32_t endTick = 0;
    int portAtPause = 0;
    void OnPhase(SessionPhase phase) override {
      if (phase == SessionPhase::kFinalPause) {
        pauseTick = s->rig.clock.GetTickCount();
        portAtPause = DialogAccess(s->dlg()).m_port.GetPortNumber();
      }
      if (phase == SessionPhase::kEnded) endTick = s->rig.clock.GetTickCount();
    }
  } watch;
  watch.s = &s;
  s.dlg().AnnounceSessionsTo(&watch);
  ASSERT_TRUE(s.RunSession());
  // Announced before the success line shows, so a reader of that line (the console's Ctrl-C)
  // already knows a stop can no longer harm the device.
  EXPECT_EQ(watch.portAtPause, -1);
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kStatusLine), kProduct + " firmware successfully updated");
  EXPECT_GE(watch.endTick - watch.pauseTick, 8000u);
  EXPECT_LT(watch.endTick - watch.pauseTick, 8100u);
}

struct EndCase {
  const char* name;
  FaultPlan plan;
  std::string outcome;  // the outcome line of the log
};

FaultPlan Silent(bool FaultPlan::*field) {
  FaultPlan plan;
  plan.*field = true;
  return plan;
}

FaultPlan OtherReply() {
  FaultPlan plan;
  plan.otherReplyPage = 0;
  return plan;
}

class SessionEnds : public ::testing::TestWithParam<EndCase> {};

// Each way a transfer fails is told with its kind and the status 1, before the box that
// explains it; the dialog's texts stay as they are.
TEST_P(SessionEnds, AreToldWithTheirKindBeforeTheBox) {
  EngineRig s(GetParam().plan);
  EventLog log;
  s.dlg().AnnounceSessionsTo(&log);
  ASSERT_TRUE(s.RunSession());
  const auto outcome = std::find(log.lines.begin(), log.lines.end(), GetParam().outcome);
  ASSERT_NE(outcome, log.lines.end()) << ::testing::PrintToString(log.lines);
  ASSERT_GE(log.lines.end() - outcome, 3);
  EXPECT_EQ(outcome[1], "phase ended");
  EXPECT_EQ(outcome[2], "box Firmware Update Error warning");
  EXPECT_EQ(log.lines.back(), "box Firmware Update Error warning");
}

INSTANTIATE_TEST_SUITE_P(Transfer, SessionEnds,
                         ::testing::Values(EndCase{"NoVersion", Silent(&FaultPlan::silentVersion),
                                                   "outcome failed no response 1"},
                                           EndCase{"NoReady", Silent(&FaultPlan::silentReady),
                                                   "outcome failed no ready 1"},
                                           EndCase{"OtherPageAnswer", OtherReply(),
                                                   "outcome failed invalid ready 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop asked for during the transfer is told as stopped (status 130), not as a failure.
TEST(SessionEvents, AStopDuringTheTransferIsToldAsStopped) {
  EngineRig s(FaultPlan{}, PatternImage(4));
  struct StopAtPage : EventLog {
    CBrisk_UpdateDlg* dlg = nullptr;
    void OnPage(const PageProgress& p) override {
      EventLog::OnPage(p);
      if (p.page == 2) dlg->Session().RequestStop();
    }
  } log;
  log.dlg = &s.dlg();
  s.dlg().AnnounceSessionsTo(&log);
  ASSERT_TRUE(s.RunSession());
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "outcome stopped 130"), log.lines.end())
      << ::testing::PrintToString(log.lines);
}

// Cancel Update while waiting: cancelled (130); a port that cannot be opened: not started (2).
TEST(SessionEvents, CancelWhileWaitingAndAPortNotOpened) {
  {
    FaultPlan plan;
    plan.silentBootRequest = true;
    EngineRig s(plan);
    EventLog log;
    s.dlg().AnnounceSessionsTo(&log);
    s.Press();
    ASSERT_TRUE(s.RunUntilWaiting());
    s.Press();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"phase wake-up", "phase waiting",
                                                   "outcome cancelled 130", "phase ended"}));
  }
  {
    EngineRig s;
    s.rig.line.HoldPort(kPort, true);
    EventLog log;
    s.dlg().AnnounceSessionsTo(&log);
    ASSERT_TRUE(s.RunSession());
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"phase wake-up", "box Firmware Update Error warning",
                                        "outcome not started port not opened 2", "phase ended"}));
  }
}

}  // namespace
}  // namespace engine_test
