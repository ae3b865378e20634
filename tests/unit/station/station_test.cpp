// Station mode's coordinator in virtual time: scripted sessions stand in for the console
// processes, so outcomes, the stuck-session rule, Ctrl-C and the report can be checked
// without a device.
#include "station.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "station_panel.h"
#include "station_view.h"
#include "support/csv_fields.h"
#include "support/read_text.h"
#include "support/temp_dir.h"

namespace {

// What one scripted session writes, when, and how it ends.
struct Script {
  std::vector<std::pair<std::int64_t, std::string>> lines;  // (time, line)
  std::int64_t exitAt = -1;                                 // -1: runs until told otherwise
  int status = 0;
  int statusOnInterrupt = -1;  // >= 0: ends with it at the first Ctrl-C passed on
  int statusOnTerminate = -1;  // >= 0: ends with it when asked to end
  bool outputHeldOpen = false;  // something else keeps its output open after it ended
  bool fromStart = false;       // the times count from the session's start, not the clock's 0
};

class FakeSystem;

class FakeChild : public StationChild {
 public:
  FakeChild(FakeSystem& system, Script script) : system_(system), script_(std::move(script)) {}
  bool Read(std::string& out) override;
  std::optional<int> ExitStatus() override;
  void Interrupt() override {
    ++interrupts;
    if (script_.statusOnInterrupt >= 0) EndNow(script_.statusOnInterrupt);
  }
  void Terminate(int) override {
    ++terminations;
    if (script_.statusOnTerminate >= 0) EndNow(script_.statusOnTerminate);
  }
  void Kill() override {
    ++kills;
    EndNow(137);
  }

  int interrupts = 0;
  int terminations = 0;
  int kills = 0;
  std::vector<std::string> argv;

 private:
  void EndNow(int status);
  FakeSystem& system_;
  Script script_;
  std::size_t next_ = 0;
};

class FakeSystem : public StationSystem {
 public:
  std::unique_ptr<StationChild> Start(const std::vector<std::string>& argv,
                                      std::string& error) override {
    // The port's argument: the one after --port, else the last (/C<n>) before a --trace.
    std::string port = argv.back();
    for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
      if (argv[i] == "--port" || argv[i + 1] == "--trace") {
        port = argv[i] == "--port" ? argv[i + 1] : argv[i];
        break;
      }
    }
    if (scripts.count(port) == 0) {
      error = "no such program";
      return nullptr;
    }
    Script script = scripts[port];
    if (script.fromStart) {
      for (auto& line : script.lines) line.first += now;
      if (script.exitAt >= 0) script.exitAt += now;
    }
    auto child = std::make_unique<FakeChild>(*this, script);
    child->argv = argv;
    children[port] = child.get();
    ++starts[port];
    return child;
  }
  void Wait(const std::vector<StationChild*>&, int timeoutMs) override {
    now += timeoutMs;
    if (onTick) onTick(now);
    for (auto it = pressesAt.begin(); it != pressesAt.end();) {
      if (*it <= now) {
        ++presses;
        it = pressesAt.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::int64_t NowMs() override { return now; }
  std::string NowText() override { return "t" + std::to_string(now); }
  int Presses() override { return presses; }
  int TerminatingSignal() override { return signalAt >= 0 && now >= signalAt ? signal : 0; }
  void RemoveLeftovers() override { ++leftoversRemoved; }

  std::int64_t now = 1000;
  std::function<void(std::int64_t)> onTick;  // called as the clock moves on
  int leftoversRemoved = 0;
  std::map<std::string, int> starts;  // sessions started, by the port's last argument
  int presses = 0;
  std::vector<std::int64_t> pressesAt;
  int signal = 0;  // comes at signalAt
  std::int64_t signalAt = -1;
  std::map<std::string, Script> scripts;  // by the port's last argument
  std::map<std::string, FakeChild*> children;
};

bool FakeChild::Read(std::string& out) {
  while (next_ < script_.lines.size() && script_.lines[next_].first <= system_.now) {
    out += script_.lines[next_++].second + "\n";
  }
  return script_.outputHeldOpen ||
         !(script_.exitAt >= 0 && system_.now >= script_.exitAt && next_ == script_.lines.size());
}

std::optional<int> FakeChild::ExitStatus() {
  if (script_.exitAt >= 0 && system_.now >= script_.exitAt) return script_.status;
  return std::nullopt;
}

void FakeChild::EndNow(int status) {
  script_.exitAt = system_.now;
  script_.status = status;
  script_.lines.erase(script_.lines.begin() + static_cast<std::ptrdiff_t>(next_),
                      script_.lines.end());
}

StationPort Port(int number, const std::string& device) {
  StationPort port;
  port.number = number;
  port.device = device;
  port.description = "FTDI FT232R USB UART";
  port.portArgs = {"--port", device};
  return port;
}

std::string Phase(const char* name) {
  return std::string(R"({"event":"phase","phase":")") + name + "\"}";
}

std::string Page(int n, int of, const std::string& extra = "") {
  return R"({"event":"page","page":)" + std::to_string(n) + R"(,"pages":)" + std::to_string(of) +
         extra + "}";
}

std::string Firmware(const std::string& version, const std::string& file,
                     const std::string& sha256, const std::string& signer = "") {
  return nlohmann::json{{"event", "firmware"}, {"version", version}, {"file", file},
                        {"sha256", sha256},    {"bytes", 768},       {"signer", signer}}
      .dump();
}

class StationTest : public ::testing::Test {
 protected:
  int Run(const std::vector<StationPort>& ports, StationReport* report = nullptr,
          const std::string& traceDir = "") {
    view_ = MakeStationView(StationViewKind::kJson, out_, notes_);
    StationSettings settings;
    settings.command = {"brisk-update-cli", "--json"};
    settings.traceDir = traceDir;
    settings.interruptWords = interruptWords_;
    station_ = std::make_unique<Station>(system_, *view_, settings);
    return station_->Run(ports, report, StationFirmware{"fw.bin", "9.99", "", ""});
  }
  const StationRow& Row(std::size_t i) const { return station_->Rows().at(i); }
  std::vector<nlohmann::json> Events() const {
    std::vector<nlohmann::json> events;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) events.push_back(nlohmann::json::parse(line));
    return events;
  }

  FakeSystem system_;
  InterruptWords interruptWords_;
  std::ostringstream out_;
  std::ostringstream notes_;
  std::unique_ptr<StationView> view_;
  std::unique_ptr<Station> station_;
};

// Each way a session ends becomes its outcome; one not updated makes the exit status 1.
TEST_F(StationTest, OutcomesOfFourSessionsAndTheExitStatus) {
  system_.scripts["/dev/a"] = {{{1000, Phase("wake-up")},
                                {4000, Phase("waiting")},
                                {5000, Phase("identification")},
                                {6000, Page(1, 2)},
                                {6100, Page(2, 2, R"(,"future":{"x":1})")},
                                {6200, Page(2, 2, R"(,"resends":1,"resend":true)")},
                                {7000, R"({"event":"result","status":0,"outcome":"updated"})"}},
                               7000,
                               0};
  system_.scripts["/dev/b"] = {
      {{1000, Phase("wake-up")},
       {4000, Phase("waiting")},
       {5000, Page(1, 2)},
       {5100, Page(1, 2, R"(,"resends":4,"resend":true)")},
       {5200, R"({"event":"message","caption":"Firmware Update Error","text":"Invalid ready )"
              R"(response from the\n     device.   ","icon":"warning"})"},
       {5300, R"({"event":"result","status":1,"outcome":"failed"})"}},
      5300,
      1};
  system_.scripts["/dev/c"] = {{{1000, Phase("wake-up")},
                                {4000, Phase("waiting")},
                                {9000, R"({"event":"result","status":1,"outcome":"cancelled"})"}},
                               9000,
                               1};
  system_.scripts["/dev/d"] = {{{1000, "brisk-update-cli: /dev/d is not a serial port"},
                                {1000, R"({"event":"result","status":2})"}},
                               1000,
                               2};
  const int status =
      Run({Port(1, "/dev/a"), Port(2, "/dev/b"), Port(3, "/dev/c"), Port(-1, "/dev/d")});
  EXPECT_EQ(status, station_status::kSomeNotUpdated);
  EXPECT_EQ(Row(0).outcome, StationOutcome::kUpdated);
  EXPECT_EQ(Row(0).pages, 2);
  EXPECT_EQ(Row(0).pagesResent, 1);
  EXPECT_EQ(Row(1).outcome, StationOutcome::kFailed);
  EXPECT_EQ(Row(1).pagesResent, 4);
  EXPECT_EQ(Row(1).Message(), "Invalid ready response from the device.");
  EXPECT_EQ(Row(2).outcome, StationOutcome::kCancelled);
  EXPECT_EQ(Row(3).outcome, StationOutcome::kNotStarted);
  EXPECT_EQ(Row(3).Message(), "brisk-update-cli: /dev/d is not a serial port");
  EXPECT_EQ(system_.children["/dev/a"]->argv,
            (std::vector<std::string>{"brisk-update-cli", "--json", "--port", "/dev/a"}));
  // Sessions that ended by themselves cleaned up after themselves: only the station's start
  // removed what dead runs left.
  EXPECT_EQ(system_.leftoversRemoved, 1);

