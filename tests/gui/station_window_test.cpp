// The station window over several simulated stations: each port's session is the real console
// (--json) against vt36-devsim on a pseudo-terminal, started by the real station system.
#include "station_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/posix/linux_port_facts.h"
#include "platform/posix/posix_support_facts.h"
#include "signature/minisign.h"
#include "station_main.h"
#include "template_widgets.h"
#include "support/fake_linux_system.h"
#include "support/demo_signature.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDeadlineMs = 120000;  // generous: the machine may be busy

std::vector<std::uint8_t> Image(std::size_t bytes) {
  std::vector<std::uint8_t> image(bytes);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 29 + 3);
  return image;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One vt36-devsim behind a pseudo-terminal; it exits 0 once it received the expected image.
class Simulator {
 public:
  Simulator(const std::vector<std::string>& options, const std::string& expect,
            const std::string& imageOut) {
    std::vector<std::string> argv{VT_DEVSIM_PATH, "--expect", expect, "--image-out", imageOut,
                                  "--timeout", "120"};
    argv.insert(argv.end(), options.begin(), options.end());
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      close(out[1]);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
    char line[512] = {};
    if (out_ && fgets(line, sizeof line, out_) != nullptr) {
      slave_ = line;
      while (!slave_.empty() && (slave_.back() == '\n' || slave_.back() == '\r')) slave_.pop_back();
    }
  }
  ~Simulator() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  const std::string& slave() const { return slave_; }
  // The exit status, or -1 when it did not end within the limit.
  int Wait(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (status_ < 0 && std::chrono::steady_clock::now() < end) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int status_ = -1;
  std::string slave_;
};

// What sessions left under their temporary folder: files (a page image) and run folders. The
// user's private folder itself stays.
std::string Leftovers(const std::string& folder) {
  std::string names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() || entry.path().filename().string().rfind("run-", 0) == 0) {
      names += entry.path().string() + "\n";
    }
  }
  return names;
}

// Processes whose command line mentions `text`.
int ProcessesMentioning(std::string text) {
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadText(entry.path().string() + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    // A process that has ended but is not reaped yet has an empty command line.
    if (cmdline.find(text) != std::string::npos) ++found;
  }
  return found;
}

// Stations: one simulator per entry, each named COM1, COM2, ... to the window, with the
// console's sessions in folders of the test's own.
class StationWindowTest : public testing::Test {
 protected:
  void SetUpFirmware(std::size_t bytes) {
    image_ = Image(bytes);
    firmwareDir_.Write("Kadro_VT36_Psion_Base.txt", std::string("2.00 Station\nfw.bin\n"));
    imagePath_ = firmwareDir_.Write("fw.bin", image_);
    SignWithDemoKey(firmwareDir_.folder(), "2.00 Station", "fw.bin");
  }

