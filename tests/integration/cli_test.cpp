// The console program end to end: brisk-update-cli against the device simulator on a
// pseudo-terminal, each run with settings and temporary files in folders of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

    if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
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

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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

  auto cli = StartCli({"--firmware-folder", firmwareDir_.path()});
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
  EXPECT_NE(cli->output().find("No usable firmware"), std::string::npos) << cli->output();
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
  EXPECT_NE(cli->output().find("Unable to open serial port COM"), std::string::npos)
      << cli->output();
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

  // The trace: the pages as sent (address, data, checksum) rebuild the image.
  std::istringstream trace(ReadText(tracePath));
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

}  // namespace
