// What the station windows share: Cancel presses reach the engine one per wait, as Ctrl-C
// presses a wait apart; a window's end is passed on as its first signal, and the sessions still
// there after the kill time (at once after KillNow) are killed; a run with nothing ended saves
// no report; a row the window ended says so once.
#include "station_panel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

class CountingChild : public StationChild {
 public:
  bool Read(std::string&) override { return true; }
  std::optional<int> ExitStatus() override { return std::nullopt; }
  void Interrupt() override {}
  void Terminate(int) override {}
  void Kill() override { ++kills; }
  int kills = 0;
};

class ClockSystem : public StationSystem {
 public:
  std::unique_ptr<StationChild> Start(const std::vector<std::string>&, std::string&) override {
    return nullptr;
  }
  void Wait(const std::vector<StationChild*>&, int timeoutMs) override { nowMs += timeoutMs; }
  std::int64_t NowMs() override { return nowMs; }
  std::string NowText() override { return "2027-01-02T06:00:00+00:00"; }
  int Presses() override { return 0; }
  int TerminatingSignal() override { return 0; }
  std::int64_t nowMs = 0;
};

TEST(StationWindowSystem, PressesReachTheEngineOneAWaitApart) {
  ClockSystem inner;
  StationWindowSystem system(inner, 10000);
  system.Press();
  system.Press();
  EXPECT_EQ(system.Presses(), 0);  // none before the engine's next wait
  system.Wait({}, 100);
  EXPECT_EQ(system.Presses(), 1);
  system.Wait({}, 100);
  EXPECT_EQ(system.Presses(), 2);
  system.Wait({}, 100);
  EXPECT_EQ(system.Presses(), 2);
  system.BeginRun();
  EXPECT_EQ(system.Presses(), 0);
}

TEST(StationWindowSystem, AnEndIsPassedOnAndTheSessionsLeftAreKilledAfterTheKillTime) {
  ClockSystem inner;
  StationWindowSystem system(inner, 10000);
  CountingChild child;
  const std::vector<StationChild*> children{&child};
  system.AskToEnd(1);
  system.AskToEnd(15);  // the first one stays
  EXPECT_EQ(system.TerminatingSignal(), 1);
  // The end counts from the first wait after it was asked for; the sessions still there are
  // killed at the first wait from the kill time on.
  system.Wait(children, 4000);
  system.Wait(children, 4000);
  system.Wait(children, 1999);
  system.Wait(children, 1);
  EXPECT_EQ(child.kills, 0);
  system.Wait(children, 0);  // 10000 ms after
  EXPECT_EQ(child.kills, 1);

  // KillNow: at the next wait.
  system.BeginRun();
  EXPECT_EQ(system.TerminatingSignal(), 0);
  CountingChild other;
  system.AskToEnd(15);
  system.KillNow();
  system.Wait({&other}, 0);
  EXPECT_EQ(other.kills, 1);
}

TEST(SaveStationReport, NothingEndedIsNothingToReportAndMakesNoFile) {
  TempDir dir;
  const std::string path = dir.folder() + "report.csv";
  StationRow running;
  running.port.number = 3;
  std::string error;
  EXPECT_FALSE(SaveStationReport({running}, path, error));
  EXPECT_EQ(error, station_window_text::kNothingToReport);
  EXPECT_FALSE(std::filesystem::exists(path));

  StationRow ended = running;
  ended.outcome = StationOutcome::kUpdated;
  ended.exitStatus = 0;
  ASSERT_TRUE(SaveStationReport({running, ended}, path, error)) << error;
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace

// A row the window's Cancel or its end finished says so once: the phase, then a reason only
// where it adds one ("Cancelled: cancelled: ..." was what a window's end showed).
TEST(StationResultText, AWindowsEndIsSaidOnce) {
  struct Case {
    const char* name;
    bool inTransfer;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"Cancel, waiting", false, 130, "Cancelled"},
      {"Cancel, transfer", true, 130, "Stopped"},
      {"end, waiting", false, 143, "Cancelled: the station was told to end"},
      {"end, transfer", true, 129, "Stopped: the station was told to end"},
      {"failed", true, 1, "Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StationRow row;
    row.port.number = 1;
    row.TakeLine(R"({"event":"phase","phase":"waiting"})", 0);
    if (c.inTransfer) row.TakeLine(R"({"event":"page","page":1,"pages":9})", 10);
    row.Finish(c.status, 20, "2027-01-02T06:00:00+00:00", StationWindowInterruptWords());
    EXPECT_EQ(StationResultText(row), c.text);
  }
}