  // Every event carries its port; each port has exactly one result, the station's.
  std::map<std::string, int> results;
  for (const nlohmann::json& e : Events()) {
    ASSERT_TRUE(e.contains("port")) << e.dump();
    if (e["event"] == "result") ++results[e["port"].get<std::string>()];
  }
  EXPECT_EQ(results, (std::map<std::string, int>{
                         {"COM1", 1}, {"COM2", 1}, {"COM3", 1}, {"/dev/d", 1}}));
}

// What a session prints is outside input: a kind that is no text, numbers no int holds, counts
// whose sum no int holds, a page beyond the page count. None of it stops the station or wraps
// into a count; the row keeps what made sense.
TEST_F(StationTest, OddValuesInASessionsLinesArePassedOver) {
  const std::string notAnEvent = R"({"event":5,"page":2})";
  system_.scripts["/dev/a"] = {{{1000, Page(1, 3)},
                                {1100, notAnEvent},
                                {1200, R"({"event":"page","page":1e300,"pages":4294967297})"},
                                {1300, R"({"event":"page","page":2,"pages":-1e300,)"
                                       R"("resends":2147483647})"},
                                {1400, R"({"event":"page","page":3,"resend":3e9})"},
                                {1500, R"({"event":"page","page":3,"resends":2147483647})"}},
                               1600,
                               1};
  EXPECT_EQ(Run({Port(1, "/dev/a")}), station_status::kSomeNotUpdated);
  EXPECT_EQ(Row(0).page, 3);
  EXPECT_EQ(Row(0).pages, 3);
  EXPECT_EQ(Row(0).pagesResent, std::numeric_limits<int>::max());
  EXPECT_EQ(Row(0).outcome, StationOutcome::kFailed);
  EXPECT_EQ(Row(0).Message(), notAnEvent);

  // A phase of two lines is shown on one, in the table and in the plain lines.
  StationRow row = Row(0);
  row.phase = "page\nCOM9: updated";
  EXPECT_EQ(StationTableLine(row, 2000).find('\n'), std::string::npos);
  std::ostringstream plain, notes;
  MakeStationView(StationViewKind::kLines, plain, notes)
      ->Event(row, nlohmann::ordered_json{{"event", "phase"}});
  EXPECT_EQ(plain.str(), "COM1: page COM9: updated\n");

  // The live table's bar stays within its brackets for a page beyond the count, or below 1.
  for (int page : {5, -1}) {
    row.page = page;
    const std::string line = StationTableLine(row, 2000);
    EXPECT_NE(line.find(page > 0 ? "[################]" : "[................]"),
              std::string::npos)
        << line;
  }
}

TEST_F(StationTest, AllUpdatedIsZeroAndNoneStartedIsTwo) {
  system_.scripts["/dev/a"] = {{}, 2000, 0};
  EXPECT_EQ(Run({Port(1, "/dev/a")}), station_status::kAllUpdated);
  system_.scripts["/dev/a"] = {{}, 2000, 2};
  // A port whose session cannot even be started counts as not started.
  EXPECT_EQ(Run({Port(1, "/dev/a"), Port(2, "/dev/none")}), station_status::kNoneStarted);
  EXPECT_EQ(Row(1).outcome, StationOutcome::kNotStarted);
  EXPECT_NE(Row(1).Message().find("no such program"), std::string::npos);
}

