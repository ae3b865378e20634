// The device simulator tool over a real pseudo-terminal, driven by a host written here with
// plain POSIX calls, in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kByteTimeUs = 10.0 * 1e6 / 57600.0;  // 173.6 us

int MsLeft(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The simulator as a child process, its standard output read through a pipe.
class Devsim {
 public:
  explicit Devsim(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    args.insert(args.begin(), VT_DEVSIM_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, VT_DEVSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Devsim() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The next line of output, or empty when none came in time.
  std::string ReadLine(SteadyClock::time_point deadline) {
    for (;;) {
      if (const auto nl = text_.find('\n'); nl != std::string::npos) {
        std::string line = text_.substr(0, nl);
        text_.erase(0, nl + 1);
        return line;
      }
      if (!ReadMore(deadline)) return {};
    }
  }
  // Reads the rest of the output and the exit status; -1 when it did not end in time.
  int Finish(SteadyClock::time_point deadline) {
    while (ReadMore(deadline)) {
    }
    if (!eof_) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Signal(int sig) { kill(pid_, sig); }
  bool Started() const { return pid_ > 0; }
  const std::string& Rest() const { return text_; }

 private:
  bool ReadMore(SteadyClock::time_point deadline) {
    pollfd p{out_, POLLIN, 0};
    if (eof_ || poll(&p, 1, MsLeft(deadline)) <= 0) return false;
    char buf[512];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    text_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool eof_ = false;
  std::string text_;
};

// The host's end of the line: the slave side of the terminal in raw mode.
class HostPort {
 public:
  explicit HostPort(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B57600);
    cfsetospeed(&t, B57600);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~HostPort() { Close(); }
  bool IsOpen() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  bool Write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    const auto deadline = SteadyClock::now() + milliseconds(2000);
    while (done < bytes.size()) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, MsLeft(deadline)) <= 0) return false;
      } else {
        return false;
      }
    }
    return true;
  }
  bool Write(const std::string& text) {
    return Write(std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // The next byte; -1 when none came within limitMs, -2 when the line is gone.
  int ReadByte(int limitMs) {
    const auto deadline = SteadyClock::now() + milliseconds(limitMs);
    for (;;) {
      std::uint8_t b = 0;
      const ssize_t n = read(fd_, &b, 1);
      if (n == 1) return b;
      if (n == 0 || (n < 0 && errno != EAGAIN)) return -2;
      pollfd p{fd_, POLLIN, 0};
      const int r = poll(&p, 1, MsLeft(deadline));
      if (r == 0) return -1;
      if (r < 0) return -2;
    }
  }

 private:
  int fd_ = -1;
};

std::vector<std::uint8_t> PageData(int n) {
  std::vector<std::uint8_t> page(256);
  for (int i = 0; i < 256; ++i) page[i] = static_cast<std::uint8_t>(i * 13 + n * 101 + 5);
  return page;
}

// Wake-up, polls until the boot request, identification, version reply and ready byte.
void OpenTheBootLoader(HostPort& port) {
  ASSERT_TRUE(port.Write("<#:P"));
  ASSERT_TRUE(port.Write("<#:Z"));
  bool bootRequest = false;
  const auto deadline = SteadyClock::now() + milliseconds(5000);
  while (!bootRequest && SteadyClock::now() < deadline) {
    ASSERT_TRUE(port.Write(std::vector<std::uint8_t>{0xC0}));
    for (int b = port.ReadByte(500); b >= 0 && !bootRequest; b = port.ReadByte(0)) {
      bootRequest = b == 0xD0;
    }
  }
  ASSERT_TRUE(bootRequest);
  ASSERT_TRUE(port.Write(std::vector<std::uint8_t>{0xC0}));  // the one more poll
  ASSERT_TRUE(port.Write("&%*-TQ-PHH-VT36-2.00"));
  std::string version;
  for (int b = port.ReadByte(3000); b != '\r'; b = port.ReadByte(3000)) {
    ASSERT_GE(b, 0) << "version so far: " << version;
    version.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(version, "TQ-PH36-2.00");
  ASSERT_EQ(port.ReadByte(2000), '!');
}

// Sends page n once; returns the reply (or -1/-2) and how long it took after the checksum.
int SendPage(HostPort& port, int n, const std::vector<std::uint8_t>& data,
             double* replyAfterChecksumMs = nullptr) {
  const std::uint32_t a = static_cast<std::uint32_t>(n) * 256;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!port.Write(std::vector<std::uint8_t>{static_cast<std::uint8_t>(a >> shift)})) return -2;
  }
  std::this_thread::sleep_for(milliseconds(20));  // the protocol's pause after the address
  if (!port.Write(data)) return -2;
  std::this_thread::sleep_for(milliseconds(10));  // and after the data
  std::uint8_t sum = 0;
  for (std::uint8_t b : data) sum = static_cast<std::uint8_t>(sum + b);
  const auto sent = SteadyClock::now();
  if (!port.Write(std::vector<std::uint8_t>{sum})) return -2;
  const int reply = port.ReadByte(3000);
  if (replyAfterChecksumMs) {
    *replyAfterChecksumMs =
        std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count();
  }
  return reply;
}

// The firmware of the tests: one whole page and 100 bytes, and the pages the host sends.
struct Firmware {
  std::vector<std::uint8_t> file;
  std::vector<std::vector<std::uint8_t>> pages;
};

Firmware MakeFirmware() {
  Firmware f;
  f.pages = {PageData(0), PageData(1)};
  f.file = f.pages[0];
  f.file.insert(f.file.end(), f.pages[1].begin(), f.pages[1].begin() + 100);
  std::fill(f.pages[1].begin() + 100, f.pages[1].end(), 0xFF);
  return f;
}

TEST(Devsim, TakesTwoPagesOverARealTerminalAndKeepsTheImage) {
  TempDir dir;
  const Firmware fw = MakeFirmware();
  const std::string expect = dir.Write("firmware.bin", fw.file);
  Devsim sim({"--image-out", dir.folder() + "image.bin", "--expect", expect, "--timeout", "60"});
  ASSERT_TRUE(sim.Started());
  const std::string slave = sim.ReadLine(SteadyClock::now() + milliseconds(10000));
  ASSERT_FALSE(slave.empty());
  {
    HostPort port(slave);
    ASSERT_TRUE(port.IsOpen()) << slave;
    OpenTheBootLoader(port);
    double replyMs = 0;
    EXPECT_EQ(SendPage(port, 0, fw.pages[0], &replyMs), '!');
    EXPECT_EQ(SendPage(port, 1, fw.pages[1]), '!');
    ASSERT_TRUE(port.Write(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    // The data (44.4 ms on the wire) outlasts the 10 ms pause before the checksum; then come the
    // checksum's byte time, 0.2 ms to react, 2 ms to write the page and the reply's byte time.
    const double modelMs = (256 + 1 + 1) * kByteTimeUs / 1000 + 0.2 + 2 - 10;
    std::printf("[ figure ] page reply %.2f ms after the checksum was written (line model %.2f)\n",
                replyMs, modelMs);
    EXPECT_GE(replyMs, modelMs * 0.8);  // a simulator that does not pace answers at once
  }
  const int status = sim.Finish(SteadyClock::now() + milliseconds(10000));
  EXPECT_EQ(status, 0) << sim.Rest();
  EXPECT_NE(sim.Rest().find("summary: result=ok end=end-marker phase=done pages=2 resends=0 "),
            std::string::npos)
      << sim.Rest();
  EXPECT_NE(sim.Rest().find(" sent=17 complaints=0 match=yes"), std::string::npos) << sim.Rest();
  std::vector<std::uint8_t> image = fw.pages[0];
  image.insert(image.end(), fw.pages[1].begin(), fw.pages[1].end());
  EXPECT_EQ(dir.Read("image.bin"), image);
}

TEST(Devsim, AHostThatGivesUpAfterFiveResendRequestsFails) {
  const Firmware fw = MakeFirmware();
  Devsim sim({"--reject-page", "0", "--reject-count", "5", "--timeout", "60"});
  const std::string slave = sim.ReadLine(SteadyClock::now() + milliseconds(10000));
  ASSERT_FALSE(slave.empty());
  {
    HostPort port(slave);
    OpenTheBootLoader(port);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(SendPage(port, 0, fw.pages[0]), '@') << i;
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Finish(SteadyClock::now() + milliseconds(10000)), 1);
  EXPECT_NE(sim.Rest().find("summary: result=failed end=signal phase=pages pages=0 resends=5 "),
            std::string::npos)
      << sim.Rest();
}

TEST(Devsim, DropsTheLineAtTheHangUpPage) {
  const Firmware fw = MakeFirmware();
  Devsim sim({"--hang-up-page", "1", "--timeout", "60"});
  const std::string slave = sim.ReadLine(SteadyClock::now() + milliseconds(10000));
  ASSERT_FALSE(slave.empty());
  HostPort port(slave);
  OpenTheBootLoader(port);
  EXPECT_EQ(SendPage(port, 0, fw.pages[0]), '!');
  EXPECT_EQ(SendPage(port, 1, fw.pages[1]), -2);  // the line is gone
  EXPECT_EQ(sim.Finish(SteadyClock::now() + milliseconds(10000)), 1);
  EXPECT_NE(sim.Rest().find("end=hung-up phase=hung-up pages=1"), std::string::npos) << sim.Rest();
}

TEST(Devsim, PacesItsOutputAtTheLineRate) {
  // 500 flood bytes handed over every 100 us: the line can carry one only every 173.6 us.
  Devsim sim({"--flood-ms", "50", "--flood-interval-us", "100", "--timeout", "60"});
  const std::string slave = sim.ReadLine(SteadyClock::now() + milliseconds(10000));
  ASSERT_FALSE(slave.empty());
  HostPort port(slave);
  ASSERT_TRUE(port.Write("<#:P"));
  std::vector<SteadyClock::time_point> at;
  for (int b = port.ReadByte(2000); b >= 0 && at.size() < 500; b = port.ReadByte(1000)) {
    at.push_back(SteadyClock::now());
  }
  ASSERT_EQ(at.size(), 500u);
  const auto spanUs = [&](std::size_t n) {
    return std::chrono::duration<double, std::micro>(at[n - 1] - at[0]).count();
  };
  const double page = spanUs(261) / (260 * kByteTimeUs);
  const double all = spanUs(500) / (499 * kByteTimeUs);
  std::printf(
      "[ figure ] 261 bytes: %.0f us for %.0f us of line time (ratio %.4f); "
      "500 bytes: ratio %.4f\n",
      spanUs(261), 260 * kByteTimeUs, page, all);
  EXPECT_GT(all, 0.5);  // a simulator that does not pace delivers them all at once
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Finish(SteadyClock::now() + milliseconds(10000)), 1);
}

// --adapter-latency: the device's bytes wait for the adapter's latency timer. The host that asks
// again only after each answer sees every answer on a later tick than the one before.
TEST(Devsim, AnAdapterHoldsEachReplyUntilItsLatencyTimerTicks) {
  constexpr int kLatencyMs = 200;
  const Firmware fw = MakeFirmware();
  Devsim sim({"--adapter-latency", std::to_string(kLatencyMs), "--timeout", "60"});
  const std::string slave = sim.ReadLine(SteadyClock::now() + milliseconds(10000));
  ASSERT_FALSE(slave.empty());
  HostPort port(slave);
  OpenTheBootLoader(port);  // ends as the ready byte arrives, on a tick
  const auto ready = SteadyClock::now();
  double afterChecksumMs = 0;
  EXPECT_EQ(SendPage(port, 0, fw.pages[0], &afterChecksumMs), '!');
  const double sinceReadyMs =
      std::chrono::duration<double, std::milli>(SteadyClock::now() - ready).count();
  std::printf("[ figure ] %d ms adapter: page reply %.1f ms after the ready byte, %.1f ms after "
              "the checksum (the line alone: about 67 and 36)\n",
              kLatencyMs, sinceReadyMs, afterChecksumMs);
  // The page and its answer take about 67 ms on the line; the answer still waits for the next
  // tick, a whole timer period after the one that brought the ready byte.
  EXPECT_GE(sinceReadyMs, kLatencyMs * 0.75);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Finish(SteadyClock::now() + milliseconds(10000)), 1);
}

// A packet's worth (62 bytes) goes to the host at once, without waiting for the timer; the rest
// waits for its tick.
TEST(Devsim, AnAdapterSendsAFullPacketWithoutWaitingForItsTimer) {
  constexpr int kLatencyMs = 1000;
  const auto started = SteadyClock::now();
  Devsim sim({"--adapter-latency", std::to_string(kLatencyMs), "--flood-ms", "50",
              "--flood-interval-us", "100", "--timeout", "60"});
  const std::string slave = sim.ReadLine(SteadyClock::now() + milliseconds(10000));
  ASSERT_FALSE(slave.empty());
  HostPort port(slave);
  ASSERT_TRUE(port.Write("<#:P"));  // 500 flood bytes, 87 ms on the line
  const auto asked = SteadyClock::now();
  std::vector<SteadyClock::time_point> at;
  while (at.size() < 500 && port.ReadByte(5000) >= 0) at.push_back(SteadyClock::now());
  ASSERT_EQ(at.size(), 500u);
  const auto ms = [](SteadyClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  std::printf("[ figure ] %d ms adapter: first byte %.1f ms after asking, byte 496 %.1f ms, "
              "byte 500 %.1f ms\n",
              kLatencyMs, ms(at.front() - asked), ms(at[495] - asked), ms(at.back() - asked));
  EXPECT_LT(ms(at.front() - asked), kLatencyMs * 0.9);        // a full packet went at once
  EXPECT_GE(ms(at.back() - started), static_cast<double>(kLatencyMs));  // 4 left for the tick
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Finish(SteadyClock::now() + milliseconds(10000)), 1);
}

}  // namespace

