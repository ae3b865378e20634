// The console program end to end: brisk-update-cli against the device simulator on a
// pseudo-terminal, each run with settings and temporary files in folders of its own.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/support_record.h"
#include "json_lines/json_lines.h"
#include "signature/sodium_sha256.h"
#include "platform/posix/posix_support_facts.h"
#include "signature/minisign.h"
#include "support/csv_fields.h"
#include "support/demo_signature.h"
#include "support/read_text.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child program whose stdout and stderr go into one pipe that the test reads.
class Child {
 public:
  Child(const std::vector<std::string>& argv,
        const std::vector<std::pair<std::string, std::string>>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    readFd_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const auto& [name, value] : env) replaced |= entry.rfind(name + "=", 0) == 0;
      if (!replaced) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    // A process group of its own: a child the test holds still (SIGSTOP) must not be sent the
    // hang-up the system gives the stopped members of an orphaned group.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&pid_, argp[0], &actions, &attr, argp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
  }

  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (readFd_ >= 0) close(readFd_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Signal(int sig) { kill(pid_, sig); }
  const std::string& output() const { return output_; }

  // Reads until `text` is in the output; false when the deadline passes or the output ends.
  bool WaitForOutput(const std::string& text, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }

  // Reads until `text` is in the output `count` times; false when the deadline passes or the
  // output ends.
  bool WaitForCount(const std::string& text, std::size_t count, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Count(text) < count) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }

  std::size_t Count(const std::string& text) const {
    std::size_t n = 0;
    for (std::size_t at = output_.find(text); at != std::string::npos;
         at = output_.find(text, at + 1)) {
      ++n;
    }
    return n;
  }

  // The first line of the output, without its line end.
  std::optional<std::string> FirstLine(Clock::duration timeout) {
    if (!WaitForOutput("\n", timeout)) return std::nullopt;
    return output_.substr(0, output_.find('\n'));
  }

  // The exit status (128 + signal number for a signal); nullopt when the deadline passed.
  std::optional<int> WaitExit(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (ReadSome(deadline)) {
    }
    while (!status_) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (Clock::now() >= deadline) {
        return std::nullopt;
      } else {
        pollfd none{};
        poll(&none, 0, 20);  // the pipe has closed; only the exit is left to notice
      }
    }
    return status_;
  }

 private:
  // False once the pipe is at its end or the deadline has passed.
  bool ReadSome(Clock::time_point deadline) {
    if (readFd_ < 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{readFd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return Clock::now() < deadline;
    char buffer[4096];
    const ssize_t n = read(readFd_, buffer, sizeof buffer);
    if (n <= 0) {
      close(readFd_);
      readFd_ = -1;
      return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int readFd_ = -1;
  std::string output_;
  std::optional<int> status_;
};

bool HasPageImage(const std::string& folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename() == "Hex.tmp") return true;
  }
  return false;
}

// This process's command line as the system shows it: the arguments separated by blanks.
std::string OwnCommandLine() {
  std::string text = ReadText("/proc/self/cmdline");
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// Every line of the output is one JSON object; nothing else is printed.
std::vector<nlohmann::json> JsonLines(const std::string& output);

class CliEndToEnd : public ::testing::Test {
 protected:
  static constexpr int kPages = 3;

  void SetUp() override {
    if (std::string(VT_CLI_PATH).empty()) GTEST_SKIP() << "brisk-update-cli is not built";
    firmware_.resize(kPages * 256);
    for (std::size_t i = 0; i < firmware_.size(); ++i) {
      firmware_[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    }
  }

  void WriteFirmware() {
    imagePath_ = firmwareDir_.Write("vt36_test.bin", firmware_);
    firmwareDir_.Write("Kadro_VT36_Psion_Base.txt", "9.99 test\nvt36_test.bin\n");
    SignWithDemoKey(firmwareDir_.folder(), "9.99 test", "vt36_test.bin");
  }

  // Starts the simulator and returns the slave side of its pseudo-terminal.
  std::string StartDevsim(std::vector<std::string> faults = {}) {
    std::vector<std::string> argv{VT_DEVSIM_PATH, "--expect",  imagePath_, "--image-out",
                                  receivedPath_,  "--timeout", "60"};
    argv.insert(argv.end(), faults.begin(), faults.end());
    devsim_ = std::make_unique<Child>(argv, Environment());
    EXPECT_TRUE(devsim_->started());
    const auto slave = devsim_->FirstLine(10s);
    EXPECT_TRUE(slave.has_value()) << devsim_->output();
    return slave.value_or("");
  }

  std::unique_ptr<Child> StartCli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VT_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto cli = std::make_unique<Child>(argv, Environment());
    EXPECT_TRUE(cli->started());
    return cli;
  }

  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"XDG_CONFIG_HOME", configDir_.path()}, {"TMPDIR", tmpDir_.path()}};
  }

  std::string SettingsText() const {
    return ReadText(configDir_.path() + "/Quorvane Systems/brisk-update.ini");
  }

  TempDir configDir_;
  TempDir tmpDir_;
  TempDir firmwareDir_;
  TempDir outDir_;
  std::string receivedPath_ = outDir_.path() + "/received.bin";
  std::string imagePath_;
  std::vector<std::uint8_t> firmware_;
  std::unique_ptr<Child> devsim_;
};