  void StartStations(const std::vector<std::vector<std::string>>& faults) {
    for (std::size_t i = 0; i < faults.size(); ++i) {
      sims_.push_back(std::make_unique<Simulator>(faults[i], imagePath_, Received(i)));
      ASSERT_EQ(sims_.back()->slave().rfind("/dev/", 0), 0u) << sims_.back()->slave();
      StationWindowPort port;
      port.port.number = static_cast<int>(i) + 1;
      port.port.device = sims_.back()->slave();
      port.port.portArgs = {"--port", port.port.device};
      port.adapter = "Simulated station " + std::to_string(i + 1);
      port.verdict = "ready";
      setup_.ports.push_back(port);
    }
    setup_.settings.command = {"/usr/bin/env",
                               "-u",
                               "VT36_TRACE",
                               "XDG_CONFIG_HOME=" + configDir_.path(),
                               "TMPDIR=" + tmpDir_.path(),
                               VT_CLI_PATH,
                               "--json",
                               "--wait-limit",
                               "3",
                               "--firmware-folder",
                               firmwareDir_.folder()};
    setup_.firmware = {"fw.bin", "2.00 Station", "", ""};
    system_ = MakeStationSystem();
    window_ = std::make_unique<StationWindow>(*system_, setup_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // What only the sessions' command lines hold (the simulators name the image in that folder).
  std::string SessionMark() const { return "--firmware-folder " + firmwareDir_.folder(); }
  std::string Received(std::size_t i) const {
    return outDir_.path() + "/received" + std::to_string(i + 1) + ".bin";
  }
  std::vector<std::uint8_t> ReceivedImage(std::size_t i) const {
    return outDir_.Read("received" + std::to_string(i + 1) + ".bin");
  }
  template <typename T>
  T* Widget(const QString& name) {
    return window_->findChild<T*>(name);
  }
  QString Phase(int row) { return Widget<QLabel>(QStringLiteral("phase%1").arg(row))->text(); }
  QString Result(int row) { return Widget<QLabel>(QStringLiteral("result%1").arg(row))->text(); }
  void Click(const char* button) {
    QTest::mouseClick(Widget<QPushButton>(QString::fromLatin1(button)), Qt::LeftButton);
  }
  bool WaitUntilEnded() {
    return QTest::qWaitFor([&] { return !window_->Running(); }, kDeadlineMs);
  }

  TempDir firmwareDir_, configDir_, tmpDir_, outDir_;
  std::vector<std::uint8_t> image_;
  std::string imagePath_;
  std::vector<std::unique_ptr<Simulator>> sims_;
  StationWindowSetup setup_;
  std::unique_ptr<StationSystem> system_;
  std::unique_ptr<StationWindow> window_;
};

// The firmware folder changed after the window opened: its "Firmware:" line follows what the
// session read, not what the window found at its start.
TEST_F(StationWindowTest, TheFirmwareLineFollowsWhatTheSessionsRead) {
  SetUpFirmware(2 * 256);
  ASSERT_NO_FATAL_FAILURE(StartStations({{"--silent-boot-request"}}));
  auto* line = Widget<QLabel>("firmware");
  EXPECT_EQ(line->text().toStdString(), "Firmware: 2.00 Station (fw.bin)");
  firmwareDir_.Write("Kadro_VT36_Psion_Base.txt", std::string("2.01 Changed\nfw2.bin\n"));
  firmwareDir_.Write("fw2.bin", Image(3 * 256));
  SignWithDemoKey(firmwareDir_.folder(), "2.01 Changed", "fw2.bin");
  Click("update");
  ASSERT_TRUE(WaitUntilEnded());
  ASSERT_TRUE(QTest::qWaitFor([&] { return line->text().contains("2.01"); }, kDeadlineMs))
      << line->text().toStdString();
  EXPECT_TRUE(line->text().startsWith("Firmware: 2.01 Changed (fw2.bin, SHA-256 "))
      << line->text().toStdString();
  EXPECT_TRUE(line->text().endsWith("), as the last session to begin read it"))
      << line->text().toStdString();
}

// Four stations: two take the firmware, one stays silent after its wake-up and the wait limit
// cancels it, one answers "@" five times on a page and fails with its text. The report the
// window saves has the console's rows; a file with another header is refused untouched.
TEST_F(StationWindowTest, UpdatesFourStationsAtOnceAndSavesTheReport) {
  SetUpFirmware(5 * 256);
  ASSERT_NO_FATAL_FAILURE(StartStations(
      {{}, {}, {"--silent-boot-request"}, {"--reject-page", "2", "--reject-count", "5"}}));
  EXPECT_FALSE(Widget<QPushButton>("save")->isEnabled());
  Click("update");
  ASSERT_TRUE(window_->Running());
  EXPECT_TRUE(Widget<QPushButton>("cancel")->isEnabled());
  EXPECT_FALSE(Widget<QCheckBox>("port0")->isEnabled());
  ASSERT_TRUE(WaitUntilEnded());
  EXPECT_EQ(sims_[0]->Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(sims_[1]->Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(ReceivedImage(0), image_);
  EXPECT_EQ(ReceivedImage(1), image_);

  // The last rows reach the window after the engine's end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Result(3).startsWith("Failed"); }, kDeadlineMs));
  EXPECT_EQ(Result(0).toStdString(), "Updated");
  EXPECT_EQ(Result(1).toStdString(), "Updated");
  EXPECT_TRUE(Result(2).startsWith("Cancelled: the device did not ask for the firmware"))
      << Result(2).toStdString();
  EXPECT_TRUE(Result(3).startsWith("Failed: Invalid ready response from the "))
      << Result(3).toStdString();
  const QLabel* failed = Widget<QLabel>("result3");
  EXPECT_TRUE(failed->toolTip().startsWith(Result(3).chopped(Result(3).endsWith(QChar(0x2026)))))
      << failed->toolTip().toStdString();
  EXPECT_EQ(failed->accessibleDescription(), failed->toolTip());
  auto* bar = Widget<QProgressBar>("progress0");
  EXPECT_EQ(bar->maximum(), 5);
  EXPECT_EQ(bar->value(), 5);
  EXPECT_EQ(Widget<QLabel>("result0")->accessibleName().toStdString(), "COM1 result: Updated");
  EXPECT_EQ(window_->StatusText().toStdString(), "Finished: 2 updated, 1 failed, 1 cancelled.");
  EXPECT_TRUE(Widget<QPushButton>("save")->isEnabled());
  EXPECT_FALSE(Widget<QPushButton>("cancel")->isEnabled());

  const std::string report = outDir_.path() + "/station.csv";
  std::string error;
  ASSERT_TRUE(window_->SaveReport(report, error)) << error;
  std::istringstream lines(ReadText(report));
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header.rfind("port,device,adapter,firmware_file,firmware_version,", 0), 0u) << header;
  std::map<std::string, std::string> outcomes;
  for (std::string line; std::getline(lines, line);) {
    const std::string port = line.substr(0, line.find(','));
    for (const char* outcome : {",updated,", ",failed,", ",cancelled,"}) {
      if (line.find(outcome) != std::string::npos) outcomes[port] = outcome;
    }
  }
  const std::map<std::string, std::string> expected{
      {"COM1", ",updated,"}, {"COM2", ",updated,"}, {"COM3", ",cancelled,"}, {"COM4", ",failed,"}};
  EXPECT_EQ(outcomes, expected) << ReadText(report);

  // JSON lines for a .jsonl name: one object per device.
  const std::string jsonl = outDir_.path() + "/station.jsonl";
  ASSERT_TRUE(window_->SaveReport(jsonl, error)) << error;
  const std::string json = ReadText(jsonl);
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 4) << json;
  // Each with the firmware its session read, SHA-256 included, as the console's report has it.
  const std::string hash = minisign::HexText(minisign::Sha256(image_));
  std::istringstream records(json);
  for (std::string line; std::getline(records, line);) {
    const nlohmann::json record = nlohmann::json::parse(line);
    EXPECT_EQ(record["firmware_sha256"], hash) << line;
    EXPECT_EQ(record["firmware_version"], "2.00 Station") << line;
    EXPECT_EQ(record["firmware_file"], "fw.bin") << line;
  }

  const std::string other = outDir_.Write("other.csv", std::string("a,b\n"));
  EXPECT_FALSE(window_->SaveReport(other, error));
  EXPECT_NE(error.find("another header"), std::string::npos) << error;
  EXPECT_EQ(ReadText(other), "a,b\n");
  // No session's files are left behind.
  EXPECT_EQ(Leftovers(tmpDir_.path()), "");
}

// A long failure text is cut to a few lines, so that its row stays as tall as the others; a
// short one is left whole.
TEST(StationWindowText, LongResultsAreCutToAFewLines) {
  QLabel label;
  const QFontMetrics metrics = label.fontMetrics();
  const int width = metrics.averageCharWidth() * 38;
  QString text = QStringLiteral("Failed:");
  for (int i = 0; i < 60; ++i) text += QStringLiteral(" the device said something long %1").arg(i);
  const QString cut = ElideToLines(metrics, text, width, 3);
  EXPECT_LT(cut.size(), text.size());
  EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  EXPECT_TRUE(cut.startsWith(QStringLiteral("Failed: the device said"))) << cut.toStdString();
  const QRect box = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, cut);
  EXPECT_LE(box.height(), metrics.lineSpacing() * 3 + metrics.descent());
  EXPECT_EQ(ElideToLines(metrics, QStringLiteral("Updated"), width, 3), QStringLiteral("Updated"));
}

// The ports are checked again before each run: one that has gone since the window opened is
// left out, with the port check's reason in its row, not "ready" and a bare "Not started".
TEST_F(StationWindowTest, PortsAreCheckedAgainBeforeEachRun) {
  SetUpFirmware(3 * 256);
  setup_.checkPort = CheckStationPort;
  ASSERT_NO_FATAL_FAILURE(StartStations({{}, {}}));
  // The ports by links of the test's own: a pseudo-terminal's name, once free, may be taken by
  // another program's at once.
  window_.reset();
  std::vector<std::string> links;
  for (std::size_t i = 0; i < setup_.ports.size(); ++i) {
    links.push_back(outDir_.path() + "/station" + std::to_string(i + 1));
    fs::create_symlink(setup_.ports[i].port.device, links.back());
    setup_.ports[i].port.device = links.back();
    setup_.ports[i].port.portArgs = {"--port", links.back()};
  }
  window_ = std::make_unique<StationWindow>(*system_, setup_);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  EXPECT_EQ(Widget<QLabel>("verdict0")->text().toStdString(), "ready");
  // Both docking stations unplugged: their devices are gone.
  for (const std::string& link : links) fs::remove(link);
  Click("update");
  EXPECT_FALSE(window_->Running());
  for (int i = 0; i < 2; ++i) {
    const std::string verdict = Widget<QLabel>(QStringLiteral("verdict%1").arg(i))->text().toStdString();
    EXPECT_EQ(verdict.rfind("not usable. ", 0), 0u) << verdict;
    EXPECT_FALSE(Widget<QCheckBox>(QStringLiteral("port%1").arg(i))->isChecked());
    // Whole in the tool tip; in sight, cut to a few lines where it is long.
    const QLabel* result = Widget<QLabel>(QStringLiteral("result%1").arg(i));
    EXPECT_EQ(result->toolTip().toStdString(), "Not started: " + verdict);
    EXPECT_TRUE(result->toolTip().startsWith(Result(i).chopped(Result(i).endsWith(QChar(0x2026)))))
        << Result(i).toStdString();
  }
  EXPECT_TRUE(window_->StatusText().contains("left out: COM1, COM2")) << window_->StatusText().toStdString();
}

// The first Cancel cancels the session still waiting for its device; the transfer goes on to
// the end. Two presses within 3 s stop a transfer.
TEST_F(StationWindowTest, CancelFollowsTheStationsRules) {
  SetUpFirmware(12 * 256);
  ASSERT_NO_FATAL_FAILURE(
      StartStations({{"--silent-boot-request"}, {"--page-write-ms", "400"}}));
  Click("update");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Phase(1).startsWith("Page") && Phase(0) == "Waiting for the device"; },
      kDeadlineMs))
      << Phase(0).toStdString() << " / " << Phase(1).toStdString();
  Click("cancel");
  EXPECT_TRUE(window_->StatusText().contains("Press Cancel again within 3 seconds"));
  ASSERT_TRUE(WaitUntilEnded());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Result(1) == "Updated"; }, kDeadlineMs))
      << Result(1).toStdString();
  // Cancel is no Ctrl-C here: not in the row, nor in the report saved from the window.
  EXPECT_EQ(Result(0).toStdString(), "Cancelled");
  EXPECT_EQ(sims_[1]->Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(ReceivedImage(1), image_);
  const std::string report = outDir_.path() + "/cancelled.jsonl";
  std::string error;
  ASSERT_TRUE(window_->SaveReport(report, error)) << error;
  std::istringstream records(ReadText(report));
  std::map<std::string, std::string> messages;
  for (std::string line; std::getline(records, line);) {
    const nlohmann::json record = nlohmann::json::parse(line);
    messages[record["port"]] = record["outcome"].get<std::string>() + ": " +
                               record["message"].get<std::string>();
  }
  EXPECT_EQ(messages["COM1"], "cancelled: Cancelled") << ReadText(report);

  // Again, on the second station only: a second press stops its transfer.
  window_.reset();
  sims_[1] = std::make_unique<Simulator>(std::vector<std::string>{"--page-write-ms", "400"},
                                         imagePath_, Received(1));
  ASSERT_EQ(sims_[1]->slave().rfind("/dev/", 0), 0u);
  setup_.ports[1].port.device = sims_[1]->slave();
  setup_.ports[1].port.portArgs = {"--port", sims_[1]->slave()};
  window_ = std::make_unique<StationWindow>(*system_, setup_);
  window_->show();
  Widget<QCheckBox>("port0")->setChecked(false);
  Click("update");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Phase(1).startsWith("Page"); }, kDeadlineMs));
  Click("cancel");
  Click("cancel");
  EXPECT_TRUE(window_->StatusText().startsWith("Cancel pressed again"));
  ASSERT_TRUE(WaitUntilEnded());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Result(1).startsWith("Stopped"); }, kDeadlineMs))
      << Result(1).toStdString();
  EXPECT_EQ(Result(1).indexOf("Ctrl-C"), -1) << Result(1).toStdString();
  EXPECT_EQ(Phase(0), "Idle");  // not selected: never started
}