// --replay over a real terminal: the answer comes as long after the host's matching byte as in
// the trace, a host that follows the trace to its end ends it with 0, and one that sends
// another byte is told which, where in the trace and in which phase.
const char kReplayTrace[] =
    "# brisk-update wire trace, format 2\n"
    "     100 phase identification\n"
    "     100 tx    26 25  |&%|\n"
    "     400 rx    54 51  |TQ|  since 400\n"
    "     400 phase page 1 of 1\n"
    "     450 tx    00  |.|\n"
    "     700 note  outcome: updated\n";

TEST(Devsim, ReplaysATraceAndEndsWithZeroWhenTheHostFollowsIt) {
  TempDir dir;
  Devsim sim({"--replay", dir.Write("session.trace", std::string(kReplayTrace)), "--timeout",
              "60"});
  const std::string slave = sim.ReadLine(SteadyClock::now() + milliseconds(10000));
  ASSERT_FALSE(slave.empty());
  HostPort port(slave);
  ASSERT_TRUE(port.IsOpen()) << slave;
  ASSERT_TRUE(port.Write("&%"));
  const auto sent = SteadyClock::now();
  ASSERT_EQ(port.ReadByte(3000), 'T');
  const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count();
  std::printf("[ figure ] the recorded answer came %.1f ms after the host's byte (trace: 300)\n",
              ms);
  EXPECT_GE(ms, 295.0);
  ASSERT_EQ(port.ReadByte(1000), 'Q');
  ASSERT_TRUE(port.Write(std::vector<std::uint8_t>{0x00}));
  EXPECT_EQ(sim.Finish(SteadyClock::now() + milliseconds(10000)), 0) << sim.Rest();
  EXPECT_NE(sim.Rest().find("replay: the host followed the trace to its end (3 bytes from the "
                            "host, 2 from the device)\nrecorded: outcome: updated\n"),
            std::string::npos)
      << sim.Rest();
}

TEST(Devsim, AReplayNamesTheFirstByteWhereTheHostDeparted) {
  TempDir dir;
  Devsim sim({"--replay", dir.Write("session.trace", std::string(kReplayTrace)), "--timeout",
              "60"});
  const std::string slave = sim.ReadLine(SteadyClock::now() + milliseconds(10000));
  ASSERT_FALSE(slave.empty());
  HostPort port(slave);
  ASSERT_TRUE(port.Write("&*"));
  EXPECT_EQ(port.ReadByte(300), -1);  // the device falls silent
  EXPECT_EQ(sim.Finish(SteadyClock::now() + milliseconds(10000)), 1) << sim.Rest();
  EXPECT_NE(sim.Rest().find("replay: the host departed from the trace at byte 2 of 3: it sent 2A "
                            "'*' where the trace has 25 '%' (trace line 3, 100 ms, phase "
                            "identification), "),
            std::string::npos)
      << sim.Rest();
  EXPECT_NE(sim.Rest().find("summary: result=departed end=host-quiet host-bytes=1/3 "),
            std::string::npos)
      << sim.Rest();
}