// A session silent for a minute outside the wait is asked to end, then killed; one waiting
// for its device may wait as long as it likes.
TEST_F(StationTest, AStuckSessionIsEndedAndAWaitingOneIsLeftAlone) {
  system_.scripts["/dev/stuck"] = {{{1000, Phase("ready")}}, -1, 0, -1, /*ignores it*/ -1};
  system_.scripts["/dev/waits"] = {{{1000, Phase("waiting")}, {600000, Phase("identification")}},
                                   601000,
                                   0};
  EXPECT_EQ(Run({Port(1, "/dev/stuck"), Port(2, "/dev/waits")}), station_status::kSomeNotUpdated);
  const FakeChild& stuck = *system_.children["/dev/stuck"];
  EXPECT_EQ(stuck.terminations, 1);
  EXPECT_EQ(stuck.kills, 1);
  // A killed session cannot remove its page image: the station does (once at its start, once
  // after the kill).
  EXPECT_EQ(system_.leftoversRemoved, 2);
  EXPECT_EQ(Row(0).outcome, StationOutcome::kFailed);
  EXPECT_EQ(Row(0).Message(), "no sign of progress for 60 s; the station ended the session");
  EXPECT_GE(Row(0).endedMs - 1000, 60000 + 10000);
  EXPECT_LE(Row(0).endedMs - 1000, 60000 + 10000 + 500);
  EXPECT_EQ(Row(1).outcome, StationOutcome::kUpdated);
  EXPECT_EQ(system_.children["/dev/waits"]->terminations, 0);
}

// Each Ctrl-C is passed on once to every session still running: the waiting one cancels, the
// one in transfer goes on after the first and stops at the second.
TEST_F(StationTest, CtrlCIsPassedOnToEverySessionStillRunning) {
  system_.scripts["/dev/waiting"] = {{{1000, Phase("waiting")}}, -1, 0, 130};
  system_.scripts["/dev/transfer"] = {{{1000, Phase("waiting")}, {1500, Page(1, 9)}}, -1, 0};
  system_.pressesAt = {3000, 4000};
  // The transfer ends at the second press: scripted as its exit then.
  system_.scripts["/dev/transfer"].exitAt = 4250;
  system_.scripts["/dev/transfer"].status = 130;
  Run({Port(1, "/dev/waiting"), Port(2, "/dev/transfer")});
  EXPECT_EQ(system_.children["/dev/waiting"]->interrupts, 1);
  EXPECT_EQ(system_.children["/dev/transfer"]->interrupts, 2);
  EXPECT_EQ(Row(0).outcome, StationOutcome::kCancelled);
  EXPECT_EQ(Row(1).outcome, StationOutcome::kStopped);
  EXPECT_NE(notes_.str().find("Press Ctrl-C again within 3 seconds"), std::string::npos);
}

// A station window is shown the rows at the start, on refreshes and at the end, and the
// station's notes less those of the console's Ctrl-C and its end, which the window says in
// its own words: here a press and then a terminating signal.
TEST_F(StationTest, AWindowGetsTheRowsAndNoneOfTheConsolesWordsForCtrlCOrItsEnd) {
  class WindowView : public WindowStationView {
   public:
    std::vector<std::string> notes;
    int rowPosts = 0;
    std::size_t lastRows = 0;

   private:
    void PostRows(const std::vector<StationRow>& rows) override {
      ++rowPosts;
      lastRows = rows.size();
    }
    void PostNote(const std::string& text) override { notes.push_back(text); }
  } view;
  system_.scripts["/dev/waiting"] = {{{1000, Phase("waiting")}}, -1, 0, 130};
  system_.scripts["/dev/transfer"] = {{{1000, Phase("waiting")}, {1500, Page(1, 9)}}, -1, 0};
  system_.pressesAt = {3000};
  system_.signal = 15;
  system_.signalAt = 5000;
  StationSettings settings;
  settings.command = {"brisk-update-cli", "--json"};
  Station station(system_, view, settings);
  station.Run({Port(1, "/dev/waiting"), Port(2, "/dev/transfer")}, nullptr,
              StationFirmware{"fw.bin", "9.99", "", ""});
  EXPECT_GE(view.rowPosts, 3);
  EXPECT_EQ(view.lastRows, 2u);
  for (const std::string& note : view.notes) {
    EXPECT_EQ(note.find("Ctrl-C"), std::string::npos) << note;
    EXPECT_EQ(note.rfind("Told to end", 0), std::string::npos) << note;
  }
  // The same run on the console says both.
  std::ostringstream out;
  std::ostringstream notes;
  FakeSystem again;
  again.scripts = {{"/dev/waiting", {{{1000, Phase("waiting")}}, -1, 0, 130}},
                   {"/dev/transfer", {{{1000, Phase("waiting")}, {1500, Page(1, 9)}}, -1, 0}}};
  again.pressesAt = {3000};
  again.signal = 15;
  again.signalAt = 5000;
  const std::unique_ptr<StationView> console = MakeStationView(StationViewKind::kJson, out, notes);
  Station(again, *console, settings)
      .Run({Port(1, "/dev/waiting"), Port(2, "/dev/transfer")}, nullptr,
           StationFirmware{"fw.bin", "9.99", "", ""});
  EXPECT_NE(notes.str().find("Ctrl-C"), std::string::npos) << notes.str();
  EXPECT_NE(notes.str().find("Told to end"), std::string::npos) << notes.str();
}

// A session's end is its exit, even when its output stays open (a process it left behind).
TEST_F(StationTest, ASessionThatEndedIsTakenAsEndedWhileItsOutputStaysOpen) {
  Script script{{{1500, R"({"event":"result","status":0,"outcome":"updated"})"}}, 2000, 0};
  script.outputHeldOpen = true;
  system_.scripts["/dev/a"] = script;
  EXPECT_EQ(Run({Port(1, "/dev/a")}), station_status::kAllUpdated);
  EXPECT_LE(Row(0).endedMs, 2000 + 250);
}

TEST_F(StationTest, CtrlCBeforeTheStartStartsNothing) {
  system_.scripts["/dev/a"] = {{}, 2000, 0};
  system_.presses = 1;
  EXPECT_EQ(Run({Port(1, "/dev/a")}), station_status::kInterrupted);
  EXPECT_EQ(system_.children.count("/dev/a"), 0u);
  EXPECT_EQ(Row(0).outcome, StationOutcome::kNotStarted);
}