// Closing while sessions run asks; "Keep running" keeps them, "Stop and close" ends every
// session and then the window, and no session's process is left.
TEST_F(StationWindowTest, ClosingWhileRunningAsksAndLeavesNoSessionBehind) {
  SetUpFirmware(12 * 256);
  ASSERT_NO_FATAL_FAILURE(
      StartStations({{"--silent-boot-request"}, {"--page-write-ms", "400"}}));
  int asked = 0;
  bool answer = false;
  window_->confirmClose = [&] {
    ++asked;
    return answer;
  };
  Click("update");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Phase(1).startsWith("Page"); }, kDeadlineMs));
  EXPECT_GT(ProcessesMentioning(SessionMark()), 0);
  window_->close();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->Running());
  answer = true;
  window_->close();
  EXPECT_EQ(asked, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, kDeadlineMs));
  EXPECT_FALSE(window_->Running());
  EXPECT_EQ(ProcessesMentioning(SessionMark()), 0);
  EXPECT_TRUE(Result(0).startsWith("Cancelled")) << Result(0).toStdString();
  EXPECT_TRUE(Result(1).startsWith("Stopped")) << Result(1).toStdString();
  EXPECT_EQ(Leftovers(tmpDir_.path()), "");
}

// SIGTERM while the question about closing is open: the question goes, the sessions end, and
// so does the window.
TEST_F(StationWindowTest, TerminatingSignalAnswersTheCloseQuestion) {
  SetUpFirmware(12 * 256);
  ASSERT_NO_FATAL_FAILURE(StartStations({{"--silent-boot-request"}}));
  Click("update");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Phase(0) == "Waiting for the device"; }, kDeadlineMs))
      << Phase(0).toStdString() << " / " << Result(0).toStdString();
  bool questionOpen = false;
  QTimer::singleShot(50, window_.get(), [&] {
    questionOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    window_->EndForSignal(SIGTERM);
  });
  window_->close();  // returns once the question is gone
  EXPECT_TRUE(questionOpen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, kDeadlineMs));
  EXPECT_FALSE(window_->Running());
  EXPECT_EQ(window_->EndedBySignal(), SIGTERM);
  EXPECT_EQ(Result(0).toStdString(), "Cancelled: the station was told to end");
  EXPECT_EQ(ProcessesMentioning(SessionMark()), 0);
}

