// The serial port over real pseudo-terminals: the program's side opens the slave through the
// port map, the test plays the device on the master. (A pseudo-terminal has no modem lines,
// so raising and dropping DTR and RTS fails there; the port does not depend on it.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/posix/line_speed.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/posix_comm_api.h"
#include "serial/crs232.h"

namespace {

using Deadline = std::chrono::steady_clock::time_point;
Deadline In(std::chrono::milliseconds ms) {
  return std::chrono::steady_clock::now() + ms;
}
bool Passed(Deadline d) {
  return std::chrono::steady_clock::now() >= d;
}

class MapResolver : public PortPathResolver {
 public:
  std::map<int, std::string> paths;
  std::optional<std::string> DevicePathFor(int portNumber) override {
    auto it = paths.find(portNumber);
    if (it == paths.end()) return std::nullopt;
    return it->second;
  }
};

std::vector<std::uint8_t> AllByteValues() {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return bytes;
}

class SerialPty : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slavePath_ = name;
    resolver_.paths[1] = slavePath_;
    resolver_.paths[9] = "/dev/vt36-no-such-device";
    ASSERT_EQ(fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK), 0);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // Everything the master receives until `count` bytes came or the deadline passed.
  std::vector<std::uint8_t> ReadFromMaster(std::size_t count, Deadline deadline) {
    std::vector<std::uint8_t> got;
    while (got.size() < count && !Passed(deadline)) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      std::uint8_t chunk[512];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n > 0) got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  // Everything the port delivers until `count` bytes came or the deadline passed.
  static std::vector<std::uint8_t> ReadFromPort(CRS232& port, std::size_t count,
                                                Deadline deadline) {
    std::vector<std::uint8_t> got;
    while (got.size() < count && !Passed(deadline)) {
      std::uint8_t chunk[64];
      const int n = port.Read(chunk, sizeof chunk);
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  int master_ = -1;
  int slave_ = -1;  // the test's own descriptor, for looking at the line settings
  std::string slavePath_;
  MapResolver resolver_;
  PosixCommApi comm_{resolver_};
  MonotonicClock clock_;
};

TEST_F(SerialPty, EveryByteValueCrossesUnchangedInBothDirections) {
  CRS232 port(comm_, clock_);
  ASSERT_EQ(port.Open(1, 57600, 'N', 8, 1), 1);
  const std::vector<std::uint8_t> all = AllByteValues();

  // Twice over, so that line ends, XON/XOFF, DEL and zero bytes meet each other too.
  ASSERT_EQ(port.WriteBuffer(all.data(), 256), 1);
  ASSERT_EQ(port.WriteBuffer(all.data(), 256), 1);
  std::vector<std::uint8_t> expected = all;
  expected.insert(expected.end(), all.begin(), all.end());
  EXPECT_EQ(ReadFromMaster(512, In(std::chrono::seconds(5))), expected);

  ASSERT_EQ(write(master_, all.data(), all.size()), 256);
  ASSERT_EQ(write(master_, all.data(), all.size()), 256);
  EXPECT_EQ(ReadFromPort(port, 512, In(std::chrono::seconds(5))), expected);

  // Nothing more is waiting, and a read says so at once.
  std::uint8_t byte = 0;
  EXPECT_EQ(port.BytesWaiting(), 0u);
  EXPECT_EQ(port.Read(&byte, 1), 0);
}

TEST_F(SerialPty, TheLineIsRawWithTheRequestedSpeedAndStopBits) {
  struct Case {
    int baud;
    int stopBits;
    std::uint32_t speed;
  };
  for (const Case& c :
       {Case{57600, 1, 57600}, Case{14400, 2, 14400}, Case{300, 1, 300}, Case{115200, 2, 115200}}) {
    CRS232 port(comm_, clock_);
    ASSERT_EQ(port.Open(1, c.baud, 'N', 8, c.stopBits), 1) << c.baud;
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(line_speed::Get(slave_), std::optional<std::uint32_t>(c.speed)) << c.baud;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBits == 2) << c.baud;
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

TEST_F(SerialPty, ReconfigureMovesBothDirectionsOffAnUnusualRate) {
  CRS232 port(comm_, clock_);
  ASSERT_EQ(port.Open(1, 14400, 'N', 8, 2), 1);
  ASSERT_EQ(line_speed::GetInput(slave_), std::optional<std::uint32_t>(14400));
  ASSERT_EQ(port.Reconfigure(57600, 'N', '8'), 1);
  EXPECT_EQ(line_speed::Get(slave_), std::optional<std::uint32_t>(57600));
  EXPECT_EQ(line_speed::GetInput(slave_), std::optional<std::uint32_t>(57600));
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);  // stop bits stay as Open set them
}

TEST_F(SerialPty, AHeldPortRefusesASecondOpenerUntilItIsReleased) {
  CRS232 first(comm_, clock_);
  CRS232 second(comm_, clock_);
  ASSERT_EQ(first.Open(1, 57600, 'N', 8, 1), 1);
  EXPECT_EQ(second.Open(1, 57600, 'N', 8, 1), 0);
  EXPECT_EQ(second.GetPortNumber(), -1);
  first.Close();
  ASSERT_EQ(second.Open(1, 57600, 'N', 8, 1), 1);
  EXPECT_EQ(second.GetPortNumber(), 1);
}

TEST_F(SerialPty, ALockHeldByAnotherProgramRefusesTheOpen) {
  const int other = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  CRS232 port(comm_, clock_);
  EXPECT_EQ(port.Open(1, 57600, 'N', 8, 1), 0);
  EXPECT_EQ(port.GetPortNumber(), -1);
  close(other);
  EXPECT_EQ(port.Open(1, 57600, 'N', 8, 1), 1);
}

TEST_F(SerialPty, PortsThatLeadNowhereDoNotOpen) {
  CRS232 port(comm_, clock_);
  EXPECT_EQ(port.Open(9, 57600, 'N', 8, 1), 0);  // mapped to a missing device
  EXPECT_EQ(port.Open(5, 57600, 'N', 8, 1), 0);  // not in the port map at all
  EXPECT_EQ(port.GetPortNumber(), -1);
}

TEST_F(SerialPty, AVanishedFarEndFailsWritesAndReadsNothingWithoutHanging) {
  CRS232 port(comm_, clock_);
  ASSERT_EQ(port.Open(1, 57600, 'N', 8, 1), 1);
  ASSERT_EQ(write(master_, "abc", 3), 3);
  close(master_);
  master_ = -1;

  const std::vector<std::uint8_t> page(256, 0xA5);
  EXPECT_EQ(port.WriteBuffer(page.data(), 256), 0);
  EXPECT_EQ(port.WriteByte(0xC0), 0);
  std::uint8_t byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), 0);
  port.DrainUntilQuiet(10);  // a hung-up line counts as quiet
  port.PurgeAndWait(1);
  port.Close();
  EXPECT_EQ(port.GetPortNumber(), -1);
}