// The port comes from the port map in the settings file, as a user names a device by hand:
// it is offered on the first button, checked, and the update runs over it.
TEST_F(CliEndToEnd, UpdatesTheDeviceOnAPortFromThePortMapAndRemembersIt) {
  WriteFirmware();
  const std::string slave = StartDevsim();
  std::filesystem::create_directories(configDir_.path() + "/Quorvane Systems");
  std::ofstream(configDir_.path() + "/Quorvane Systems/brisk-update.ini")
      << "[Ports]\nCOM1=" << slave << "\n";

  // /C1: the machine may have serial ports of its own, and the console never guesses.
  auto cli = StartCli({"/C1", "--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(60s), 0) << cli->output();
  EXPECT_EQ(devsim_->WaitExit(10s), 0) << devsim_->output();

  EXPECT_NE(cli->output().find("==== Firmware Update Complete"), std::string::npos);
  EXPECT_NE(cli->output().find("Begin Update on COM1"), std::string::npos) << cli->output();
  EXPECT_EQ(outDir_.Read("received.bin"), firmware_);
  EXPECT_NE(SettingsText().find("ComPort=1"), std::string::npos) << SettingsText();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
}

struct FailureCase {
  const char* name;
  std::vector<std::string> faults;
  const char* boxText;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class CliFailedUpdate : public CliEndToEnd, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailedUpdate, ShowsTheFailureBoxAndExitsWithOne) {
  WriteFirmware();
  const std::string slave = StartDevsim(GetParam().faults);
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(60s), 1) << cli->output();
  EXPECT_NE(cli->output().find(std::string("==== Firmware Update Error")), std::string::npos);
  EXPECT_NE(cli->output().find(GetParam().boxText), std::string::npos) << cli->output();
  EXPECT_NE(cli->output().find("run again with --trace FILE"), std::string::npos);
  EXPECT_EQ(SettingsText().find("ComPort="), std::string::npos);
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliFailedUpdate,
    ::testing::Values(FailureCase{"SilentVersion", {"--silent-version"}, "No response from the "},
                      FailureCase{"PageRejectedFiveTimes",
                                  {"--reject-page", "1", "--reject-count", "5"},
                                  "Invalid ready response from the "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliEndToEnd, WithoutUsableFirmwareDoesNotStart) {
  // The folder has no description file.
  auto cli = StartCli({"--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(30s), 2) << cli->output();
  EXPECT_NE(cli->output().find("No usable firmware was found in " + firmwareDir_.folder() +
                               "; nothing to update. Name the folder that holds "
                               "Kadro_VT36_Psion_Base.txt and its firmware file with "
                               "--firmware-folder DIR."),
            std::string::npos)
      << cli->output();
}

// Firmware from --firmware-folder must be signed by a key this computer trusts and match what
// the supervisor pinned; anything else ends the run with 2 before the update starts.
TEST_F(CliEndToEnd, FirmwareThatIsNotSignedAsItMustBeIsRefusedBeforeAnyPortIsUsed) {
  const std::string image = "vt36_test.bin";
  const std::string digest = minisign::HexText(minisign::Sha256(firmware_));
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> extraArgs;
    std::string says;
  } cases[] = {
      {"unsigned", [&] { std::filesystem::remove(firmwareDir_.folder() + image + ".minisig"); },
       {}, "is not signed by a key this computer trusts: there is no signature"},
      {"image changed after it was signed",
       [&] {
         std::vector<std::uint8_t> changed = firmware_;
         changed[100] ^= 0x01;
         firmwareDir_.Write(image, changed);
       },
       {}, "does not match the image"},
      {"description's version changed",
       [&] { firmwareDir_.Write("Kadro_VT36_Psion_Base.txt", "9.98 test\n" + image + "\n"); },
       {}, "was made for \"version=9.99 test file=vt36_test.bin\""},
      {"another SHA-256 pinned", [] {}, {"--expect-sha256", std::string(64, 'a')},
       "has SHA-256 " + digest + ", not the " + std::string(64, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFirmware();
    c.arrange();
    const std::string slave = StartDevsim();
    std::vector<std::string> args{"--port", slave, "--firmware-folder", firmwareDir_.path()};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    auto cli = StartCli(args);
    ASSERT_EQ(cli->WaitExit(30s), 2) << cli->output();
    EXPECT_NE(cli->output().find(c.says), std::string::npos) << cli->output();
    EXPECT_EQ(cli->output().find("Begin Update on"), std::string::npos) << cli->output();
    EXPECT_FALSE(std::filesystem::exists(receivedPath_));
    EXPECT_FALSE(HasPageImage(tmpDir_.path()));
    devsim_.reset();
  }
  // A pin that is not a SHA-256 at all is bad usage.
  auto cli = StartCli({"--expect-sha256", "abc", "--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(30s), 2) << cli->output();
  EXPECT_NE(cli->output().find("--expect-sha256 needs the image's SHA-256 as 64 hex digits"),
            std::string::npos)
      << cli->output();
}

// The station checks the firmware once, before it touches a port or opens its report.
TEST_F(CliEndToEnd, TheStationRefusesUnsignedFirmwareBeforeAnyPortOrReport) {
  WriteFirmware();
  std::filesystem::remove(firmwareDir_.folder() + "vt36_test.bin.minisig");
  const std::string slave = StartDevsim();
  const std::string report = outDir_.path() + "/station.csv";
  auto cli = StartCli({"--station", "--port", slave, "--report", report, "--firmware-folder",
                       firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(30s), 2) << cli->output();
  EXPECT_NE(cli->output().find("is not signed by a key this computer trusts"), std::string::npos)
      << cli->output();
  EXPECT_FALSE(std::filesystem::exists(report));
  EXPECT_FALSE(std::filesystem::exists(receivedPath_));
}

// Signed firmware with the pin that matches (typed in capitals, in groups) is sent, and the
// console and its JSON lines name the image's SHA-256 and its signer.
TEST_F(CliEndToEnd, SignedFirmwareIsSentAndNamedWithItsChecksumAndSigner) {
  WriteFirmware();
  const std::string digest = minisign::HexText(minisign::Sha256(firmware_));
  std::string typed;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    typed += static_cast<char>(std::toupper(static_cast<unsigned char>(digest[i])));
    if (i % 16 == 15) typed += ' ';
  }
  const std::string slave = StartDevsim();
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path(),
                       "--expect-sha256", typed, "--json"});
  ASSERT_EQ(cli->WaitExit(60s), 0) << cli->output();
  EXPECT_EQ(outDir_.Read("received.bin"), firmware_);
  EXPECT_NE(cli->output().find("\"file\":\"vt36_test.bin\",\"sha256\":\"" + digest + "\",\"bytes\":" +
                               std::to_string(firmware_.size()) +
                               ",\"signer\":\"Quorvane Systems demo key\","
                               "\"key_id\":\"AB5E1FC91DDA90FF\","),
            std::string::npos)
      << cli->output();
  // The JSON lines keep the firmware line whole.
  EXPECT_NE(cli->output().find("\"text\":\"Firmware image: SHA-256 " + digest +
                               ", signed by Quorvane Systems demo key RWT/kNodyR9eq9"),
            std::string::npos)
      << cli->output();

  // On a terminal it is split into lines that fit 80 columns (here before a port that is not
  // there ends the run).
  auto plain = StartCli({"--port", outDir_.path() + "/no-such-port", "--firmware-folder",
                         firmwareDir_.path()});
  ASSERT_EQ(plain->WaitExit(30s), 2) << plain->output();
  const std::string lines = "\nFirmware image: vt36_test.bin\n"
                            "  SHA-256    " + digest + "\n"
                            "  signed by  Quorvane Systems demo key\n"
                            "  public key RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs\n";
  ASSERT_NE(plain->output().find(lines), std::string::npos) << plain->output();
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(CliEndToEnd, PortHeldByAnotherProgramDoesNotStart) {
  WriteFirmware();
  const std::string slave = StartDevsim();
  const int held = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  const auto status = cli->WaitExit(30s);
  close(held);
  ASSERT_EQ(status, 2) << cli->output();
  // The box, then who holds the port: this test's own process, named in full (not the 15
  // characters the kernel keeps), with its command line. (The console prints boxes without the
  // blanks that end their lines.)
  EXPECT_NE(cli->output().find("\n" + slave + " is in use by integration_tests (process " +
                               std::to_string(getpid()) + ": " + OwnCommandLine() +
                               "). Close that program, then try again."),
            std::string::npos)
      << cli->output();
  EXPECT_NE(cli->output().find("Unable to open serial port COM"), std::string::npos);
  // A session that never had the port has no timeline to tell.
  EXPECT_EQ(cli->output().find("Time: preparation"), std::string::npos) << cli->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
}

TEST_F(CliEndToEnd, CtrlCWhileWaitingCancelsAndRemovesThePageImage) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--silent-boot-request"});
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("Waiting for the boot request", 30s)) << cli->output();
  EXPECT_TRUE(HasPageImage(tmpDir_.path()));
  cli->Signal(SIGINT);
  ASSERT_EQ(cli->WaitExit(30s), 130) << cli->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
  EXPECT_EQ(SettingsText().find("ComPort="), std::string::npos);
}

// ---- Ctrl-C during the transfer, during the final pause, and the last-resort exit ----

class CliCtrlC : public CliEndToEnd {
 protected:
  // Twelve pages the simulator takes half a second each to write: the transfer lasts seconds.
  std::unique_ptr<Child> StartSlowTransfer() {
    firmware_.resize(12 * 256, 0x6B);
    WriteFirmware();
    const std::string slave = StartDevsim({"--page-write-ms", "500"});
    auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
    EXPECT_TRUE(cli->WaitForOutput("Sending firmware page  2  of  12", 60s)) << cli->output();
    return cli;
  }
};

TEST_F(CliCtrlC, OnePressDuringTheTransferWarnsAndTheTransferGoesOn) {
  auto cli = StartSlowTransfer();
  cli->Signal(SIGINT);
  ASSERT_TRUE(cli->WaitForOutput("Press Ctrl-C again within 3 seconds", 30s)) << cli->output();
  ASSERT_EQ(cli->WaitExit(90s), 0) << cli->output();
  // The image the simulator accepted; its exit status also judges its own timing, which a
  // loaded machine can upset.
  devsim_->WaitExit(10s);
  EXPECT_EQ(outDir_.Read("received.bin"), firmware_) << devsim_->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
}

TEST_F(CliCtrlC, SecondPressWithinThreeSecondsStopsTheTransfer) {
  auto cli = StartSlowTransfer();
  cli->Signal(SIGINT);
  ASSERT_TRUE(cli->WaitForOutput("Press Ctrl-C again within 3 seconds", 30s)) << cli->output();
  cli->Signal(SIGINT);
  ASSERT_EQ(cli->WaitExit(60s), 130) << cli->output();
  EXPECT_NE(cli->output().find("The firmware update was stopped by the user"), std::string::npos)
      << cli->output();
  EXPECT_EQ(cli->output().find("Sending firmware page  12  of  12"), std::string::npos);
  EXPECT_NE(devsim_->WaitExit(10s), 0) << devsim_->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
  EXPECT_EQ(SettingsText().find("ComPort="), std::string::npos);
}

TEST_F(CliCtrlC, PressDuringTheFinalPauseChangesNothing) {
  WriteFirmware();
  const std::string slave = StartDevsim();
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("firmware successfully updated", 60s)) << cli->output();
  cli->Signal(SIGINT);
  ASSERT_TRUE(cli->WaitForOutput("The firmware has been sent", 30s)) << cli->output();
  ASSERT_EQ(cli->WaitExit(60s), 0) << cli->output();
  EXPECT_NE(cli->output().find("==== Firmware Update Complete"), std::string::npos);
  devsim_->WaitExit(10s);
  EXPECT_EQ(outDir_.Read("received.bin"), firmware_) << devsim_->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
}

TEST_F(CliCtrlC, PressFiveSecondsAfterOneActedOnEndsTheProgramAtOnce) {
  WriteFirmware();
  const std::string slave = StartDevsim();
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("waking the device up", 30s)) << cli->output();
  // The press is acted on at once, but the wake-up's fixed pauses (3.4 s) run on; the program is
  // then held still, as if something had stalled it, for longer than the last resort's 5 s.
  cli->Signal(SIGINT);
  ASSERT_TRUE(cli->WaitForOutput("Cancelling the update", 30s)) << cli->output();
  cli->Signal(SIGSTOP);
  std::this_thread::sleep_for(5500ms);  // the interval under test
  cli->Signal(SIGINT);                  // delivered as the program goes on
  const auto resumed = Clock::now();
  cli->Signal(SIGCONT);
  ASSERT_EQ(cli->WaitExit(30s), 130) << cli->output();
  EXPECT_LT(Clock::now() - resumed, 3s) << "not at once";
  EXPECT_NE(cli->output().find("Stopping at once."), std::string::npos) << cli->output();
  EXPECT_EQ(cli->output().find("Waiting for the boot request"), std::string::npos)
      << "the wake-up ended before the program was held";
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
}

// A Ctrl-C during the wake-up cancels; the program does not go on to say it waits.
TEST_F(CliCtrlC, PressDuringTheWakeUpCancelsWithoutAWaitingLine) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--silent-boot-request"});
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("waking the device up", 30s)) << cli->output();
  cli->Signal(SIGINT);  // the wake-up's fixed pauses take 3.4 s
  ASSERT_EQ(cli->WaitExit(30s), 130) << cli->output();
  EXPECT_NE(cli->output().find("Cancelling the update"), std::string::npos) << cli->output();
  EXPECT_EQ(cli->output().find("Waiting for the boot request"), std::string::npos)
      << cli->output();
  EXPECT_NE(cli->output().find("Update stopped by Ctrl-C."), std::string::npos) << cli->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
}

// Before the first page no firmware has reached the device: Ctrl-C stops at once, without the
// warning about incomplete firmware.
TEST_F(CliCtrlC, PressBeforeTheFirstPageStopsAtOnce) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--silent-version"});  // 3 s to wait for the reply
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("The device asks for the firmware", 30s)) << cli->output();
  cli->Signal(SIGINT);
  ASSERT_EQ(cli->WaitExit(30s), 130) << cli->output();
  EXPECT_NE(cli->output().find("no firmware page has been sent yet"), std::string::npos)
      << cli->output();
  EXPECT_EQ(cli->output().find("incomplete firmware.\nPress Ctrl-C again"), std::string::npos)
      << cli->output();
  EXPECT_EQ(cli->output().find("Sending firmware page"), std::string::npos) << cli->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
}

// --json lines reach a pipe as they happen, not at the end: a script sees the wait begin while
// the program still waits.
TEST_F(CliEndToEnd, JsonLinesArriveAsTheyHappen) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--silent-boot-request"});
  auto cli = StartCli({"--json", "--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("{\"event\":\"phase\",\"phase\":\"waiting\"}", 30s))
      << cli->output();
  EXPECT_EQ(cli->output().find("\"event\":\"result\""), std::string::npos) << "already ended";
  cli->Signal(SIGINT);
  ASSERT_EQ(cli->WaitExit(30s), 130) << cli->output();
  // Standard error (the Ctrl-C messages) shares the pipe here: the JSON lines are the others.
  std::string json;
  std::istringstream lines(cli->output());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("{", 0) == 0) json += line + "\n";
  }
  const std::vector<nlohmann::json> events = JsonLines(json);
  const nlohmann::json cancelled = {
      {"event", "outcome"}, {"outcome", "cancelled"}, {"failure", ""}, {"status", 130}};
  EXPECT_NE(std::find(events.begin(), events.end(), cancelled), events.end()) << cli->output();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(),
            (nlohmann::json{{"event", "result"}, {"status", 130}, {"outcome", "interrupted"}}));
}

TEST_F(CliEndToEnd, AnAdapterPulledOutWhileWaitingEndsTheRun) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--silent-boot-request"});
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("Waiting for the boot request", 30s)) << cli->output();
  devsim_->Signal(SIGKILL);  // the far end of the line is gone
  ASSERT_EQ(cli->WaitExit(30s), 1) << cli->output();
  EXPECT_NE(cli->output().find(" is no longer available: the adapter was unplugged or the line "
                               "hung up. The update was cancelled; nothing was sent to the boot "
                               "loader.\n"),
            std::string::npos)
      << cli->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
}

// Pseudo-terminals of the test's own, named in the settings file's port map.
class CliPortChoice : public CliEndToEnd {
 protected:
  void SetUp() override {
    CliEndToEnd::SetUp();
    if (IsSkipped()) return;
    WriteFirmware();
  }
  void TearDown() override {
    for (pid_t holder : holders_) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    }
    for (int fd : fds_) close(fd);
  }
  // Another program, named "minicom", that holds `device` open until the test ends; returns its
  // process id, or -1 when the device could not be opened. This test's own process is the far
  // end of every pseudo-terminal (it holds their masters); a child that holds one slave only is
  // another program.
  pid_t HoldInAnotherProgram(const std::string& device) {
    const int holder = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (holder < 0) {
      ADD_FAILURE() << device << " could not be opened";
      return -1;
    }
    fds_.push_back(holder);
    const pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_NAME, "minicom");
      for (int fd : fds_) {
        if (fd != holder) close(fd);
      }
      for (;;) pause();
    }
    if (child > 0) holders_.push_back(child);
    return child;
  }
  std::string Pty() {
    int master = -1, slave = -1;
    char name[128] = {};
    EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // Programs the test starts do not inherit them (a forked child still does).
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    fds_.push_back(master);
    fds_.push_back(slave);
    return name;
  }
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(configDir_.path() + "/Quorvane Systems");
    std::ofstream(configDir_.path() + "/Quorvane Systems/brisk-update.ini") << text;
  }
  std::vector<int> fds_;
  std::vector<pid_t> holders_;
};