// A window destroyed while sessions run (the program ending) kills them first.
TEST_F(StationWindowTest, NoSessionOutlivesTheWindow) {
  SetUpFirmware(12 * 256);
  ASSERT_NO_FATAL_FAILURE(StartStations({{"--silent-boot-request"}}));
  Click("update");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Phase(0) == "Waiting for the device"; }, kDeadlineMs));
  window_.reset();
  EXPECT_EQ(ProcessesMentioning(SessionMark()), 0);
}

// Stands in for the system where no session is started.
class NoSessions : public StationSystem {
 public:
  std::unique_ptr<StationChild> Start(const std::vector<std::string>&, std::string& error) override {
    error = "not in this test";
    return nullptr;
  }
  void Wait(const std::vector<StationChild*>&, int) override {}
  std::int64_t NowMs() override { return 0; }
  std::string NowText() override { return "2026-12-16T10:00:00+00:00"; }
  int Presses() override { return 0; }
  int TerminatingSignal() override { return 0; }
};

// A port the check finds unusable starts unchecked and shows why; the keyboard reaches the
// ports in order, then the buttons; every control a user meets has a name.
TEST(StationWindowRows, VerdictsSelectionTabOrderAndNames) {
  NoSessions system;
  StationWindowSetup setup;
  StationWindowPort ready;
  ready.port = {1, "/dev/ttyUSB0", "FTDI FT232R USB UART", "A1B2C3", {"/C1"}};
  ready.adapter = "FTDI FT232R USB UART, serial number A1B2C3";
  ready.verdict = "ready";
  StationWindowPort held = ready;
  held.port = {2, "/dev/ttyUSB1", "", "", {"/C2"}};
  held.adapter = "";
  held.ready = false;
  held.verdict = "not usable. /dev/ttyUSB1 is in use by minicom (process 4242).";
  setup.ports = {ready, held};
  StationWindow window(system, setup);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  auto* first = window.findChild<QCheckBox*>("port0");
  auto* second = window.findChild<QCheckBox*>("port1");
  EXPECT_TRUE(first->isChecked());
  EXPECT_FALSE(second->isChecked());
  EXPECT_EQ(first->accessibleName(), "COM1  /dev/ttyUSB0, FTDI FT232R USB UART, serial number A1B2C3");
  EXPECT_EQ(second->accessibleDescription(), "Port check: " + QString::fromStdString(held.verdict));
  bool verdictShown = false;
  for (QLabel* label : window.findChildren<QLabel*>()) {
    verdictShown |= label->text() == QString::fromStdString(held.verdict);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty() && !label->text().isEmpty())
        << label->text().toStdString();
  }
  EXPECT_TRUE(verdictShown);

  auto* update = window.findChild<QPushButton*>("update");
  EXPECT_TRUE(update->isEnabled());
  first->setChecked(false);
  EXPECT_FALSE(update->isEnabled());
  first->setChecked(true);

  // Tab from the first port: the second port, then the enabled buttons.
  first->setFocus();
  std::vector<QString> order;
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order.push_back(QApplication::focusWidget()->objectName());
  }
  EXPECT_EQ(order, (std::vector<QString>{"port1", "update", "close", "port0"}));

  // A port that cannot start ends its row with the reason; Save report then has a row.
  QTest::mouseClick(update, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, kDeadlineMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.findChild<QLabel*>("result0")->text().startsWith("Not started"); },
      kDeadlineMs));
  EXPECT_TRUE(window.findChild<QLabel*>("result0")->text().contains("not in this test"));
  EXPECT_EQ(window.findChild<QLabel*>("phase1")->text(), "Idle");
}