TEST_F(SerialPty, AFullQueueIsWaitedOutUntilTheFarEndVanishes) {
  CRS232 port(comm_, clock_);
  ASSERT_EQ(port.Open(1, 57600, 'N', 8, 1), 1);
  // Nobody reads the master, and a megabyte is far more than the pseudo-terminal holds, so
  // the write has to wait for room. The far end vanishes once the first bytes have arrived;
  // that must end the wait with a failure.
  std::atomic<bool> sawBytes{false};
  std::thread farEnd([&] {
    const Deadline deadline = In(std::chrono::seconds(5));
    int queued = 0;
    while (!Passed(deadline) && (ioctl(master_, FIONREAD, &queued) != 0 || queued == 0)) {
    }
    sawBytes = queued > 0;
    close(master_);
  });
  const std::vector<std::uint8_t> lots(1 << 20, 0x55);
  EXPECT_EQ(port.WriteBuffer(lots.data(), static_cast<int>(lots.size())), 0);
  farEnd.join();
  master_ = -1;
  EXPECT_TRUE(sawBytes);
}

// ---- The wait for input ----

using Clock = std::chrono::steady_clock;
constexpr auto kLongLimit = std::chrono::seconds(20);
constexpr std::uint32_t kLongLimitMs = 20000;

// The receive queue's length (0 when the query fails, as on a hung-up line).
std::uint32_t Queued(PosixCommApi& comm, CommHandle h) {
  std::uint32_t queued = 0;
  (void)comm.ClearCommError(h, &queued);
  return queued;
}