// Each row gives what its own session said: the firmware it read (the folder may have changed
// since the station began; the change is said once), the pages the device accepted beside the
// image's count, and for a session that did not start its own reason.
TEST_F(StationTest, EachRowGivesWhatItsSessionSentAndWhyItDidNotStart) {
  system_.scripts["/dev/a"] = {{{1000, Firmware("9.99", "fw.bin", "ab12")},
                                {1000, Phase("waiting")},
                                {2000, Page(1, 2)},
                                {2100, Page(2, 2)},
                                {3000, R"({"event":"result","status":0,"outcome":"updated"})"}},
                               3000,
                               0};
  system_.scripts["/dev/b"] = {{{1000, Firmware("10.0", "fw2.bin", "cd34")},
                                {1000, Phase("waiting")},
                                {2000, Page(18, 160)},
                                {2100, Page(19, 160)}},
                               2200,
                               1};
  system_.scripts["/dev/c"] = {{{1000, Firmware("10.0", "fw2.bin", "cd34")}}, 4000, 0};
  system_.scripts["/dev/ttyNOPE"] = {
      {{1000, R"({"event":"info","text":"/dev/ttyNOPE does not exist (unplugged? see )"
              R"(--list-ports)."})"},
       {1000, R"({"event":"result","status":2,"outcome":"not started","message":"/dev/ttyNOPE )"
              R"(does not exist (unplugged? see --list-ports)."})"}},
      1000,
      2};
  TempDir dir;
  StationReport report;
  std::string error;
  ASSERT_TRUE(report.Open(dir.path() + "/r.csv", error)) << error;
  Run({Port(1, "/dev/a"), Port(2, "/dev/b"), Port(3, "/dev/c"), Port(-1, "/dev/ttyNOPE")},
      &report);

  std::istringstream csv(ReadText(dir.path() + "/r.csv"));
  std::map<std::string, std::vector<std::string>> rows;
  std::string header;
  std::getline(csv, header);
  for (std::string line; std::getline(csv, line);) {
    line.pop_back();  // '\r'
    const std::vector<std::string> fields = CsvFields(line);
    ASSERT_EQ(fields.size(), 18u) << line;
    rows[fields[0]] = fields;
  }
  ASSERT_EQ(rows.size(), 4u);
  // firmware file, version, SHA-256; pages accepted, image pages.
  auto columns = [&](const std::string& port) {
    const std::vector<std::string>& r = rows[port];
    return r[3] + " " + r[4] + " " + r[5] + " " + r[10] + "/" + r[15];
  };
  EXPECT_EQ(columns("COM1"), "fw.bin 9.99 ab12 2/2");
  EXPECT_EQ(columns("COM2"), "fw2.bin 10.0 cd34 18/160");
  EXPECT_EQ(columns("COM3"), "fw2.bin 10.0 cd34 0/");
  EXPECT_EQ(columns("/dev/ttyNOPE"), "   0/");
  EXPECT_EQ(rows["/dev/ttyNOPE"][12], "not-started");
  EXPECT_EQ(rows["/dev/ttyNOPE"][14],
            "/dev/ttyNOPE does not exist (unplugged? see --list-ports).");
  // The station's own result says it too.
  bool said = false;
  for (const nlohmann::json& e : Events()) {
    said |= e["event"] == "result" && e["port"] == "/dev/ttyNOPE" &&
            e["message"] == "/dev/ttyNOPE does not exist (unplugged? see --list-ports).";
  }
  EXPECT_TRUE(said) << out_.str();
  // The change of firmware is told once, by the first session that sent the new one.
  const std::string notes = notes_.str();
  const std::string change = "COM2: the firmware folder has changed since the station began; "
                             "this session sends version 10.0 (fw2.bin, SHA-256 cd34).";
  EXPECT_NE(notes.find(change), std::string::npos) << notes;
  EXPECT_EQ(notes.find("firmware folder has changed", notes.find(change) + change.size()), std::string::npos)
      << notes;
}

// With a trace folder each session writes a trace of its own, named by port and start time
// (one more number where two would share a name), and its record names it.
TEST_F(StationTest, EachSessionGetsATraceFileOfItsOwn) {
  const StationPort usb = Port(-1, "/dev/ttyUSB0");
  system_.scripts["/dev/a"] = {{}, 2000, 0};
  TempDir dir;
  Run({Port(1, "/dev/a"), Port(2, "/dev/a")}, nullptr, dir.path());
  const std::string first = dir.path() + "/COM1-t1000.trace";
  EXPECT_EQ(Row(0).traceFile, first);
  EXPECT_EQ(Row(1).traceFile, dir.path() + "/COM2-t1000.trace");
  EXPECT_EQ(system_.children["/dev/a"]->argv,
            (std::vector<std::string>{"brisk-update-cli", "--json", "--port", "/dev/a",
                                      "--trace", dir.path() + "/COM2-t1000.trace"}));
  // A name already there is not taken again.
  std::ofstream(first) << "an older trace";
  system_.scripts["/dev/ttyUSB0"] = {{}, 2000, 0};
  system_.now = 1000;
  Run({Port(1, "/dev/a"), usb}, nullptr, dir.path());
  EXPECT_EQ(Row(0).traceFile, dir.path() + "/COM1-t1000-2.trace");
  EXPECT_EQ(Row(1).traceFile, dir.path() + "/dev_ttyUSB0-t1000.trace");
  // The trace is the record's last column but the signer's (none here).
  EXPECT_NE(StationReport::CsvRecord(Row(1)).find("," + dir.path() + "/dev_ttyUSB0-t1000.trace,\r\n"),
            std::string::npos);
}

// Exit statuses as a single run's: a terminating signal gives 128 + its number, a Ctrl-C that
// cancelled a session 130; a Ctrl-C that only ended a watch with every device updated, 0.
TEST_F(StationTest, ExitStatusesFollowTheSingleRunsRules) {
  system_.scripts["/dev/a"] = {{{1000, Phase("waiting")}}, -1, 0, 130, 143};
  system_.signal = 15;
  system_.signalAt = 3000;
  EXPECT_EQ(Run({Port(1, "/dev/a")}), 143);
  EXPECT_EQ(Row(0).outcome, StationOutcome::kCancelled);

  system_.signalAt = -1;
  system_.pressesAt = {5000};
  system_.now = 1000;
  EXPECT_EQ(Run({Port(1, "/dev/a")}), station_status::kInterrupted);
  EXPECT_EQ(Row(0).outcome, StationOutcome::kCancelled);
}