// The window lists its ports itself, as the console's station does: from the port map, each
// with its device, its adapter's description and serial number, and the port check's verdict
// (a port another program holds starts unchecked); the rows show the serial number.
TEST(StationWindowRows, ListedFromThePortMapWithSerialNumbersAndVerdicts) {
  class MemoryPortSettings : public PortSettings {
   public:
    std::vector<std::pair<std::string, std::string>> ReadAll() override { return {}; }
    bool WriteEntry(const std::string&, const std::string&) override { return true; }
  } settings;
  fake_linux::FakeSystem sys;
  fake_linux::FakeSystem::Usb ftdi{"ttyUSB0", "usb-FTDI_FT232R_USB_UART_S1-if00-port0", true,
                                   true, "FTDI", "FT232R USB UART"};
  ftdi.driver = "ftdi_sio";
  sys.Plug(ftdi);
  fake_linux::FakeSystem::Usb plain{"ttyUSB1", "", false, true, "", ""};
  plain.driver = "ch341";
  const std::string plainPath = sys.Plug(plain);
  // minicom holds the second adapter.
  const fs::path minicom = sys.root() / "proc/812";
  fake_linux::WriteFile(minicom / "comm", "minicom\n");
  fake_linux::WriteFile(minicom / "cmdline", std::string("minicom\0", 8));
  fs::create_directories(minicom / "fd");
  fs::create_symlink(sys.Dev("ttyUSB1"), minicom / "fd/3");

  LinuxPortMap map = sys.Map(settings);
  PortCheckSystem where;
  where.sysClassTty = sys.tty().string();
  where.proc = (sys.root() / "proc").string();
  where.lockFolders = {(sys.root() / "lock").string()};
  where.groupFile = (sys.root() / "etc/group").string();
  where.brlttyPrograms = {};
  where.udevRuleFolders = {};
  where.udevData = (sys.root() / "run/udev/data").string();
  where.isTerminal = [](const std::string& path) { return fs::exists(path); };
  LinuxPortFacts facts(map, PortCheck(where));

  const std::vector<StationWindowPort> ports = StationWindowPorts(facts);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].port.Name(), "COM1");
  EXPECT_EQ(ports[0].port.device, sys.ById("usb-FTDI_FT232R_USB_UART_S1-if00-port0"));
  EXPECT_EQ(ports[0].port.serialNumber, "S1");
  EXPECT_EQ(ports[0].port.portArgs, (std::vector<std::string>{"/C1"}));
  EXPECT_EQ(ports[0].adapter, "FTDI FT232R USB UART, serial number S1");
  EXPECT_TRUE(ports[0].ready) << ports[0].verdict;
  EXPECT_EQ(ports[0].verdict, "ready");
  EXPECT_EQ(ports[1].port.Name(), "COM2");
  EXPECT_EQ(ports[1].port.device, plainPath);
  EXPECT_EQ(ports[1].port.serialNumber, "");
  EXPECT_FALSE(ports[1].ready);
  EXPECT_EQ(ports[1].verdict.rfind("not usable. ", 0), 0u) << ports[1].verdict;
  EXPECT_NE(ports[1].verdict.find("minicom"), std::string::npos) << ports[1].verdict;

  NoSessions system;
  StationWindowSetup setup;
  setup.ports = ports;
  StationWindow window(system, setup);
  auto* first = window.findChild<QCheckBox*>("port0");
  auto* second = window.findChild<QCheckBox*>("port1");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->isChecked());
  EXPECT_FALSE(second->isChecked());
  EXPECT_TRUE(first->accessibleName().endsWith("FTDI FT232R USB UART, serial number S1"))
      << first->accessibleName().toStdString();
}