// A station not given its ports leaves out those the port check finds unusable, saying why
// once; named with --port such a port is tried all the same.
TEST_F(CliPortChoice, AStationLeavesOutKnownUnusablePortsUnlessNamed) {
  const std::string held = Pty();
  const std::string free = Pty();
  const pid_t child = HoldInAnotherProgram(held);
  ASSERT_GT(child, 0);
  WriteSettings("[Ports]\nCOM1=" + held + "\nCOM2=" + free + "\n");
  // Nothing answers on COM2: its session is cancelled by the wait limit.
  auto cli = StartCli({"--station", "--wait-limit", "1", "--firmware-folder",
                       firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(60s), 1) << cli->output();
  EXPECT_EQ(cli->Count("COM1 " + held + " is left out: not usable. " + held +
                       " is in use by minicom"),
            1u)
      << cli->output();
  EXPECT_EQ(cli->output().find("COM1: "), std::string::npos) << cli->output();
  EXPECT_NE(cli->output().find("COM2: cancelled"), std::string::npos) << cli->output();

  auto named = StartCli({"--station", "--port", "COM1", "--firmware-folder",
                         firmwareDir_.path()});
  ASSERT_EQ(named->WaitExit(60s), 2) << named->output();
  EXPECT_EQ(named->output().find("left out"), std::string::npos) << named->output();
  EXPECT_NE(named->output().find("COM1: not-started"), std::string::npos) << named->output();
}

struct RefusedRunCase {
  const char* name;
  std::vector<std::string> args;
  const char* said;
};

void PrintTo(const RefusedRunCase& c, std::ostream* os) {
  *os << c.name;
}

class CliRefusedRuns : public CliPortChoice,
                       public ::testing::WithParamInterface<RefusedRunCase> {};

// Nothing is sent anywhere: two ports are offered and none is chosen, or the one named is not
// offered, or the command line is not understood.
TEST_P(CliRefusedRuns, StartNothingAndExitWithTwo) {
  const std::string a = Pty();
  const std::string b = Pty();
  WriteSettings("[Ports]\nCOM1=" + a + "\nCOM3=" + b + "\n");
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--firmware-folder", firmwareDir_.path()});
  auto cli = StartCli(args);
  ASSERT_EQ(cli->WaitExit(30s), 2) << cli->output();
  EXPECT_NE(cli->output().find(GetParam().said), std::string::npos) << cli->output();
  EXPECT_EQ(cli->output().find("Begin Update on"), std::string::npos) << cli->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRefusedRuns,
    ::testing::Values(
        RefusedRunCase{"SeveralPortsNoneChosen", {}, "none was chosen; name one with --port"},
        RefusedRunCase{"SwitchNamesAPortNotOffered",
                       {"/C7"},
                       "/C7 names no serial port that is offered (COM7). These are offered:"},
        RefusedRunCase{"ShortOptionForThePort", {"-p", "/dev/ttyUSB0"}, "unknown option -p"},
        RefusedRunCase{"StrayArgument", {"COM3"}, "unexpected argument COM3"},
        RefusedRunCase{"OptionAsThePort", {"--port", "--list-ports"}, "--port needs DEVICE"},
        RefusedRunCase{"PortThatIsNotASerialPort",
                       {"--port", "/etc/passwd"},
                       "/etc/passwd is not a serial port"},
        RefusedRunCase{"TwoPortsWithoutCheck",
                       {"--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB1"},
                       "--port is given more than once"},
        RefusedRunCase{"CheckWithAnotherOption",
                       {"--check", "--json"},
                       "--check takes only --port, not --json"},
        RefusedRunCase{"SwitchAndPortTogether",
                       {"/C1", "--port", "/dev/ttyUSB0"},
                       "/C1 and --port /dev/ttyUSB0 both name the port; give one of them"},
        RefusedRunCase{"ControllingTerminal",
                       {"--port", "/dev/tty"},
                       "/dev/tty is a terminal but not a serial line"},
        RefusedRunCase{"SystemConsole",
                       {"--port", "/dev/console"},
                       "/dev/console is a terminal but not a serial line"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliPortChoice, SeveralPortsAreListedWhenNoneIsChosen) {
  const std::string a = Pty();
  const std::string b = Pty();
  WriteSettings("[Ports]\nCOM1=" + a + "\nCOM3=" + b + "\n");
  auto cli = StartCli({"--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(30s), 2) << cli->output();
  EXPECT_NE(cli->output().find("  COM1  " + a + "\n"), std::string::npos) << cli->output();
  EXPECT_NE(cli->output().find("  COM3  " + b + "\n"), std::string::npos) << cli->output();
}

TEST_F(CliPortChoice, ListPortsMarksPortsInUse) {
  const std::string free = Pty();
  const std::string held = Pty();
  const pid_t child = HoldInAnotherProgram(held);
  ASSERT_GT(child, 0);
  WriteSettings("[Ports]\nCOM2=" + free + "\nCOM4=" + held + "\n");
  auto cli = StartCli({"--list-ports"});
  ASSERT_EQ(cli->WaitExit(30s), 0) << cli->output();
  EXPECT_NE(cli->output().find("COM2  " + free + "\n"), std::string::npos) << cli->output();
  EXPECT_NE(cli->output().find("COM4  " + held + "  [in use by minicom, process " +
                               std::to_string(child) + "]\n"),
            std::string::npos)
      << cli->output();
}

// The pre-flight check: a free port is ready; a port another program holds is not, and the
// check names that program by its whole command line, beyond the 15 letters of its process name.
TEST_F(CliPortChoice, CheckSaysWhichPortsAreReadyAndNamesAHolderInFull) {
  const std::string free = Pty();
  auto ready = StartCli({"--check", "--port", free});
  ASSERT_EQ(ready->WaitExit(30s), 0) << ready->output();
  EXPECT_NE(ready->output().find(free + "\n  device: " + free + "\n"), std::string::npos)
      << ready->output();
  EXPECT_NE(ready->output().find("\n  held by: no other program\n"), std::string::npos);
  EXPECT_NE(ready->output().find("\n  verdict: ready\n"), std::string::npos) << ready->output();

  // Another program, started under a long name, holds the second port.
  const std::string held = Pty();
  TempDir bin;
  const std::string program = bin.path() + "/serial-terminal-with-a-long-name";
  ASSERT_EQ(symlink("/bin/sleep", program.c_str()), 0);
  Child holder({"/bin/sh", "-c", "exec \"$0\" 600 3<>\"$1\"", program, held}, {});
  ASSERT_TRUE(holder.started());
  const std::string comm = "/proc/" + std::to_string(holder.pid()) + "/comm";
  const auto deadline = Clock::now() + 10s;
  while (ReadText(comm) != "serial-terminal\n" && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);  // until the shell has become the program
  }
  ASSERT_EQ(ReadText(comm), "serial-terminal\n");

  auto check = StartCli({"--check", "--port", free, "--port", held});
  ASSERT_EQ(check->WaitExit(30s), 1) << check->output();
  const std::string pid = std::to_string(holder.pid());
  EXPECT_NE(check->output().find("\n  held by: serial-terminal-with-a-long-name, process " + pid + ": " +
                                 program + " 600\n"),
            std::string::npos)
      << check->output();
  EXPECT_NE(check->output().find("\n  verdict: not usable. " + held +
                                 " is in use by serial-terminal-with-a-long-name (process " + pid + ": " +
                                 program + " 600). Close that program, then try again.\n"),
            std::string::npos)
      << check->output();
  EXPECT_NE(check->output().find("\n  verdict: ready\n"), std::string::npos);  // the free one
}

// Without --port the check takes every port a plain run offers, in the order it offers them.
TEST_F(CliPortChoice, CheckWithoutAPortTakesEveryOfferedPortInOrder) {
  const std::string a = Pty();
  const std::string b = Pty();
  WriteSettings("[Ports]\nCOM3=" + b + "\nCOM1=" + a + "\n");
  auto check = StartCli({"--check"});
  ASSERT_TRUE(check->WaitExit(30s).has_value()) << check->output();
  const std::string& out = check->output();
  const std::size_t first = out.find(a + "\n  device: " + a + "\n");
  const std::size_t second = out.find(b + "\n  device: " + b + "\n");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second) << out;
  EXPECT_NE(out.find("\n  verdict: ready\n", first), std::string::npos) << out;
}

// A virtual console is a terminal too, but nothing of an update may be written to it.
TEST_F(CliPortChoice, AVirtualConsoleIsRefused) {
  if (access("/dev/tty1", F_OK) != 0) GTEST_SKIP() << "this system has no /dev/tty1";
  auto cli = StartCli({"--port", "/dev/tty1", "--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(30s), 2) << cli->output();
  EXPECT_NE(cli->output().find("/dev/tty1 is a terminal but not a serial line"),
            std::string::npos)
      << cli->output();
  EXPECT_EQ(cli->output().find("Begin Update on"), std::string::npos) << cli->output();
}

// '*' marks the port a plain run would update, and none when a plain run would refuse to
// choose; the top of the /C range is a port like any other. The JSON list carries the same
// choice and the marks, and ends with a result that says the ports were listed.
TEST_F(CliPortChoice, ListPortsStarsThePortAPlainRunWouldUse) {
  const std::string a = Pty();
  const std::string b = Pty();
  WriteSettings("[Ports]\nCOM1=" + a + "\nCOM100=" + b + "\n");

  auto plain = StartCli({"--list-ports"});
  ASSERT_EQ(plain->WaitExit(30s), 0) << plain->output();
  EXPECT_NE(plain->output().find("  COM1  " + a + "\n"), std::string::npos) << plain->output();
  EXPECT_NE(plain->output().find("  COM100  " + b + "\n"), std::string::npos) << plain->output();
  EXPECT_EQ(plain->output().find("* "), std::string::npos) << plain->output();

  auto named = StartCli({"/C100", "--list-ports"});
  ASSERT_EQ(named->WaitExit(30s), 0) << named->output();
  EXPECT_NE(named->output().find("* COM100  " + b + "\n"), std::string::npos) << named->output();
  EXPECT_NE(named->output().find("  COM1  " + a + "\n"), std::string::npos) << named->output();

  auto json = StartCli({"/C100", "--list-ports", "--json"});
  ASSERT_EQ(json->WaitExit(30s), 0) << json->output();
  const std::vector<nlohmann::json> events = JsonLines(json->output());
  ASSERT_FALSE(events.empty());
  // The system's own serial ports may be listed too; these two are the test's.
  auto portEvent = [&](int port) {
    for (const auto& e : events) {
      if (e.value("event", "") == "port" && e.value("port", 0) == port) return e;
    }
    return nlohmann::json();
  };
  EXPECT_EQ(portEvent(1).value("checked", true), false) << json->output();
  EXPECT_EQ(portEvent(1).value("mark", "?"), "") << json->output();
  EXPECT_EQ(portEvent(100).value("checked", false), true) << json->output();
  EXPECT_EQ(events.back(),
            (nlohmann::json{{"event", "result"}, {"status", 0}, {"outcome", "ports listed"}}));
}

// A port another program holds carries its mark in the JSON list too.
TEST_F(CliPortChoice, ListPortsInJsonCarriesTheMarks) {
  const std::string held = Pty();
  const pid_t child = HoldInAnotherProgram(held);
  ASSERT_GT(child, 0);
  WriteSettings("[Ports]\nCOM4=" + held + "\n");
  auto cli = StartCli({"--list-ports", "--json"});
  ASSERT_EQ(cli->WaitExit(30s), 0) << cli->output();
  const std::vector<nlohmann::json> events = JsonLines(cli->output());
  const auto held4 = std::find_if(events.begin(), events.end(),
                                  [](const auto& e) { return e.value("port", 0) == 4; });
  ASSERT_NE(held4, events.end()) << cli->output();
  EXPECT_EQ(held4->at("mark"), "[in use by minicom, process " + std::to_string(child) + "]");
}

// The port of the last update is held by another program while another port is free: a plain
// run refuses to choose, so the list stars no port.
TEST_F(CliPortChoice, ListPortsStarsNoPortWhenTheRememberedOneIsHeld) {
  const std::string free = Pty();
  const std::string held = Pty();
  ASSERT_GT(HoldInAnotherProgram(held), 0);
  WriteSettings("[Ports]\nCOM2=" + free + "\nCOM4=" + held + "\n[Settings]\nComPort=4\n");

  auto run = StartCli({"--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(run->WaitExit(30s), 2) << run->output();
  EXPECT_NE(run->output().find("COM4, the port of the last successful update, cannot be used now"),
            std::string::npos)
      << run->output();

  auto list = StartCli({"--list-ports"});
  ASSERT_EQ(list->WaitExit(30s), 0) << list->output();
  EXPECT_NE(list->output().find("  COM4  " + held + "  [in use by minicom"), std::string::npos)
      << list->output();
  EXPECT_EQ(list->output().find("* "), std::string::npos) << list->output();
}

// The wire trace holds the firmware's bytes: readable by its owner only, whether the file is
// new or one an earlier run left (which is replaced, not added to).
TEST_F(CliPortChoice, TraceFilesAreTheOwnersAloneAndReplaced) {
  const std::string port = Pty();
  WriteSettings("[Ports]\nCOM2=" + port + "\n");
  const std::string fresh = tmpDir_.path() + "/fresh.trace";
  const std::string earlier = tmpDir_.path() + "/earlier.trace";
  {
    std::ofstream(earlier) << "a line of an earlier run\n";
  }
  ASSERT_EQ(chmod(earlier.c_str(), 0644), 0);
  for (const std::string& path : {fresh, earlier}) {
    auto cli = StartCli({"--list-ports", "--trace", path});
    ASSERT_EQ(cli->WaitExit(30s), 0) << cli->output();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    const std::string text = ReadText(path);
    EXPECT_EQ(text.find("a line of an earlier run"), std::string::npos) << text;
    EXPECT_NE(text.find(" note  result: exit status 0\n"), std::string::npos) << text;
  }
}

// The console as a user who is not in the device's group: the box, then what to do.
TEST_F(CliEndToEnd, PermissionDeniedSaysWhichGroupToJoin) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the console as another user";
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "this system has no group dialout";
  WriteFirmware();
  const std::string slave = StartDevsim();
  ASSERT_EQ(chown(slave.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(slave.c_str(), 0660), 0);
  for (const TempDir* dir : {&configDir_, &tmpDir_, &firmwareDir_}) {
    ASSERT_EQ(chmod(dir->path().c_str(), 0777), 0);
  }
  chmod(imagePath_.c_str(), 0644);
  chmod((firmwareDir_.path() + "/Kadro_VT36_Psion_Base.txt").c_str(), 0644);
  std::vector<std::string> argv{"/usr/bin/setpriv",
                                "--reuid=65534",
                                "--regid=65534",
                                "--clear-groups",
                                "--",
                                VT_CLI_PATH,
                                "--port",
                                slave,
                                "--firmware-folder",
                                firmwareDir_.path()};
  Child cli(argv, Environment());
  ASSERT_TRUE(cli.started());
  ASSERT_EQ(cli.WaitExit(30s), 2) << cli.output();
  EXPECT_NE(cli.output().find("Unable to open serial port COM"), std::string::npos);
  EXPECT_NE(cli.output().find("\nPermission denied: " + slave +
                              " belongs to the group dialout. Add yourself to it (sudo usermod "
                              "-aG dialout $USER), then log out and log in again."),
            std::string::npos)
      << cli.output();
}

// Every line of the output is one JSON object; nothing else is printed.
std::vector<nlohmann::json> JsonLines(const std::string& output) {
  std::vector<nlohmann::json> events;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(event.is_object()) << "not a JSON object: " << line;
    if (event.is_object()) events.push_back(std::move(event));
  }
  return events;
}

std::vector<std::string> Field(const std::vector<nlohmann::json>& events, const char* event,
                               const char* field) {
  std::vector<std::string> values;
  for (const auto& e : events) {
    if (e.value("event", "") == event) values.push_back(e.at(field).dump());
  }
  return values;
}

// A description written by an editor in Latin-1 ("\xFC" is its "u" with two dots) names a
// firmware file whose name is not UTF-8 either: --json still prints one valid JSON object a line
// (the parser refuses ill-formed UTF-8), the bytes it cannot carry replaced, and the update runs.
TEST_F(CliEndToEnd, JsonLinesStayValidWhenTheDescriptionIsNotUtf8) {
  const std::string version = "2.00 Pr\xFC" "fung";
  const std::string image = "Pr\xFC" "fung.bin";
  const std::string replaced = "Pr\xEF\xBF\xBD" "fung";  // U+FFFD in place of the byte
  firmwareDir_.Write("Kadro_VT36_Psion_Base.txt", version + "\n" + image + "\n");

  // First without the file it names: the session does not start and says why.
  auto missing = StartCli({"--json", "--port", "/dev/null", "--firmware-folder",
                           firmwareDir_.path()});
  ASSERT_EQ(missing->WaitExit(30s), 2) << missing->output();
  const std::vector<nlohmann::json> refused = JsonLines(missing->output());
  ASSERT_FALSE(refused.empty()) << missing->output();
  EXPECT_EQ(refused.back().value("event", ""), "result") << missing->output();
  EXPECT_EQ(Field(refused, "message", "text"),
            std::vector<std::string>{"\"Unable to open the firmware hex file:     \\n     " +
                                     replaced + ".bin     \""});

  // Then with it, signed: a whole update.
  imagePath_ = firmwareDir_.Write(image, firmware_);
  SignWithDemoKey(firmwareDir_.folder(), version, image);
  const std::string slave = StartDevsim();
  auto cli = StartCli({"--json", "--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(60s), 0) << cli->output();
  EXPECT_EQ(devsim_->WaitExit(10s), 0) << devsim_->output();
  const std::vector<nlohmann::json> events = JsonLines(cli->output());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(Field(events, "firmware", "version"),
            std::vector<std::string>{"\"2.00 " + replaced + "\""});
  EXPECT_EQ(Field(events, "firmware", "file"),
            std::vector<std::string>{"\"" + replaced + ".bin\""});
  EXPECT_EQ(events.back(),
            (nlohmann::json{{"event", "result"}, {"status", 0}, {"outcome", "updated"}}));
}

// --json and --trace together on a whole update: the JSON lines tell the steps, the pages and
// the result; the trace holds every byte, from which the firmware can be read back.
TEST_F(CliEndToEnd, JsonLinesAndWireTraceOfASuccessfulUpdate) {
  WriteFirmware();
  const std::string slave = StartDevsim();
  const std::string tracePath = outDir_.path() + "/wire.trace";
  auto cli = StartCli(
      {"--json", "--trace", tracePath, "--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(60s), 0) << cli->output();
  EXPECT_EQ(devsim_->WaitExit(10s), 0) << devsim_->output();

  const std::vector<nlohmann::json> events = JsonLines(cli->output());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(Field(events, "phase", "phase"),
            (std::vector<std::string>{"\"wake-up\"", "\"waiting\"", "\"identification\"",
                                      "\"version\"", "\"ready\"", "\"end marker\""}));
  EXPECT_EQ(Field(events, "page", "page"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Field(events, "page", "pages"), (std::vector<std::string>{"3", "3", "3"}));
  EXPECT_EQ(Field(events, "message", "caption"),
            std::vector<std::string>{"\"Firmware Update Complete\""});
  EXPECT_EQ(events.back(),
            (nlohmann::json{{"event", "result"}, {"status", 0}, {"outcome", "updated"}}));

  // The trace names the port as the port map does, the device behind it beside it.
  const std::string traceText = ReadText(tracePath);
  const std::size_t portLine = traceText.find("# port: COM");
  ASSERT_NE(portLine, std::string::npos) << traceText.substr(0, 2000);
  EXPECT_NE(traceText.substr(portLine, traceText.find('\n', portLine) - portLine).find(" = " + slave),
            std::string::npos)
      << traceText.substr(0, 2000);
  EXPECT_EQ(traceText.find("\\\\.\\COM"), std::string::npos) << traceText.substr(0, 2000);
  // The trace: the pages as sent (address, data, checksum) rebuild the image.
  std::istringstream trace(traceText);
  std::string line;
  std::string phase;
  std::vector<std::uint8_t> pageBytes;
  std::vector<std::uint8_t> received;
  std::vector<std::string> phases;
  while (std::getline(trace, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    unsigned ms = 0;
    std::string tag;
    ASSERT_TRUE(fields >> ms >> tag) << line;
    if (tag == "phase") {
      std::getline(fields >> std::ws, phase);
      phases.push_back(phase);
      continue;
    }
    if (tag != "tx" && tag != "rx") continue;
    std::string hex;
    while (fields >> hex && hex.size() == 2 && hex != "|") {
      const auto byte = static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16));
      if (tag == "rx") received.push_back(byte);
      if (tag == "tx" && phase.rfind("page ", 0) == 0) pageBytes.push_back(byte);
    }
  }
  ASSERT_EQ(pageBytes.size(), 3u * 261u);
  std::vector<std::uint8_t> image;
  for (std::size_t p = 0; p < 3; ++p) {
    const auto first = pageBytes.begin() + static_cast<std::ptrdiff_t>(p * 261 + 4);
    image.insert(image.end(), first, first + 256);
  }
  EXPECT_EQ(image, firmware_);
  const std::string text(received.begin(), received.end());
  EXPECT_NE(text.find("TQ-PH36-2.00\r!!!!"), std::string::npos);
  EXPECT_EQ(phases.front(), "wake-up");
  EXPECT_EQ(phases.back(), "end marker");
  EXPECT_NE(ReadText(tracePath).find(" note  result: exit status 0\n"), std::string::npos);

  // The support record: the system, the port, the firmware down to its SHA-256.
  const std::unique_ptr<Sha256> hash = NewSodiumSha256();
  hash->Update(firmware_.data(), firmware_.size());
  const std::string record = ReadText(tracePath);
  EXPECT_NE(record.find("\n# system: Linux "), std::string::npos) << record;
  EXPECT_NE(record.find(" = " + slave + "\n# port driver: "), std::string::npos) << record;
  EXPECT_NE(record.find("\n# firmware: version 9.99 test\n# firmware image: vt36_test.bin, 768 "
                      "bytes, SHA-256 " +
                      HexDigest(hash->Finish()) +
                      "\n# firmware signature: signed by Quorvane Systems demo key, key id "
                      "AB5E1FC91DDA90FF (RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs)\n"),
            std::string::npos)
      << record;
  EXPECT_LT(record.find("# firmware image: "), record.find(" event open "));
}

// The --json lines keep to their one definition (src/json_lines), which a station reads them
// through: every line of these runs is an event of it, with each of its fields and of its
// types and nothing else, and between them the runs write every field it defines, so no field
// a station reads is one the console never writes. The runs: a transfer that breaks off at the
// ready byte (a box), the next update on that port (the advice, a page sent again, the boot
// loader's version), one that cannot start (its reason), the list of ports and the version.
TEST_F(CliEndToEnd, JsonLinesKeepToTheirDefinitionAndCoverEveryField) {
  WriteFirmware();
  const std::string link = outDir_.path() + "/device";
  std::vector<std::string> lines;
  auto run = [&](const std::vector<std::string>& args, int status) {
    auto cli = StartCli(args);
    EXPECT_EQ(cli->WaitExit(60s), status) << cli->output();
    std::istringstream in(cli->output());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  };
  std::filesystem::create_directories(configDir_.path() + "/Quorvane Systems");
  std::ofstream(configDir_.path() + "/Quorvane Systems/brisk-update.ini")
      << "[Ports]\nCOM1=" << link << "\n";
  const std::vector<std::string> update{"--json", "/C1", "--firmware-folder", firmwareDir_.path()};
  StartDevsim({"--link", link, "--silent-ready"});
  run(update, 1);
  StartDevsim({"--link", link, "--reject-page", "2"});
  run(update, 0);
  run({"--json", "--port", outDir_.path() + "/no-such-device", "--firmware-folder",
       firmwareDir_.path()},
      2);
  run({"--json", "--list-ports"}, 0);
  run({"--json", "--version"}, 0);

  std::set<std::string> written;
  std::vector<std::string> versions;
  for (const std::string& text : lines) {
    const json_lines::Json line = json_lines::Json::parse(text, nullptr, false);
    EXPECT_EQ(json_lines::Deviations(line), std::vector<std::string>()) << text;
    if (!line.is_object()) continue;
    for (const auto& [key, value] : line.items()) {
      written.insert(line.value("event", "") + "." + key);
    }
    if (line.value("event", "") == json_lines::BootLoader::kName) {
      versions.push_back(line.value("version", ""));
    }
  }
  for (const auto& [event, fields] : json_lines::AllFields()) {
    for (const std::string& field : fields) {
      EXPECT_EQ(written.count(event + "." + field), 1u) << event << "." << field << " never written";
    }
  }
  // The transfer that broke off got as far as the version too.
  EXPECT_EQ(versions, (std::vector<std::string>{"TQ-PH36-2.00", "TQ-PH36-2.00"}));
}

// A failed update in JSON: the failure box with its caption and text, then the result 1. The
// trace is asked for through the environment, as the window program is asked.
TEST_F(CliEndToEnd, JsonLinesOfAFailedUpdate) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--silent-ready"});
  const std::string tracePath = outDir_.path() + "/from-environment.trace";
  auto environment = Environment();
  environment.emplace_back("VT36_TRACE", tracePath);
  Child cli({VT_CLI_PATH, "--json", "--port", slave, "--firmware-folder", firmwareDir_.path()},
            environment);
  ASSERT_EQ(cli.WaitExit(60s), 1) << cli.output();
  const std::string trace = ReadText(tracePath);
  EXPECT_NE(trace.find(" phase ready\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" note  No ready response from the "), std::string::npos) << trace;
  EXPECT_NE(cli.output().find("The wire trace of this run is in " + tracePath), std::string::npos);

  const std::vector<nlohmann::json> events = JsonLines(cli.output());
  ASSERT_FALSE(events.empty());
  const auto box = std::find_if(events.begin(), events.end(),
                                [](const auto& e) { return e.value("event", "") == "message"; });
  ASSERT_NE(box, events.end());
  EXPECT_EQ(box->at("caption"), "Firmware Update Error");
  EXPECT_EQ(box->at("icon"), "warning");
  EXPECT_EQ(box->at("text").get<std::string>().rfind("No ready response from the ", 0), 0u);
  EXPECT_EQ(Field(events, "phase", "phase").back(), "\"ready\"");
  EXPECT_EQ(events.back(),
            (nlohmann::json{{"event", "result"}, {"status", 1}, {"outcome", "failed"}}));
}

// --wait-limit: a device that never asks for the firmware is cancelled the way Ctrl-C cancels
// the wait, and the run ends as not updated (1), "cancelled" in the JSON result.
TEST_F(CliEndToEnd, WaitLimitCancelsASilentDevice) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--silent-boot-request"});
  const auto started = Clock::now();
  auto cli = StartCli({"--json", "--wait-limit", "2", "--port", slave, "--firmware-folder",
                       firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(60s), 1) << cli->output();
  EXPECT_GE(Clock::now() - started, 2s) << "not before the limit";
  const std::vector<nlohmann::json> events = JsonLines(cli->output());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(Field(events, "phase", "phase"),
            (std::vector<std::string>{"\"wake-up\"", "\"waiting\""}));
  EXPECT_NE(cli->output().find("(--wait-limit); cancelling the update"), std::string::npos);
  EXPECT_EQ(events.back(),
            (nlohmann::json{{"event", "result"}, {"status", 1}, {"outcome", "cancelled"}}));
  // The outcome event gives the same status as the result and the exit.
  EXPECT_EQ(Field(events, "outcome", "status"), (std::vector<std::string>{"1"}));
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
  EXPECT_EQ(SettingsText().find("ComPort="), std::string::npos);
}



// The exclusive flag on the terminal, as the next opener would meet it.
std::optional<int> ExclusiveFlag(const std::string& terminal) {
  const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int exclusive = -1;
  const int rc = ioctl(fd, TIOCGEXCL, &exclusive);
  close(fd);
  return rc == 0 ? std::optional<int>(exclusive) : std::nullopt;
}

// Run folders left in the private temporary folder (none once every run has ended).
int RunFolders(const std::string& tmp) {
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp)) {
    if (entry.path().filename().string().rfind("run-", 0) == 0) ++count;
  }
  return count;
}

class CliEndsOnSignal : public CliEndToEnd, public ::testing::WithParamInterface<int> {};

// A shutdown or a closed terminal: the session is cancelled as Ctrl-C would, nothing is left
// behind, and the port opens for the next try.
TEST_P(CliEndsOnSignal, WhileWaitingCleansUpAndExitsWith128PlusTheSignal) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--silent-boot-request"});
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("Waiting for the boot request", 30s)) << cli->output();
  EXPECT_TRUE(HasPageImage(tmpDir_.path()));
  EXPECT_EQ(ExclusiveFlag(slave), std::optional<int>(1));
  cli->Signal(GetParam());
  ASSERT_EQ(cli->WaitExit(30s), 128 + GetParam()) << cli->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
  EXPECT_EQ(RunFolders(tmpDir_.path()), 0);
  EXPECT_EQ(ExclusiveFlag(slave), std::optional<int>(0));
}

TEST_P(CliEndsOnSignal, DuringTheTransferStopsItAndGivesThePortBack) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--page-write-ms", "400"});
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("The device asks for the firmware", 30s)) << cli->output();
  cli->Signal(GetParam());
  ASSERT_EQ(cli->WaitExit(30s), 128 + GetParam()) << cli->output();
  EXPECT_NE(cli->output().find("The firmware update was stopped"), std::string::npos)
      << cli->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
  EXPECT_EQ(RunFolders(tmpDir_.path()), 0);
  EXPECT_EQ(ExclusiveFlag(slave), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Signals, CliEndsOnSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

// Escape sequences in the description file would retitle and clear the terminal; a huge line
// would flood it.
TEST_F(CliEndToEnd, TextFromFilesCannotActOnTheTerminal) {
  // Line 2, the firmware file's name, is shown in the firmware line and in the warning.
  const std::string name = "fw\x1b]0;owned\x07\x1b[2J\x9b" + std::string(1 << 20, 'A');
  firmwareDir_.Write("Kadro_VT36_Psion_Base.txt", "2.05\n" + name + "\n");
  auto cli = StartCli({"--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitExit(30s).has_value()) << cli->output();
  const std::string& out = cli->output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find('\x9b'), std::string::npos);
  EXPECT_NE(out.find("fw\\x1B]0;owned\\x07\\x1B[2J\\x9BAAA"), std::string::npos) << out;
  EXPECT_NE(out.find(" more bytes]"), std::string::npos);
  EXPECT_LT(out.size(), 64u * 1024) << "the long line was not shortened";
}

// Two updates at once, each with its own device and firmware: each device gets exactly its own
// image, though the second run builds its page image while the first waits for its device.
TEST_F(CliEndToEnd, TwoRunsAtOnceEachSendTheirOwnFirmware) {
  TempDir otherFirmwareDir;
  TempDir otherOutDir;
  std::vector<std::uint8_t> other(firmware_.size() + 300);
  for (std::size_t i = 0; i < other.size(); ++i) other[i] = static_cast<std::uint8_t>(0xA5 ^ i);
  const std::string otherImage = otherFirmwareDir.Write("vt36_test.bin", other);
  otherFirmwareDir.Write("Kadro_VT36_Psion_Base.txt", "1.00 other\nvt36_test.bin\n");
  SignWithDemoKey(otherFirmwareDir.folder(), "1.00 other", "vt36_test.bin");
  WriteFirmware();

  // The first device asks for its firmware only after about six seconds of polls.
  const std::string firstSlave = StartDevsim({"--polls-before-boot", "12"});
  auto first = StartCli({"--port", firstSlave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(first->WaitForOutput("Waiting for the boot request", 30s)) << first->output();

  Child otherDevsim({VT_DEVSIM_PATH, "--expect", otherImage, "--image-out",
                     otherOutDir.path() + "/received.bin", "--timeout", "60"},
                    Environment());
  const auto otherSlave = otherDevsim.FirstLine(10s);
  ASSERT_TRUE(otherSlave) << otherDevsim.output();
  auto second = StartCli({"--port", *otherSlave, "--firmware-folder", otherFirmwareDir.path()});

  EXPECT_EQ(second->WaitExit(60s), 0) << second->output();
  EXPECT_EQ(first->WaitExit(60s), 0) << first->output();
  EXPECT_EQ(devsim_->WaitExit(10s), 0) << devsim_->output();
  EXPECT_EQ(otherDevsim.WaitExit(10s), 0) << otherDevsim.output();
  EXPECT_EQ(outDir_.Read("received.bin"), firmware_);
  std::vector<std::uint8_t> otherPadded = other;
  otherPadded.resize((other.size() + 255) / 256 * 256, 0xFF);
  EXPECT_EQ(otherOutDir.Read("received.bin"), otherPadded);
  EXPECT_EQ(RunFolders(tmpDir_.path()), 0);
}

// A busy machine: the simulator is held up again and again during the transfer, so it reads
// the address and the data of a page in one go. It must not blame the host for that.
TEST_F(CliEndToEnd, AStarvedSimulatorDoesNotFailACorrectHost) {
  firmware_.resize(24 * 256, 0x3C);
  WriteFirmware();
  const std::string slave = StartDevsim();
  auto cli = StartCli({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("The device asks for the firmware", 30s)) << cli->output();
  const pid_t devsim = devsim_->pid();
  std::atomic<bool> done{false};
  std::thread starver([&] {
    // Held for 45 ms in every 100 ms: the 20 ms pause after an address falls in a hold often.
    for (int i = 0; i < 30 && !done; ++i) {
      kill(devsim, SIGSTOP);
      std::this_thread::sleep_for(45ms);
      kill(devsim, SIGCONT);
      std::this_thread::sleep_for(55ms);
    }
  });
  const auto status = cli->WaitExit(90s);
  done = true;
  starver.join();
  kill(devsim, SIGCONT);
  EXPECT_EQ(status, 0) << cli->output();
  EXPECT_EQ(devsim_->WaitExit(20s), 0) << devsim_->output();
  EXPECT_EQ(outDir_.Read("received.bin"), firmware_);
}

// ---- Station mode: several simulated stations at once ----

class CliStation : public CliEndToEnd {
 protected:
  // One simulator per entry of `faults`, as COM1, COM2, ... of the port map; each writes the
  // image it accepted to receivedN.bin.
  void StartStations(const std::vector<std::vector<std::string>>& faults) {
    std::string ports = "[Ports]\n";
    for (std::size_t i = 0; i < faults.size(); ++i) {
      std::vector<std::string> argv{VT_DEVSIM_PATH, "--expect", imagePath_, "--image-out",
                                    outDir_.path() + "/received" + std::to_string(i + 1) + ".bin",
                                    "--timeout", "90"};
      argv.insert(argv.end(), faults[i].begin(), faults[i].end());
      sims_.push_back(std::make_unique<Child>(argv, Environment()));
      const auto slave = sims_.back()->FirstLine(10s);
      ASSERT_TRUE(slave.has_value()) << sims_.back()->output();
      ports += "COM" + std::to_string(i + 1) + "=" + *slave + "\n";
    }
    std::filesystem::create_directories(configDir_.path() + "/Quorvane Systems");
    std::ofstream(configDir_.path() + "/Quorvane Systems/brisk-update.ini") << ports;
  }

  // A station with a session of each kind under way in `cli`: COM1 waits for a device that
  // sends no boot request, COM2 sends `pages` pages to a device that writes each for 400 ms.
  void StartWaitingAndSending(int pages, std::unique_ptr<Child>& cli) {
    firmware_.resize(static_cast<std::size_t>(pages) * 256, 0x5A);
    WriteFirmware();
    ASSERT_NO_FATAL_FAILURE(
        StartStations({{"--silent-boot-request"}, {"--page-write-ms", "400"}}));
    cli = StartCli({"--station", "--port", "COM1", "--port", "COM2", "--firmware-folder",
                    firmwareDir_.path()});
    ASSERT_TRUE(cli->WaitForOutput("COM2: sending " + std::to_string(pages) + " pages", 60s))
        << cli->output();
    ASSERT_TRUE(cli->WaitForOutput("COM1: waiting", 30s)) << cli->output();
  }

  std::vector<std::unique_ptr<Child>> sims_;
};

// Waits until `condition` holds; false when the deadline passes first.
template <typename Condition>
bool WaitUntil(Condition condition, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    pollfd none{};
    poll(&none, 0, 20);
  }
  return true;
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(stat));
  }
  return children;
}

// Whether a page image is in `folder` now; files may come and go while it is looked at.
bool PageImageNow(const std::string& folder) {
  try {
    return HasPageImage(folder);
  } catch (const std::filesystem::filesystem_error&) {
    return false;
  }
}

// A session that dies without cleaning up after itself (killed here from outside, as the
// station kills a stuck one) leaves its page image in its run folder: the station removes it.
TEST_F(CliStation, ASessionKilledInItsTransferLeavesNoPageImageBehind) {
  firmware_.resize(12 * 256, 0x5A);
  WriteFirmware();
  ASSERT_NO_FATAL_FAILURE(StartStations({{"--page-write-ms", "400"}}));
  auto cli = StartCli({"--station", "--port", "COM1", "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("COM1: sending 12 pages", 60s)) << cli->output();
  ASSERT_TRUE(WaitUntil([&] { return PageImageNow(tmpDir_.path()); }, 30s));
  const std::vector<pid_t> sessions = ChildrenOf(cli->pid());
  ASSERT_EQ(sessions.size(), 1u);
  kill(sessions[0], SIGKILL);
  ASSERT_EQ(cli->WaitExit(60s), 1) << cli->output();
  EXPECT_NE(cli->output().find("COM1: failed"), std::string::npos) << cli->output();
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));
  EXPECT_EQ(RunFolders(tmpDir_.path()), 0);
}

// Whether `pid` is a process that still runs (a zombie has ended: it holds nothing).
bool Running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The processes that have `device` open.
std::vector<pid_t> Holders(const std::string& device) {
  std::vector<pid_t> holders;
  std::error_code ec;
  const auto target = std::filesystem::canonical(device, ec);
  if (ec) return holders;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdEc;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdEc)) {
      std::error_code linkEc;
      if (std::filesystem::read_symlink(fd.path(), linkEc) == target) {
        holders.push_back(std::stoi(name));
        break;
      }
    }
  }
  return holders;
}

// A station killed outright (SIGKILL: it cannot pass anything on) takes its sessions with it:
// neither the waiting one nor the transferring one lives on holding its port. Its next start
// removes what a dead run left in its run folder.
TEST_F(CliStation, SessionsEndWithAKilledStationAndItsNextStartCleansUp) {
  std::unique_ptr<Child> cli;
  ASSERT_NO_FATAL_FAILURE(StartWaitingAndSending(40, cli));
  const std::vector<pid_t> sessions = ChildrenOf(cli->pid());
  ASSERT_EQ(sessions.size(), 2u);
  const std::string slaves[] = {*sims_[0]->FirstLine(1s), *sims_[1]->FirstLine(1s)};
  cli->Signal(SIGKILL);
  ASSERT_EQ(cli->WaitExit(30s), 128 + SIGKILL);
  for (const pid_t session : sessions) {
    EXPECT_TRUE(WaitUntil([&] { return !Running(session); }, 30s)) << "session " << session;
  }
  for (const std::string& slave : slaves) {
    const std::vector<pid_t> holders = Holders(slave);
    for (const pid_t holder : holders) {
      EXPECT_TRUE(holder == sims_[0]->pid() || holder == sims_[1]->pid())
          << slave << " is held by " << holder;
    }
  }

  // What a session killed before it could clean up leaves: a run folder with its page image
  // and no owner. The next station removes it, even one whose port never opens.
  const std::string dead = tmpDir_.path() + "/vt36-update-" + std::to_string(geteuid()) +
                           "/run-dead01";
  std::filesystem::create_directories(dead);
  std::ofstream(dead + "/Hex.tmp") << "left behind";
  auto next = StartCli({"--station", "--port", outDir_.path() + "/nothing-here",
                        "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(next->WaitExit(60s).has_value()) << next->output();
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_EQ(RunFolders(tmpDir_.path()), 0);
}

// "COMn" given with --port is the port map's COMn, as --list-ports and --station have it: for
// --check and for a plain run alike.
TEST_F(CliStation, ComNamesAreReadThroughThePortMap) {
  WriteFirmware();
  ASSERT_NO_FATAL_FAILURE(StartStations({{"--silent-boot-request"}}));
  const std::string slave = *sims_[0]->FirstLine(1s);
  auto check = StartCli({"--check", "--port", "com1"});
  EXPECT_EQ(check->WaitExit(30s), 0) << check->output();
  EXPECT_EQ(check->output().rfind("com1 = " + slave + "\n", 0), 0u) << check->output();
  EXPECT_NE(check->output().find("\n  verdict: ready\n"), std::string::npos) << check->output();

  auto missing = StartCli({"--check", "--port", "COM9"});
  EXPECT_EQ(missing->WaitExit(30s), 1) << missing->output();
  EXPECT_NE(missing->output().find("verdict: not usable. COM9 is not offered (see --list-ports)."),
            std::string::npos)
      << missing->output();

  auto list = StartCli({"--list-ports", "--port", "COM1"});
  EXPECT_EQ(list->WaitExit(30s), 0) << list->output();
  EXPECT_EQ(list->output().find("does not exist"), std::string::npos) << list->output();
  EXPECT_NE(list->output().find(slave), std::string::npos) << list->output();
}

// A device whose transfer stopped halfway does not ask for the firmware again until its
// application is restarted: the next update on that port says what to do, in a plain run and
// in a station; an update that goes through ends the advice.
TEST_F(CliStation, TheNextUpdateAfterATransferStoppedHalfwaySaysWhatToDo) {
  firmware_.resize(12 * 256, 0x5A);
  WriteFirmware();
  ASSERT_NO_FATAL_FAILURE(StartStations({{"--page-write-ms", "400"}}));
  const std::string advice =
      "The last update on COM1 stopped during the transfer: take the handheld out of its "
      "docking station, restart its application in Data Transfer mode, dock it again.";
  auto first = StartCli({"--port", "COM1", "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(first->WaitForOutput("sending it.", 60s)) << first->output();
  EXPECT_EQ(first->output().find(advice), std::string::npos) << first->output();
  first->Signal(SIGKILL);
  first->WaitExit(30s);

  // The same docking station, its device now silent.
  const std::string old = *sims_[0]->FirstLine(1s);
  sims_[0] = std::make_unique<Child>(
      std::vector<std::string>{VT_DEVSIM_PATH, "--expect", imagePath_, "--image-out",
                               outDir_.path() + "/received1.bin", "--timeout", "90",
                               "--silent-boot-request"},
      Environment());
  const auto slave = sims_[0]->FirstLine(10s);
  ASSERT_TRUE(slave.has_value());
  std::string settings = SettingsText();
  settings.replace(settings.find(old), old.size(), *slave);
  std::ofstream(configDir_.path() + "/Quorvane Systems/brisk-update.ini") << settings;

  auto station = StartCli({"--station", "--port", "COM1", "--wait-limit", "1",
                           "--firmware-folder", firmwareDir_.path()});
  station->WaitExit(60s);
  EXPECT_NE(station->output().find("COM1: " + advice), std::string::npos) << station->output();
  auto plain = StartCli({"--port", "COM1", "--wait-limit", "1", "--firmware-folder",
                         firmwareDir_.path()});
  plain->WaitExit(60s);
  EXPECT_NE(plain->output().find(advice), std::string::npos) << plain->output();

  // Once an update has gone through, the port's next update says nothing of it.
  sims_[0] = std::make_unique<Child>(
      std::vector<std::string>{VT_DEVSIM_PATH, "--expect", imagePath_, "--image-out",
                               outDir_.path() + "/received1.bin", "--timeout", "90"},
      Environment());
  const auto fresh = sims_[0]->FirstLine(10s);
  ASSERT_TRUE(fresh.has_value());
  settings = SettingsText();
  settings.replace(settings.find(*slave), slave->size(), *fresh);
  std::ofstream(configDir_.path() + "/Quorvane Systems/brisk-update.ini") << settings;
  auto good = StartCli({"--port", "COM1", "--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(good->WaitExit(90s), 0) << good->output();
  auto after = StartCli({"--port", "COM1", "--wait-limit", "1", "--firmware-folder",
                         firmwareDir_.path()});
  after->WaitExit(60s);
  EXPECT_EQ(after->output().find(advice), std::string::npos) << after->output();
}

// Whether `text` names a port "COMn".
bool NamesAComPort(const std::string& text) {
  for (std::size_t at = text.find("COM"); at != std::string::npos; at = text.find("COM", at + 1)) {
    if (at + 3 < text.size() && text[at + 3] >= '0' && text[at + 3] <= '9') return true;
  }
  return false;
}

// A device named with --port that the port map has no number for gets one for the run only:
// the station's messages name it by its device, as its table does, not by that number; and the
// mark of a transfer that stopped halfway stays with the device, not with the number, which
// the next run may give another device.
TEST_F(CliStation, APortWithoutANumberIsNamedByItsDeviceAndKeepsItsMark) {
  firmware_.resize(12 * 256, 0x5A);
  WriteFirmware();
  const std::string first = outDir_.path() + "/first-station";
  const std::string second = outDir_.path() + "/second-station";
  auto simulate = [&](const std::string& link, std::vector<std::string> faults) {
    std::vector<std::string> argv{VT_DEVSIM_PATH, "--expect", imagePath_, "--image-out",
                                  outDir_.path() + "/received.bin", "--timeout", "90", "--link",
                                  link};
    argv.insert(argv.end(), faults.begin(), faults.end());
    auto sim = std::make_unique<Child>(argv, Environment());
    EXPECT_TRUE(sim->FirstLine(10s).has_value()) << sim->output();
    return sim;
  };
  // What a station says: its JSON lines, its notes and its report.
  auto station = [&](const std::string& port, const std::string& report) {
    auto cli = StartCli({"--station", "--json", "--port", port, "--wait-limit", "1", "--report",
                         report, "--firmware-folder", firmwareDir_.path()});
    cli->WaitExit(60s);
    const nlohmann::json row = nlohmann::json::parse(ReadText(report));
    EXPECT_EQ(row["port"], port);
    return std::make_pair(cli->output() + row["message"].get<std::string>(), cli->output());
  };

  // Held by another program: the station's row says it cannot open the device, by its name.
  auto held = simulate(first, {"--silent-boot-request"});
  const int fd = open(first.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto [heldSaid, heldOutput] = station(first, outDir_.path() + "/held.jsonl");
  close(fd);
  EXPECT_NE(heldSaid.find("Unable to open serial port " + first), std::string::npos) << heldOutput;
  EXPECT_FALSE(NamesAComPort(heldSaid)) << heldSaid;
  held.reset();

  // The first docking station's transfer ends halfway.
  auto sim = simulate(first, {"--page-write-ms", "400"});
  auto killed = StartCli({"--port", first, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(killed->WaitForOutput("sending it.", 60s)) << killed->output();
  killed->Signal(SIGKILL);
  killed->WaitExit(30s);
  sim.reset();

  // Another device named alike gets the number the first had for its run: it has no halfway
  // transfer behind it.
  sim = simulate(second, {"--silent-boot-request"});
  const auto [otherSaid, otherOutput] = station(second, outDir_.path() + "/other.jsonl");
  EXPECT_EQ(otherSaid.find("stopped during the transfer"), std::string::npos) << otherOutput;
  sim.reset();

  // The first one, its device now silent, is told of: by its device's name.
  sim = simulate(first, {"--silent-boot-request"});
  const auto [firstSaid, firstOutput] = station(first, outDir_.path() + "/first.jsonl");
  EXPECT_NE(firstSaid.find("The last update on " + first +
                           " stopped during the transfer: take the handheld out of its docking "
                           "station"),
            std::string::npos)
      << firstOutput;
  EXPECT_FALSE(NamesAComPort(firstSaid)) << firstSaid;
  EXPECT_NE(SettingsText().find("[LastTransfer]"), std::string::npos) << SettingsText();
}

// What an ordinary user (here: nobody) meets: the suite runs as root, who sees every program.
class CliAsUser : public CliStation {
 protected:
  void SetUp() override {
    CliStation::SetUp();
    if (IsSkipped()) return;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the console as another user";
    for (const TempDir* dir : {&configDir_, &tmpDir_, &firmwareDir_, &outDir_}) {
      ASSERT_EQ(chmod(dir->path().c_str(), 0777), 0);
    }
  }
  std::unique_ptr<Child> StartCliAsUser(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                  "--clear-groups", "--", VT_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto cli = std::make_unique<Child>(argv, Environment());
    EXPECT_TRUE(cli->started());
    return cli;
  }
  // A program of root's that holds `device` open.
  std::unique_ptr<Child> HoldAsRoot(const std::string& device) {
    auto holder = std::make_unique<Child>(
        std::vector<std::string>{"/bin/sh", "-c", "exec sleep 300 <>\"$0\"", device},
        Environment());
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::vector<pid_t> holders = Holders(device);
          return std::find(holders.begin(), holders.end(), holder->pid()) != holders.end();
        },
        10s));
    return holder;
  }
};

// Another user's program that holds the port cannot be seen by an ordinary user: the check
// says so, and does not call the port plainly ready.
TEST_F(CliAsUser, CheckSaysWhenAnotherUsersHolderCannotBeSeen) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--silent-boot-request"});
  ASSERT_EQ(chmod(slave.c_str(), 0666), 0);
  auto holder = HoldAsRoot(slave);

  auto asRoot = StartCli({"--check", "--port", slave});
  asRoot->WaitExit(30s);
  EXPECT_NE(asRoot->output().find("held by: sleep, process " + std::to_string(holder->pid())),
            std::string::npos)
      << asRoot->output();

  auto asUser = StartCliAsUser({"--check", "--port", slave});
  asUser->WaitExit(30s);
  const std::string out = asUser->output();
  EXPECT_NE(out.find("\n  held by: cannot tell: other users' programs are not visible to you\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("the port may be in use by another user's program"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("\n  verdict: ready\n"), std::string::npos) << out;
}

// A lock file of another user's live program counts as held, for the check and for the
// update, though this user may not signal that program.
TEST_F(CliAsUser, AnotherUsersLockFileCountsAsAlive) {
  WriteFirmware();
  const std::string slave = StartDevsim({"--silent-boot-request"});
  ASSERT_EQ(chmod(slave.c_str(), 0666), 0);
  Child owner({"/bin/sleep", "300"}, Environment());
  ASSERT_TRUE(owner.started());
  std::string name = slave.substr(5);  // "pts/3": the lock is LCK..pts_3
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string lock = "/run/lock/LCK.." + name;
  struct Removed {
    std::string path;
    ~Removed() { unlink(path.c_str()); }
  } removed{lock};
  {
    std::ofstream out(lock);
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(owner.pid()));
    out << text;
  }
  ASSERT_EQ(chmod(lock.c_str(), 0644), 0);

  auto check = StartCliAsUser({"--check", "--port", slave});
  check->WaitExit(30s);
  EXPECT_NE(check->output().find("held by: sleep, process " + std::to_string(owner.pid())),
            std::string::npos)
      << check->output();
  auto update = StartCliAsUser({"--port", slave, "--firmware-folder", firmwareDir_.path()});
  EXPECT_EQ(update->WaitExit(30s), 2) << update->output();
  EXPECT_NE(update->output().find("in use by sleep (process " + std::to_string(owner.pid())),
            std::string::npos)
      << update->output();
  EXPECT_TRUE(std::filesystem::exists(lock));
}

// --watch: a device plugged in is updated once, and again once it was unplugged and plugged in
// again; one that stays plugged in gets no second session. Each session is a line of its own
// and a row of the report, with the firmware's SHA-256.
TEST_F(CliStation, WatchUpdatesEachDevicePluggedInOncePerPlugging) {
  WriteFirmware();
  // COM1: a line that will stay plugged in and never ask for the firmware (the wait limit
  // cancels its session). COM2: where each simulator puts its terminal while it runs. Neither
  // is there when the watch begins.
  const std::string link1 = outDir_.path() + "/station1";
  const std::string link = outDir_.path() + "/station2";
  std::filesystem::create_directories(configDir_.path() + "/Quorvane Systems");
  std::ofstream(configDir_.path() + "/Quorvane Systems/brisk-update.ini")
      << "[Ports]\nCOM1=" << link1 << "\nCOM2=" << link << "\n";
  const std::string report = outDir_.path() + "/watch.csv";
  auto cli = StartCli({"--watch", "--wait-limit", "2", "--report", report, "--firmware-folder",
                       firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("Watching for serial adapters", 30s)) << cli->output();

  int master = -1;
  int slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  struct Held {
    int fd;
    ~Held() { close(fd); }
  } held{master};
  std::filesystem::create_symlink(name, link1);
  const std::string staysDone = "COM1  " + link1 + ": cancelled after ";
  ASSERT_TRUE(cli->WaitForOutput(staysDone, 90s)) << cli->output();

  const std::string updated = "COM2  " + link + ": updated after ";
  for (std::size_t plugging = 1; plugging <= 2; ++plugging) {
    const std::string received = outDir_.path() + "/received" + std::to_string(plugging) + ".bin";
    sims_.push_back(std::make_unique<Child>(
        std::vector<std::string>{VT_DEVSIM_PATH, "--expect", imagePath_, "--image-out", received,
                                 "--timeout", "90", "--link", link},
        Environment()));
    ASSERT_TRUE(sims_.back()->FirstLine(10s).has_value()) << sims_.back()->output();
    ASSERT_TRUE(cli->WaitForCount(updated, plugging, 90s)) << cli->output();
    EXPECT_EQ(sims_.back()->WaitExit(20s), 0) << sims_.back()->output();
    EXPECT_EQ(outDir_.Read("received" + std::to_string(plugging) + ".bin"), firmware_);
    // The simulator has gone with its terminal: unplugged.
    ASSERT_TRUE(cli->WaitForCount("COM2 " + link + ": unplugged.", plugging, 30s))
        << cli->output();
  }
  cli->Signal(SIGINT);
  ASSERT_EQ(cli->WaitExit(30s), 1) << cli->output();
  EXPECT_EQ(cli->Count(staysDone), 1u) << cli->output();
  EXPECT_NE(cli->output().find("2 updated, 1 cancelled."), std::string::npos) << cli->output();

  std::unique_ptr<Sha256> sha = NewSodiumSha256();
  sha->Update(firmware_.data(), firmware_.size());
  std::string hash;
  for (const std::uint8_t byte : sha->Finish()) {
    hash += "0123456789abcdef"[byte >> 4];
    hash += "0123456789abcdef"[byte & 0xF];
  }
  std::istringstream lines(ReadText(report));
  std::string header;
  std::getline(lines, header);
  std::vector<std::string> outcomes;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> fields = CsvFields(line);
    ASSERT_EQ(fields.size(), 18u) << line;
    outcomes.push_back(fields[0] + " " + fields[12]);
    EXPECT_EQ(fields[5], hash) << line;
    EXPECT_EQ(fields[17], "Quorvane Systems demo key") << line;
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"COM1 cancelled", "COM2 updated",
                                                "COM2 updated"}));
}

// Four stations: two that take the firmware, one silent after its wake-up that --wait-limit
// cancels, one that answers "@" five times on a page.
TEST_F(CliStation, UpdatesFourPortsAtOnceAndReportsEach) {
  WriteFirmware();
  ASSERT_NO_FATAL_FAILURE(StartStations(
      {{}, {}, {"--silent-boot-request"}, {"--reject-page", "2", "--reject-count", "5"}}));
  auto& sims = sims_;
  const std::string report = outDir_.path() + "/station.csv";

  auto cli = StartCli({"--station", "--port", "COM1", "--port", "com2", "--port", "COM3",
                       "--port", "COM4", "--wait-limit", "3", "--report", report,
                       "--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(120s), 1) << cli->output();
  EXPECT_EQ(sims[0]->WaitExit(20s), 0) << sims[0]->output();
  EXPECT_EQ(sims[1]->WaitExit(20s), 0) << sims[1]->output();
  EXPECT_EQ(outDir_.Read("received1.bin"), firmware_);
  EXPECT_EQ(outDir_.Read("received2.bin"), firmware_);
  EXPECT_NE(cli->output().find("2 updated, 1 failed, 1 cancelled."), std::string::npos)
      << cli->output();

  std::istringstream lines(ReadText(report));
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header,
            "port,device,adapter,firmware_file,firmware_version,firmware_sha256,"
            "bootloader_version,started,ended,seconds,pages,pages_resent,outcome,exit_status,"
            "message,image_pages,trace,signer\r");
  std::map<std::string, std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> fields = CsvFields(line);
    ASSERT_EQ(fields.size(), 18u) << line;
    rows[fields[0]] = fields;
  }
  ASSERT_EQ(rows.size(), 4u) << ReadText(report);
  const std::pair<const char*, const char*> expected[] = {
      {"COM1", "updated"}, {"COM2", "updated"}, {"COM3", "cancelled"}, {"COM4", "failed"}};
  for (const auto& [port, outcome] : expected) {
    const std::vector<std::string>& row = rows[port];
    ASSERT_EQ(row.size(), 18u) << port;
    EXPECT_EQ(row[12], outcome) << port;
    EXPECT_EQ(row[3], "vt36_test.bin");
    EXPECT_EQ(row[4], "9.99 test");
    EXPECT_EQ(row[5], minisign::HexText(minisign::Sha256(firmware_)));
    EXPECT_EQ(row[17], "Quorvane Systems demo key");
    // ISO 8601 with the zone: 2026-12-16T11:24:07+01:00
    EXPECT_EQ(row[7].size(), 25u) << row[7];
    EXPECT_EQ(row[7][10], 'T');
    EXPECT_EQ(row[7][22], ':');
  }
  EXPECT_EQ(rows["COM1"][10], std::to_string(kPages));
  EXPECT_EQ(rows["COM1"][15], std::to_string(kPages));
  // COM4 failed on its last page (the simulator counts from 0): two accepted of three.
  EXPECT_EQ(rows["COM4"][10], "2");
  EXPECT_EQ(rows["COM4"][15], std::to_string(kPages));
  EXPECT_EQ(rows["COM1"][13], "0");
  EXPECT_EQ(rows["COM1"][6], "TQ-PH36-2.00");
  EXPECT_EQ(rows["COM3"][13], "1");
  EXPECT_EQ(rows["COM4"][13], "1");
  EXPECT_GE(std::stoi(rows["COM4"][11]), 1);
  EXPECT_EQ(rows["COM4"][14].rfind("Invalid ready response from the ", 0), 0u) << rows["COM4"][14];
  EXPECT_EQ(RunFolders(tmpDir_.path()), 0);
  EXPECT_FALSE(HasPageImage(tmpDir_.path()));

  // A second run appends to the same report; a file with another header is refused before
  // any port is touched.
  const std::string other = outDir_.Write("other.csv", "a,b\n");
  auto refused = StartCli({"--station", "--port", "COM1", "--report", other,
                           "--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(refused->WaitExit(30s), 2) << refused->output();
  EXPECT_NE(refused->output().find("has another header"), std::string::npos) << refused->output();
  EXPECT_EQ(ReadText(other), "a,b\n");
}

std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  return minisign::HexText(minisign::Sha256(data));
}

// A port that never started carries its session's own reason into the table, the JSON result
// and the report.
TEST_F(CliStation, APortThatNeverStartedSaysWhy) {
  WriteFirmware();
  const std::string report = outDir_.path() + "/r.jsonl";
  auto cli = StartCli({"--station", "--json", "--port", "/dev/ttyNOPE", "--report", report,
                       "--firmware-folder", firmwareDir_.path()});
  ASSERT_EQ(cli->WaitExit(60s), 2) << cli->output();
  const std::string reason = "/dev/ttyNOPE does not exist";
  std::string message;
  for (const nlohmann::json& e : JsonLines(cli->output())) {
    if (e["event"] == "result" && e.value("port", "") == "/dev/ttyNOPE") {
      message = e.value("message", "");
    }
  }
  EXPECT_EQ(message.rfind(reason, 0), 0u) << cli->output();
  const nlohmann::json row = nlohmann::json::parse(ReadText(report));
  EXPECT_EQ(row["outcome"], "not-started");
  EXPECT_EQ(row["message"].get<std::string>().rfind(reason, 0), 0u) << row.dump();
}

// --trace-dir: each session writes a trace of its own, named by port and time, for its owner
// alone, and its report row names it. VT36_TRACE is not passed on: no session writes it.
TEST_F(CliStation, EachSessionWritesItsOwnTraceIntoTheTraceFolder) {
  WriteFirmware();
  ASSERT_NO_FATAL_FAILURE(StartStations({{}, {}}));
  const std::string traces = outDir_.path() + "/traces";
  const std::string report = outDir_.path() + "/r.csv";
  const std::string single = outDir_.path() + "/single.trace";
  std::vector<std::string> argv{VT_CLI_PATH, "--station", "--port", "COM1", "--port", "COM2",
                                "--trace-dir", traces, "--report", report,
                                "--firmware-folder", firmwareDir_.path()};
  std::vector<std::pair<std::string, std::string>> env = Environment();
  env.emplace_back("VT36_TRACE", single);
  Child cli(argv, env);
  ASSERT_EQ(cli.WaitExit(120s), 0) << cli.output();
  EXPECT_NE(cli.output().find("VT36_TRACE is not passed on"), std::string::npos) << cli.output();
  EXPECT_FALSE(std::filesystem::exists(single));
  std::istringstream lines(ReadText(report));
  std::string line;
  std::getline(lines, line);
  std::set<std::string> named;
  while (std::getline(lines, line)) {
    line.pop_back();
    const std::vector<std::string> fields = CsvFields(line);
    ASSERT_EQ(fields.size(), 18u) << line;
    const std::string& trace = fields[16];
    EXPECT_EQ(trace.rfind(traces + "/" + fields[0] + "-", 0), 0u) << trace;
    struct stat st {};
    ASSERT_EQ(stat(trace.c_str(), &st), 0) << trace;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << trace;
    // The trace of this session: its own port, the firmware it sent.
    const std::string text = ReadText(trace);
    EXPECT_NE(text.find("SHA-256 " + Sha256Hex(firmware_)), std::string::npos) << text;
    EXPECT_NE(text.find("result: exit status 0"), std::string::npos) << text;
    named.insert(trace);
  }
  EXPECT_EQ(named.size(), 2u);
}

// --watch follows a firmware folder changed while it runs: the next device gets the new image,
// and its row gives the new version, file and SHA-256; the station says the folder changed.
TEST_F(CliStation, AWatchFollowsTheFirmwareFolderAndItsRowsSayWhatWasSent) {
  WriteFirmware();
  const std::string link = outDir_.path() + "/station1";
  std::filesystem::create_directories(configDir_.path() + "/Quorvane Systems");
  std::ofstream(configDir_.path() + "/Quorvane Systems/brisk-update.ini")
      << "[Ports]\nCOM1=" << link << "\n";
  const std::string report = outDir_.path() + "/watch.csv";
  auto cli = StartCli({"--watch", "--report", report, "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("Watching for serial adapters", 30s)) << cli->output();
  const std::vector<std::uint8_t> first = firmware_;
  std::vector<std::string> hashes;
  for (int plugging = 1; plugging <= 2; ++plugging) {
    if (plugging == 2) {
      // The folder's files replaced while the watch runs.
      firmware_.assign(2 * 256, 0xA5);
      imagePath_ = firmwareDir_.Write("vt36_new.bin", firmware_);
      firmwareDir_.Write("Kadro_VT36_Psion_Base.txt", "10.01 new\nvt36_new.bin\n");
      SignWithDemoKey(firmwareDir_.folder(), "10.01 new", "vt36_new.bin");
    }
    hashes.push_back(Sha256Hex(firmware_));
    const std::string received = outDir_.path() + "/received" + std::to_string(plugging) + ".bin";
    sims_.push_back(std::make_unique<Child>(
        std::vector<std::string>{VT_DEVSIM_PATH, "--expect", imagePath_, "--image-out", received,
                                 "--timeout", "90", "--link", link},
        Environment()));
    ASSERT_TRUE(sims_.back()->FirstLine(10s).has_value()) << sims_.back()->output();
    ASSERT_TRUE(cli->WaitForCount(": updated after ", static_cast<std::size_t>(plugging), 90s))
        << cli->output();
    EXPECT_EQ(sims_.back()->WaitExit(20s), 0) << sims_.back()->output();
    EXPECT_EQ(outDir_.Read("received" + std::to_string(plugging) + ".bin"), firmware_);
    ASSERT_TRUE(cli->WaitForCount(": unplugged.", static_cast<std::size_t>(plugging), 30s))
        << cli->output();
  }
  cli->Signal(SIGINT);
  ASSERT_EQ(cli->WaitExit(30s), 0) << cli->output();
  EXPECT_NE(cli->output().find("COM1: the firmware folder has changed since the station began; "
                               "this session sends version 10.01 new (vt36_new.bin, SHA-256 " +
                               hashes[1] + ")."),
            std::string::npos)
      << cli->output();
  std::istringstream lines(ReadText(report));
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> sent;
  while (std::getline(lines, line)) {
    line.pop_back();
    const std::vector<std::string> f = CsvFields(line);
    ASSERT_EQ(f.size(), 18u) << line;
    sent.push_back(f[3] + " " + f[4] + " " + f[5] + " " + f[10] + "/" + f[15]);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"vt36_test.bin 9.99 test " + hashes[0] + " 3/3",
                                            "vt36_new.bin 10.01 new " + hashes[1] + " 2/2"}));
}

// SIGTERM to the station's process group, as a terminal's end gives it: the session waiting
// is cancelled and the station exits as a single run would, 143.
TEST_F(CliStation, SigtermToTheProcessGroupEndsWith143) {
  WriteFirmware();
  ASSERT_NO_FATAL_FAILURE(StartStations({{"--silent-boot-request"}}));
  auto cli = StartCli({"--station", "--port", "COM1", "--firmware-folder", firmwareDir_.path()});
  ASSERT_TRUE(cli->WaitForOutput("COM1: waiting", 60s)) << cli->output();
  kill(-cli->pid(), SIGTERM);
  ASSERT_EQ(cli->WaitExit(60s), 143) << cli->output();
  EXPECT_NE(cli->output().find("COM1: cancelled"), std::string::npos) << cli->output();
  EXPECT_EQ(RunFolders(tmpDir_.path()), 0);
}

// A technician's report in a folder they may not write: refused before any port is touched,
// with the system's reason, and no file is left. Run as an ordinary user: root may write anywhere.
TEST_F(CliStation, AReportTheUserMayNotWriteIsRefusedWithTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the console as another user";
  WriteFirmware();
  for (const TempDir* dir : {&configDir_, &tmpDir_, &firmwareDir_}) {
    ASSERT_EQ(chmod(dir->path().c_str(), 0777), 0);
  }
  ASSERT_EQ(chmod(outDir_.path().c_str(), 0755), 0);
  for (const char* name : {"r.csv", "r.jsonl"}) {
    const std::string report = outDir_.path() + "/" + name;
    Child cli({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
               VT_CLI_PATH, "--station", "--port", "/dev/ttyNOPE", "--report", report,
               "--firmware-folder", firmwareDir_.path()},
              Environment());
    ASSERT_EQ(cli.WaitExit(30s), 2) << cli.output();
    EXPECT_EQ(cli.output(), "brisk-update-cli: the report " + report +
                                " cannot be opened: Permission denied\n");
    EXPECT_FALSE(std::filesystem::exists(report));
  }
}

// A station run refused over its ports makes no report file.
TEST_F(CliStation, ARefusedRunMakesNoReportFile) {
  WriteFirmware();
  const std::string report = outDir_.path() + "/refused.csv";
  const std::vector<std::vector<std::string>> ports = {{"--port", "COM1", "--port", "COM1"},
                                                       {"--port", "COM1", "--port", "COM99"}};
  for (const std::vector<std::string>& named : ports) {
    std::vector<std::string> args = {"--station", "--report", report, "--firmware-folder",
                                     firmwareDir_.path()};
    args.insert(args.end(), named.begin(), named.end());
    auto refused = StartCli(args);
    ASSERT_EQ(refused->WaitExit(30s), 2) << refused->output();
    EXPECT_FALSE(std::filesystem::exists(report)) << refused->output();
  }
}

// The first Ctrl-C reaches every session once: the one waiting for its device is cancelled,
// the transfer goes on to the end.
TEST_F(CliStation, FirstCtrlCCancelsTheWaitingSessionAndTheTransferGoesOn) {
  std::unique_ptr<Child> cli;
  ASSERT_NO_FATAL_FAILURE(StartWaitingAndSending(12, cli));
  cli->Signal(SIGINT);
  ASSERT_TRUE(cli->WaitForOutput("COM1: cancelled", 30s)) << cli->output();
  // As a single run cancelled by Ctrl-C: 130.
  ASSERT_EQ(cli->WaitExit(90s), 130) << cli->output();
  EXPECT_NE(cli->output().find("Press Ctrl-C again within 3 seconds"), std::string::npos);
  EXPECT_NE(cli->output().find("1 updated, 1 cancelled."), std::string::npos) << cli->output();
  sims_[1]->WaitExit(20s);
  EXPECT_EQ(outDir_.Read("received2.bin"), firmware_) << sims_[1]->output();
  EXPECT_EQ(RunFolders(tmpDir_.path()), 0);
}

// A Ctrl-C typed on the station's terminal goes to its whole foreground process group: each
// session still sees it once, through the station (the waiting one is cancelled, the transfer
// goes on), not once from the terminal and once more from the station.
TEST_F(CliStation, CtrlCToTheWholeProcessGroupReachesEachSessionOnce) {
  std::unique_ptr<Child> cli;
  ASSERT_NO_FATAL_FAILURE(StartWaitingAndSending(12, cli));
  // The station leads its own group here, as a shell's job does.
  ASSERT_EQ(getpgid(cli->pid()), cli->pid());
  ASSERT_EQ(kill(-cli->pid(), SIGINT), 0);
  ASSERT_TRUE(cli->WaitForOutput("COM1: cancelled", 30s)) << cli->output();
  cli->WaitExit(90s);
  EXPECT_EQ(cli->Count("Ctrl-C: "), 1u) << cli->output();
  EXPECT_EQ(cli->output().find("stopped"), std::string::npos) << cli->output();
  EXPECT_NE(cli->output().find("1 updated, 1 cancelled."), std::string::npos) << cli->output();
  sims_[1]->WaitExit(20s);
  EXPECT_EQ(outDir_.Read("received2.bin"), firmware_) << sims_[1]->output();
}

}  // namespace