// Each way a station ends a session is named in its row (the table, the JSON result, the
// report): the console's Ctrl-C, the window's Cancel (its own words), a terminating signal.
TEST_F(StationTest, EachWayTheStationEndsASessionIsNamedInItsRow) {
  const InterruptWords console;
  const InterruptWords window{"Cancelled", "Stopped"};
  struct Case {
    const char* name;
    InterruptWords words;
    bool press;        // else SIGTERM
    bool inTransfer;
    StationOutcome outcome;
    std::string message;
  } cases[] = {
      {"Ctrl-C, waiting", console, true, false, StationOutcome::kCancelled, "cancelled by Ctrl-C"},
      {"Ctrl-C, transfer", console, true, true, StationOutcome::kStopped, "stopped by Ctrl-C"},
      {"SIGTERM, waiting", console, false, false, StationOutcome::kCancelled,
       "cancelled: the station was told to end"},
      {"SIGTERM, transfer", console, false, true, StationOutcome::kStopped,
       "stopped: the station was told to end"},
      {"Cancel, waiting", window, true, false, StationOutcome::kCancelled, "Cancelled"},
      {"Cancel twice, transfer", window, true, true, StationOutcome::kStopped, "Stopped"},
      {"window's end, waiting", window, false, false, StationOutcome::kCancelled,
       "cancelled: the station was told to end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system_ = FakeSystem();
    out_.str("");
    interruptWords_ = c.words;
    Script script{{{1000, Phase("waiting")}}, -1, 0, 130, 143};
    if (c.inTransfer) script.lines.push_back({1500, Page(1, 9)});
    system_.scripts["/dev/a"] = script;
    if (c.press) {
      system_.pressesAt = {3000};
    } else {
      system_.signal = 15;
      system_.signalAt = 3000;
    }
    TempDir dir;
    StationReport report;
    std::string error;
    ASSERT_TRUE(report.Open(dir.path() + "/r.jsonl", error)) << error;
    Run({Port(1, "/dev/a")}, &report);
    EXPECT_EQ(Row(0).outcome, c.outcome);
    EXPECT_EQ(Row(0).Message(), c.message);
    const nlohmann::json record = nlohmann::json::parse(ReadText(dir.path() + "/r.jsonl"));
    EXPECT_EQ(record["message"], c.message);
  }
}

// ---- The watch ----

// The ports plugged in, as the system would tell them over time.
class FakeArrivals : public StationArrivals {
 public:
  // From `at` on, these ports are plugged in.
  void At(std::int64_t at, std::vector<StationPort> ports) { plan_.emplace_back(at, ports); }
  std::optional<std::vector<StationPort>> Present(std::int64_t nowMs) override {
    std::optional<std::vector<StationPort>> latest;
    while (next_ < plan_.size() && plan_[next_].first <= nowMs) latest = plan_[next_++].second;
    return latest;
  }

 private:
  std::vector<std::pair<std::int64_t, std::vector<StationPort>>> plan_;
  std::size_t next_ = 0;
};

class WatchTest : public StationTest {
 protected:
  int Watch(StationReport* report = nullptr, StationViewKind kind = StationViewKind::kLines,
            StationArrivals* arrivals = nullptr) {
    view_ = MakeStationView(kind, out_, notes_, true);
    StationSettings settings;
    settings.command = {"brisk-update-cli", "--json"};
    station_ = std::make_unique<Station>(system_, *view_, settings);
    return station_->Watch(arrivals != nullptr ? *arrivals : arrivals_, report,
                           StationFirmware{"fw.bin", "9.99", "ab12", "Test key"});
  }
  static Script Updates(std::int64_t afterMs) {
    Script script{{{0, Firmware("9.99", "fw.bin", "ab12", "Test key")},
                   {0, Phase("waiting")},
                   {afterMs / 2, Page(1, 1)}},
                  afterMs,
                  0};
    script.fromStart = true;
    return script;
  }
  FakeArrivals arrivals_;
};

// A device plugged in gets one session; it gets none more while it stays, and one more once it
// was unplugged and plugged in again, also when that happens while its session still runs. What
// was plugged in before the watch began is left alone. Each session is a line and a report row.
TEST_F(WatchTest, EachDevicePluggedInIsUpdatedOncePerPlugging) {
  const StationPort before = Port(1, "/dev/before");
  const StationPort a = Port(2, "/dev/a");
  const StationPort b = Port(3, "/dev/b");
  system_.scripts["/dev/before"] = Updates(1000);
  system_.scripts["/dev/a"] = Updates(3000);
  system_.scripts["/dev/b"] = Updates(6000);
  arrivals_.At(0, {before});
  arrivals_.At(2000, {before, a});
  arrivals_.At(3000, {before, a, b});
  arrivals_.At(5000, {before, a});     // b unplugged during its session ...
  arrivals_.At(6000, {before, a, b});  // ... and plugged in again: after it, another session
  arrivals_.At(20000, {before});       // a unplugged after its update ...
  arrivals_.At(22000, {before, a});    // ... and plugged in again
  system_.pressesAt = {40000};
  TempDir dir;
  StationReport report;
  std::string error;
  ASSERT_TRUE(report.Open(dir.path() + "/watch.csv", error)) << error;

  EXPECT_EQ(Watch(&report), station_status::kAllUpdated) << out_.str();
  EXPECT_EQ(system_.starts, (std::map<std::string, int>{{"/dev/a", 2}, {"/dev/b", 2}}));
  ASSERT_EQ(station_->Rows().size(), 4u);
  for (const StationRow& row : station_->Rows()) {
    EXPECT_EQ(row.outcome, StationOutcome::kUpdated) << row.port.device;
  }
  // b's second session starts when its first has ended.
  EXPECT_EQ(Row(2).port.device, "/dev/b");
  EXPECT_EQ(Row(2).startedMs, Row(1).endedMs);
  EXPECT_GE(Row(3).startedMs, 22000);

  // One line per session, and the summary.
  const std::string out = out_.str();
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = out.find(": updated after ", at)) != std::string::npos; ++at) {
    ++lines;
  }
  EXPECT_EQ(lines, 4u) << out;
  EXPECT_NE(out.find("COM2  /dev/a  FTDI FT232R USB UART: updated after 3.0 s"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("left alone until plugged in again: COM1."), std::string::npos) << out;
  EXPECT_NE(out.find("4 updated."), std::string::npos) << out;
  // Four rows below the header, each with the firmware's hash.
  std::istringstream csv(ReadText(dir.path() + "/watch.csv"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(csv, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_NE(rows[1].find(",fw.bin,9.99,ab12,"), std::string::npos) << rows[1];
  // The signer its session named, in the last column.
  EXPECT_EQ(rows[1].substr(rows[1].rfind(',')), ",Test key\r") << rows[1];
}

// The first Ctrl-C ends the watch: the waiting session is cancelled, the transfer goes on, and
// a device plugged in afterwards is left alone.
TEST_F(WatchTest, CtrlCEndsTheWatchAndLetsTheTransferFinish) {
  Script waits{{{0, Phase("waiting")}}, -1, 0, 130};
  waits.fromStart = true;
  system_.scripts["/dev/waits"] = waits;
  system_.scripts["/dev/sends"] = Updates(8000);
  system_.scripts["/dev/late"] = Updates(1000);
  arrivals_.At(0, {});
  arrivals_.At(2000, {Port(1, "/dev/waits"), Port(2, "/dev/sends")});
  arrivals_.At(6000, {Port(1, "/dev/waits"), Port(2, "/dev/sends"), Port(3, "/dev/late")});
  system_.pressesAt = {5000};

  // The Ctrl-C cancelled a session: 130, as a single run.
  EXPECT_EQ(Watch(), station_status::kInterrupted);
  EXPECT_EQ(system_.starts.count("/dev/late"), 0u);
  EXPECT_EQ(system_.children["/dev/sends"]->interrupts, 1);
  ASSERT_EQ(station_->Rows().size(), 2u);
  EXPECT_EQ(Row(0).outcome, StationOutcome::kCancelled);
  EXPECT_EQ(Row(1).outcome, StationOutcome::kUpdated);
  EXPECT_NE(out_.str().find("The watch has ended"), std::string::npos) << out_.str();
}

// A watch that saw no device has nothing to report against it; on a terminal the table shows
// only the sessions running, and each one that ends leaves its line with the adapter's serial
// number.
TEST_F(WatchTest, NothingPluggedInIsAllWellAndTheTableKeepsOnlyWhatRuns) {
  system_.pressesAt = {3000};
  EXPECT_EQ(Watch(nullptr, StationViewKind::kTable), station_status::kAllUpdated);
  EXPECT_NE(out_.str().find("No device."), std::string::npos);
  // With nothing running, Ctrl-C has no session to cancel or stop.
  EXPECT_EQ(out_.str().find("Press Ctrl-C again"), std::string::npos) << out_.str();

  out_.str("");
  StationPort port = Port(4, "/dev/ttyUSB0");
  port.serialNumber = "A1B2C3";
  system_.scripts["/dev/ttyUSB0"] = Updates(2000);
  system_.presses = 0;
  system_.pressesAt = {9000};
  system_.now = 1000;
  arrivals_ = FakeArrivals();
  arrivals_.At(0, {});
  arrivals_.At(2000, {port});
  Watch(nullptr, StationViewKind::kTable);
  const std::string out = out_.str();
  EXPECT_NE(out.find("A1B2C3"), std::string::npos) << out;
  EXPECT_NE(out.find("COM4  /dev/ttyUSB0  FTDI FT232R USB UART, serial number A1B2C3: updated after "
                     "2.0 s"),
            std::string::npos)
      << out;
}

// What a terminal shows after `output`: the lines, with the table's cursor-up (F) and erase
// (J, K) sequences carried out; no line wraps.
std::vector<std::string> Screen(const std::string& output) {
  std::vector<std::string> lines(1);
  std::size_t row = 0;
  std::size_t col = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      std::size_t end = i + 2;
      int n = 0;
      while (end < output.size() && output[end] >= '0' && output[end] <= '9') {
        n = n * 10 + (output[end++] - '0');
      }
      if (end >= output.size()) break;
      if (output[end] == 'F') {
        row -= std::min<std::size_t>(row, static_cast<std::size_t>(n));
        col = 0;
      } else if (output[end] == 'J') {
        lines.resize(row + 1);
        lines[row].resize(std::min(col, lines[row].size()));
      } else if (output[end] == 'K') {
        lines[row].resize(std::min(col, lines[row].size()));
      }
      i = end;
      continue;
    }
    if (c == '\n') {
      ++row;
      col = 0;
      if (lines.size() <= row) lines.resize(row + 1);
      continue;
    }
    if (lines[row].size() <= col) lines[row].resize(col + 1, ' ');
    lines[row][col++] = c;
  }
  return lines;
}

// A session that has told its outcome leaves the live table with its line, also while its
// process still takes its time to go (closing a port with unsent output): its row does not
// stay on the screen as running.
TEST_F(WatchTest, AnEndedSessionLeavesTheTableWithItsLine) {
  Script quick{{{0, Phase("waiting")},
                {1000, Page(1, 1)},
                {2000, R"({"event":"result","status":0,"outcome":"updated"})"}},
               30000, 0};
  quick.fromStart = true;
  system_.scripts["/dev/quick"] = quick;
  Script slow{{{0, Phase("waiting")}, {1000, Page(4, 160)}}, 30000, 0};
  slow.fromStart = true;
  system_.scripts["/dev/slow"] = slow;
  arrivals_.At(0, {});
  arrivals_.At(2000, {Port(1, "/dev/quick"), Port(2, "/dev/slow")});
  system_.pressesAt = {40000};
  std::vector<std::string> seen;
  system_.onTick = [&](std::int64_t now) {
    if (seen.empty() && now >= 6000) seen = Screen(out_.str());
  };
  Watch(nullptr, StationViewKind::kTable);
  ASSERT_FALSE(seen.empty());
  int endLines = 0;
  int slowRows = 0;
  for (const std::string& line : seen) {
    if (line.rfind("COM1", 0) == 0) {
      EXPECT_NE(line.find(": updated after"), std::string::npos) << "still in the table: " << line;
      ++endLines;
    }
    slowRows += line.rfind("COM2", 0) == 0 && line.find("4/160") != std::string::npos;
  }
  EXPECT_EQ(endLines, 1);
  EXPECT_EQ(slowRows, 1);
  EXPECT_EQ(Row(0).outcome, StationOutcome::kUpdated);
  EXPECT_EQ(Row(0).endedMs - Row(0).startedMs, 2000);
}

// ---- The ports offered ----

// A device map with a fixed list of values (name, data); Open fails when `opens` is false.
class FakeDeviceMap : public SerialDeviceMap {
 public:
  std::vector<std::pair<std::string, std::string>> values;
  bool opens = true;
  long stopWith = devmap::kNoMoreItems;
  bool Open() override { return opens; }
  long EnumValue(std::uint32_t index, std::string& name, std::size_t, std::string& data,
                 std::size_t) override {
    if (index >= values.size()) return stopWith;
    name = values[index].first;
    data = values[index].second;
    return data == "too long" ? devmap::kMoreData : devmap::kSuccess;
  }
  void Close() override {}
};

// The watch over the serial device map read every half second, as on Windows: a port that
// appears in the map gets a session, and another after it left the map and came back.
TEST_F(WatchTest, APortThatAppearsInTheDeviceMapIsUpdatedOncePerAppearance) {
  FakeDeviceMap map;
  map.values = {{"\\Device\\Serial0", "COM1"}};
  PolledArrivals polled(
      [&] {
        std::vector<StationPort> ports;
        for (const int n : OfferedPortNumbers(map)) {
          StationPort port = Port(n, "\\\\.\\COM" + std::to_string(n));
          port.portArgs = {"/C" + std::to_string(n)};
          ports.push_back(port);
        }
        return ports;
      },
      500);
  system_.onTick = [&](std::int64_t now) {
    if (now == 3000) map.values.emplace_back("\\Device\\VCP0", "COM5");
    if (now == 9000) map.values.pop_back();
    if (now == 10000) map.values.emplace_back("\\Device\\VCP0", "COM5");
  };
  system_.scripts["/C5"] = Updates(2000);
  system_.scripts["/C1"] = Updates(2000);
  system_.pressesAt = {15000};
  EXPECT_EQ(Watch(nullptr, StationViewKind::kLines, &polled), station_status::kAllUpdated);
  EXPECT_EQ(system_.starts, (std::map<std::string, int>{{"/C5", 2}}));
  ASSERT_EQ(station_->Rows().size(), 2u);
  EXPECT_LE(Row(0).startedMs, 3500);
  EXPECT_GE(Row(1).startedMs, 10000);
}

// The same ports as the update window offers: COM1 to COM100 named exactly (any case), each
// once, ascending, no more than the window has buttons for; the list ends where the map
// cannot give a value.
TEST(OfferedPortNumbers, AreThoseOfTheUpdateWindow) {
  FakeDeviceMap map;
  map.values = {{"\\Device\\A", "COM7"}, {"b", "com3"},   {"c", "COM03"}, {"d", "COM101"},
                {"e", "COM0"},             {"f", "COM3"},   {"g", "LPT1"},  {"h", "COM100"},
                {"i", "too long"},         {"j", "COM5"}};
  EXPECT_EQ(OfferedPortNumbers(map), (std::vector<int>{3, 7, 100}));

  map.values.clear();
  for (int n = 30; n >= 1; --n) map.values.emplace_back("x", "COM" + std::to_string(n));
  std::vector<int> first22;
  for (int n = 1; n <= 22; ++n) first22.push_back(n);
  EXPECT_EQ(OfferedPortNumbers(map), first22);

  map.opens = false;
  EXPECT_TRUE(OfferedPortNumbers(map).empty());
}

// The ports are read again every period, and at the next turn when the system tells of a
// change.
TEST(PolledArrivals, ReadsThePortsEveryPeriodAndOnNews) {
  int reads = 0;
  bool news = false;
  PolledArrivals arrivals([&] {
    ++reads;
    return std::vector<StationPort>{Port(reads, "/dev/x")};
  }, 1000, [&] { return std::exchange(news, false); });
  struct Step {
    std::int64_t now;
    bool news;
    bool read;
  };
  for (const Step& step : {Step{0, false, true}, Step{250, false, false}, Step{500, true, true},
                           Step{750, false, false}, Step{1499, false, false},
                           Step{1500, false, true}}) {
    news = step.news;
    const int before = reads;
    const auto present = arrivals.Present(step.now);
    EXPECT_EQ(present.has_value(), step.read) << step.now;
    EXPECT_EQ(reads, before + (step.read ? 1 : 0)) << step.now;
  }
}

// ---- The report ----

StationRow EndedRow(const std::string& device, StationOutcome outcome, const std::string& message) {
  StationRow row;
  row.port = Port(4, device);
  row.outcome = outcome;
  row.exitStatus = outcome == StationOutcome::kUpdated ? 0 : 1;
  row.message = message;
  row.pages = 160;
  row.pagesResent = 2;
  row.startedMs = 1000;
  row.endedMs = 24460;
  row.startedText = "2026-12-16T11:24:07+01:00";
  row.endedText = "2026-12-16T11:24:30+01:00";
  row.bootLoaderVersion = "TQ-PH36-2.00";
  return row;
}

// A session gives a device the port map has no number for a number of its run only: its texts
// name the port by that number, the row by the device, as the table does. A number the map
// keeps, a port the table names by its number, and other numbers are left as they are.
TEST(StationRowNames, ARunOnlyNumberInTheSessionsTextsBecomesTheTablesName) {
  struct Case {
    int tableNumber;
    std::string portUsed;
    std::string text, shown;
  } cases[] = {
      {-1, R"({"event":"port-used","port":3,"device":"/dev/pts/4","kept":false})",
       "Unable to open serial port COM3 (COM30, COM3x, XCOM3) COM3",
       "Unable to open serial port /dev/pts/4 (COM30, /dev/pts/4x, XCOM3) /dev/pts/4"},
      {-1, R"({"event":"port-used","port":3,"device":"/dev/pts/4","kept":true})",
       "Unable to open serial port COM3", "Unable to open serial port COM3"},
      {3, R"({"event":"port-used","port":3,"device":"/dev/pts/4","kept":false})",
       "Unable to open serial port COM3", "Unable to open serial port COM3"},
      {-1, "", "Unable to open serial port COM3", "Unable to open serial port COM3"},
  };
  for (const Case& c : cases) {
    StationRow row;
    row.port.number = c.tableNumber;
    row.port.device = "/dev/pts/4";
    if (!c.portUsed.empty()) row.TakeLine(c.portUsed, 0);
    row.TakeLine(nlohmann::json{{"event", "message"}, {"text", c.text}}.dump(), 0);
    row.TakeLine(nlohmann::json{{"event", "advice"}, {"text", c.text}}.dump(), 0);
    row.TakeLine(R"({"event":"result","status":2,"outcome":"not started"})", 0);
    row.Finish(2, 0, "t");
    EXPECT_EQ(row.Message(), c.shown) << c.portUsed;
    EXPECT_EQ(row.advice, c.shown) << c.portUsed;
  }
}

TEST(StationReport, CsvRecordQuotesWhatItMust) {
  StationRow updated = EndedRow("/dev/ttyUSB0", StationOutcome::kUpdated, "");
  updated.firmwareFile = "VT36 base, \"new\".bin";
  updated.firmwareVersion = "2.01";
  updated.traceFile = "/traces/COM4-20261216T112407.trace";
  EXPECT_EQ(StationReport::CsvRecord(updated),
            "COM4,/dev/ttyUSB0,FTDI FT232R USB UART,\"VT36 base, \"\"new\"\".bin\",2.01,,"
            "TQ-PH36-2.00,2026-12-16T11:24:07+01:00,2026-12-16T11:24:30+01:00,23.5,160,2,"
            "updated,0,,160,/traces/COM4-20261216T112407.trace,\r\n");
  // A report of the older header gets its own columns.
  EXPECT_EQ(StationReport::CsvRecord(updated, false),
            "COM4,/dev/ttyUSB0,FTDI FT232R USB UART,\"VT36 base, \"\"new\"\".bin\",2.01,,"
            "TQ-PH36-2.00,2026-12-16T11:24:07+01:00,2026-12-16T11:24:30+01:00,23.5,160,2,"
            "updated,0,\r\n");
  // The adapter's serial number goes with its description.
  StationRow withSerial = EndedRow("/dev/ttyUSB0", StationOutcome::kUpdated, "");
  withSerial.port.serialNumber = "A1B2C3";
  EXPECT_EQ(StationReport::CsvRecord(withSerial).rfind(
                "COM4,/dev/ttyUSB0,\"FTDI FT232R USB UART, serial number A1B2C3\",,,,TQ-PH36-2.00,", 0),
            0u);
  struct Case {
    const char* text;
    const char* field;
  };
  for (const Case& c : {Case{"plain", "plain"}, Case{"a,b", "\"a,b\""},
                        Case{"two\nlines", "\"two\nlines\""}, Case{" padded", "\" padded\""},
                        Case{"=HYPERLINK(1)", "'=HYPERLINK(1)"}, Case{"@x", "'@x"},
                        Case{"", ""}}) {
    EXPECT_EQ(StationReport::CsvField(c.text), c.field) << c.text;
  }
}

// A new file gets the header; a report of the same kind gets rows appended, never rewritten;
// anything else is refused.
TEST(StationReport, AppendsToItsOwnKindAndRefusesOtherFiles) {
  TempDir dir;
  const std::string header = std::string(StationReport::kCsvHeader) + "\r\n";
  const StationRow row = EndedRow("/dev/ttyUSB0", StationOutcome::kFailed, "No ready response");
  const std::string record = StationReport::CsvRecord(row);
  const std::string oldHeader = std::string(StationReport::kCsvHeaderWithoutTrace) + "\r\n";
  struct Case {
    const char* name;
    const char* file;
    std::optional<std::string> before;  // nullopt: no file
    bool accepted;
    std::string after;
  };
  const Case cases[] = {
      {"NewCsv", "new.csv", std::nullopt, true, header + record},
      {"EmptyCsv", "empty.csv", "", true, header + record},
      {"SameHeader", "log.csv", header + "old row\r\n", true, header + "old row\r\n" + record},
      {"SameHeaderLf", "lf.csv", std::string(StationReport::kCsvHeader) + "\n",
       true, std::string(StationReport::kCsvHeader) + "\n" + record},
      // A report written before the image_pages and trace columns: appended in its own.
      {"OlderHeader", "older.csv", oldHeader + "old row\r\n", true,
       oldHeader + "old row\r\n" + StationReport::CsvRecord(row, false)},
      // A record torn by a full disk is cut off before the next one is appended.
      {"TornTail", "torn.csv", header + "old row\r\nCOM9,/dev/x,FTD", true,
       header + "old row\r\n" + record},
      {"TornHeader", "tornheader.csv", std::string(StationReport::kCsvHeader).substr(0, 20), true,
       header + record},
      {"OtherHeader", "other.csv", "port,device\r\n1,2\r\n", false, "port,device\r\n1,2\r\n"},
      {"NewJsonl", "new.jsonl", std::nullopt, true, StationReport::JsonRecord(row) + "\n"},
      {"TornJsonl", "torn.jsonl", StationReport::JsonRecord(row) + "\n{\"port\":\"CO", true,
       StationReport::JsonRecord(row) + "\n" + StationReport::JsonRecord(row) + "\n"},
      {"OtherJsonl", "other.jsonl", "not json\n", false, "not json\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/" + c.file;
    if (c.before) std::ofstream(path, std::ios::binary) << *c.before;
    StationReport report;
    std::string error;
    EXPECT_EQ(report.Open(path, error), c.accepted) << c.name << ": " << error;
    if (c.accepted) {
      EXPECT_TRUE(report.Add(row)) << c.name;
    } else {
      EXPECT_NE(error.find("name a new file"), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_EQ(ReadText(path), c.after) << c.name;
  }
  StationReport folder;
  std::string error;
  EXPECT_FALSE(folder.Open(dir.path(), error));
  EXPECT_EQ(error, "the report " + dir.path() + " is not a file");
}

TEST(StationReport, JsonRecordHoldsEveryColumn) {
  StationRow row = EndedRow("/dev/ttyUSB0", StationOutcome::kUpdated, "");
  row.firmwareFile = "fw.bin";
  row.firmwareVersion = "2.01";
  const nlohmann::json record = nlohmann::json::parse(StationReport::JsonRecord(row));
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(
      StationReport::JsonRecord(EndedRow("/dev/ttyUSB0", StationOutcome::kUpdated, "")));
  std::string columns;
  for (const auto& item : ordered.items()) columns += (columns.empty() ? "" : ",") + item.key();
  EXPECT_EQ(columns, StationReport::kCsvHeader);
  EXPECT_EQ(record["seconds"], 23.5);
  EXPECT_EQ(record["outcome"], "updated");
  EXPECT_EQ(record["firmware_file"], "fw.bin");
}

}  // namespace