// Stands in for the system: each session tells one long failure text and ends with status 1.
class LongFailures : public StationSystem {
 public:
  class Child : public StationChild {
   public:
    bool Read(std::string& out) override {
      if (told_) return false;
      told_ = true;
      std::string text = "Invalid ready response from the device.";
      for (int i = 0; i < 12; ++i) {
        text += " The device went on about it at length, part " + std::to_string(i) + ".";
      }
      out += nlohmann::json{{"event", "message"}, {"caption", "Error"}, {"text", text}}.dump() +
             "\n" + R"({"event":"result","status":1,"outcome":"failed"})" + "\n";
      return true;
    }
    std::optional<int> ExitStatus() override {
      return told_ ? std::optional<int>(1) : std::nullopt;
    }
    void Interrupt() override {}
    void Terminate(int) override {}
    void Kill() override {}

   private:
    bool told_ = false;
  };
  std::unique_ptr<StationChild> Start(const std::vector<std::string>&, std::string&) override {
    return std::make_unique<Child>();
  }
  void Wait(const std::vector<StationChild*>&, int) override {}
  std::int64_t NowMs() override { return 0; }
  std::string NowText() override { return "2026-12-16T10:00:00+00:00"; }
  int Presses() override { return 0; }
  int TerminatingSignal() override { return 0; }
};