TEST_F(SerialPty, TheByteWaitEndsWhenAByteArrivesLongBeforeItsLimit) {
  const CommHandle h = comm_.CreateFile("\\\\.\\COM1");
  ASSERT_NE(h, kInvalidCommHandle);
  std::atomic<std::int64_t> writtenAt{0};
  std::thread farEnd([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the byte comes later
    writtenAt = Clock::now().time_since_epoch().count();
    EXPECT_EQ(write(master_, "!", 1), 1);
  });
  const auto before = Clock::now();
  comm_.WaitForInput(h, kLongLimitMs);
  const auto after = Clock::now();
  farEnd.join();
  EXPECT_EQ(Queued(comm_, h), 1u);
  EXPECT_GE(after.time_since_epoch().count(), writtenAt.load());  // woke by the byte
  EXPECT_LT(after - before, kLongLimit / 2);                      // not by the limit

  // A byte already queued ends the wait at once.
  const auto again = Clock::now();
  comm_.WaitForInput(h, kLongLimitMs);
  EXPECT_LT(Clock::now() - again, kLongLimit / 2);
  EXPECT_EQ(Queued(comm_, h), 1u);
  comm_.CloseHandle(h);
}

TEST_F(SerialPty, TheByteWaitReportsATimeOutAtItsLimit) {
  const CommHandle h = comm_.CreateFile("\\\\.\\COM1");
  ASSERT_NE(h, kInvalidCommHandle);
  for (std::uint32_t ms : {0u, 1u, 30u, 120u}) {
    const auto before = Clock::now();
    comm_.WaitForInput(h, ms);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(ms)) << ms;
    EXPECT_EQ(Queued(comm_, h), 0u) << ms;
  }
  comm_.CloseHandle(h);
}

TEST_F(SerialPty, TheByteWaitOnAHungUpLineReturnsWithoutWaitingOutItsLimit) {
  const CommHandle h = comm_.CreateFile("\\\\.\\COM1");
  ASSERT_NE(h, kInvalidCommHandle);
  close(master_);
  master_ = -1;
  const auto before = Clock::now();
  comm_.WaitForInput(h, kLongLimitMs);
  EXPECT_LT(Clock::now() - before, kLongLimit / 2);
  EXPECT_EQ(Queued(comm_, h), 0u);
  comm_.CloseHandle(h);
}

void IgnoreSignal(int) {}

TEST_F(SerialPty, ASignalEndsTheByteWaitSoTheCallerCanLookAtItsStopRequest) {
  const CommHandle h = comm_.CreateFile("\\\\.\\COM1");
  ASSERT_NE(h, kInvalidCommHandle);
  struct sigaction action {};
  action.sa_handler = IgnoreSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // as the console installs its Ctrl-C handler
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  const pthread_t waiter = pthread_self();
  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done.load()) {
      pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto before = Clock::now();
  comm_.WaitForInput(h, kLongLimitMs);
  const auto waited = Clock::now() - before;
  done = true;
  sender.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_LT(waited, kLongLimit / 2);
  EXPECT_EQ(Queued(comm_, h), 0u);
  comm_.CloseHandle(h);
}

TEST_F(SerialPty, ThePortSleepsInSlicesSoItsCallersCanLookAround) {
  CRS232 port(comm_, clock_);
  ASSERT_EQ(port.Open(1, 57600, 'N', 8, 1), 1);
  const auto before = Clock::now();
  port.WaitForInput(kLongLimitMs);
  const auto waited = Clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(CRS232::kWaitSliceMs));
  EXPECT_LT(waited, kLongLimit / 2);
}

}  // namespace