std::string Describe(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
         std::to_string(r.x()) + "+" + std::to_string(r.y());
}

// The window grows to its rows up to the screen's free area, and scrolls beyond it: all rows
// in sight where the screen has room for them, the whole free height used where it has not,
// the frame inside the free area. Long failure texts (and a port check's long reason found
// before the run) keep their rows short, whole in the tool tip and for screen readers. Run on
// the desktop and the laptop screens (see tests/gui/screens).
TEST(ScreenFit, TheStationWindowGrowsToItsRowsUpToTheFreeArea) {
  const QString reason = QStringLiteral(
      "not usable. /dev/ttyUSB0 is in use by a program whose name is long (process 4242: "
      "/opt/vendor/tools/serial-terminal --profile docking-station --log /var/log/serial.log)"
      ". Close that program, then try again.");
  for (const int count : {3, 8, 40}) {
    SCOPED_TRACE(std::to_string(count) + " ports");
    LongFailures system;
    StationWindowSetup setup;
    for (int i = 0; i < count; ++i) {
      StationWindowPort port;
      port.port = {i + 1, "/dev/ttyUSB" + std::to_string(i), "FTDI FT232R USB UART", "",
                   {"/C" + std::to_string(i + 1)}};
      port.adapter = "FTDI FT232R USB UART";
      port.verdict = "ready";
      setup.ports.push_back(port);
    }
    // The first port is found held when the run begins.
    setup.checkPort = [&](const StationPort& port) {
      return port.number == 1 ? PortVerdict{false, reason.toStdString()} : PortVerdict{true, "ready"};
    };
    StationWindow window(system, setup);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<QPushButton*>("update"), Qt::LeftButton);
    auto* last = window.findChild<QLabel*>(QStringLiteral("result%1").arg(count - 1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !window.Running() && last->text().startsWith("Failed"); }, kDeadlineMs));

    auto* scroll = window.findChild<QScrollArea*>("rows");
    const QRect area = qtui::AvailableArea(&window);
    // Settled once the rows are in sight or the free height is used.
    const auto settled = [&] {
      const bool allInSight = scroll->widget()->height() <= scroll->viewport()->height();
      return allInSight || window.frameGeometry().height() >= area.height() - 1;
    };
    EXPECT_TRUE(QTest::qWaitFor(settled, kDeadlineMs));
    const QRect frame = window.frameGeometry();
    SCOPED_TRACE("area " + Describe(area) + ", frame " + Describe(frame) + ", rows " +
                 std::to_string(scroll->widget()->height()) + " in " +
                 std::to_string(scroll->viewport()->height()));
    EXPECT_TRUE(area.contains(frame));
    if (scroll->verticalScrollBar()->isVisible()) {
      // Only where the free area is too small for them.
      EXPECT_GT(count, 3);
    }

    // Whole in the tool tip and the accessible description, cut in sight.
    auto* failed = window.findChild<QLabel*>("result1");
    EXPECT_TRUE(failed->text().endsWith(QChar(0x2026))) << failed->text().toStdString();
    EXPECT_TRUE(failed->toolTip().endsWith("part 11.")) << failed->toolTip().toStdString();
    EXPECT_EQ(failed->accessibleDescription(), failed->toolTip());
    auto* held = window.findChild<QLabel*>("result0");
    EXPECT_EQ(held->toolTip().toStdString(), "Not started: " + reason.toStdString());
    EXPECT_EQ(held->accessibleDescription(), held->toolTip());
    EXPECT_TRUE(held->text().endsWith(QChar(0x2026))) << held->text().toStdString();
    EXPECT_LE(held->sizeHint().height(), held->fontMetrics().lineSpacing() * 3 +
                                             held->fontMetrics().descent() +
                                             held->contentsMargins().top() +
                                             held->contentsMargins().bottom());
  }
}

TEST(StationConsole, FoundBesideTheProgramThenOnThePath) {
  TempDir beside, onPath, elsewhere;
  const std::string console = beside.Write("brisk-update-cli", std::string("#!/bin/sh\n"));
  const std::string other = onPath.Write("brisk-update-cli", std::string("#!/bin/sh\n"));
  onPath.Write("plain", std::string());
  chmod(console.c_str(), 0755);
  chmod(other.c_str(), 0755);
  const std::string notExecutable = elsewhere.Write("brisk-update-cli", std::string("#!/bin/sh\n"));
  chmod(notExecutable.c_str(), 0644);
  struct Case {
    std::string folder, path, found;
  } cases[] = {
      {beside.path(), onPath.path(), console},
      {elsewhere.path(), "relative:" + onPath.path(), other},
      {elsewhere.path(), "/nonexistent::" + elsewhere.path(), ""},
      {"", "bin", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindStationConsole(c.folder, c.path), c.found) << c.folder << " | " << c.path;
  }
}

}  // namespace
