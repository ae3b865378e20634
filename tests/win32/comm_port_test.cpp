// The comm calls on a real port: VT36_ECHO_COM_PORT names COMn, a line that answers every byte
// with itself (tools/wine/test-windows.sh maps a pseudo-terminal to it). Skipped without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_comm_api.h"

namespace {

class EchoPort : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("VT36_ECHO_COM_PORT");
    if (port == nullptr || *port == '\0') GTEST_SKIP() << "VT36_ECHO_COM_PORT is not set";
    h_ = comm_.CreateFile(CommDeviceName(std::atoi(port)));
    ASSERT_NE(h_, kInvalidCommHandle);
    EXPECT_EQ(comm_.LastOpenError().cause, CommOpenError::Cause::kNone);
    EXPECT_FALSE(comm_.DeviceVanished(h_));
    Dcb dcb;
    dcb.BaudRate = 57600;
    dcb.fBinary = 1;
    dcb.ByteSize = 8;
    EXPECT_TRUE(comm_.SetCommState(h_, dcb));
    // Reads return at once with what has come, as the port class sets them.
    EXPECT_TRUE(comm_.SetCommTimeouts(h_, CommTimeouts{comm::kMaxDword, 0, 0, 0, 0}));
    comm_.PurgeComm(h_, comm::kPurgeRxClear | comm::kPurgeTxClear);
  }
  void TearDown() override {
    if (h_ != kInvalidCommHandle) {
      EXPECT_TRUE(comm_.CloseHandle(h_));
    }
  }

  std::uint32_t Queued() {
    std::uint32_t n = 0;
    comm_.ClearCommError(h_, &n);
    return n;
  }
  // Waits (sleeping) until `count` bytes are queued; false after the deadline.
  bool WaitForQueued(std::uint32_t count, std::uint32_t deadlineMs) {
    const std::uint32_t start = clock_.GetTickCount();
    while (Queued() < count) {
      const std::uint32_t elapsed = clock_.GetTickCount() - start;
      if (elapsed >= deadlineMs) return false;
      comm_.WaitForInput(h_, deadlineMs - elapsed);
    }
    return true;
  }

  Win32Clock clock_;
  Win32CommApi comm_;
  CommHandle h_ = kInvalidCommHandle;
};

TEST_F(EchoPort, BytesComeBackInOrderThroughTheWaitAndTheReads) {
  // The wait ends as soon as a byte is there, long before its limit.
  const std::uint8_t first = 0x55;
  std::uint32_t one = 0;
  ASSERT_TRUE(comm_.WriteFile(h_, &first, 1, &one));
  const std::uint32_t start = clock_.GetTickCount();
  comm_.WaitForInput(h_, 60000);
  EXPECT_LT(clock_.GetTickCount() - start, 30000u);
  EXPECT_EQ(Queued(), 1u);
  comm_.PurgeComm(h_, comm::kPurgeRxClear);

  const std::vector<std::uint8_t> sent = {0xC0, 0x00, 'a', 0xFF, 0x0D, 0x0A, 0x11, 0x13};
  std::uint32_t written = 0;
  ASSERT_TRUE(comm_.WriteFile(h_, sent.data(), static_cast<std::uint32_t>(sent.size()), &written));
  EXPECT_EQ(written, sent.size());
  ASSERT_TRUE(WaitForQueued(static_cast<std::uint32_t>(sent.size()), 10000));

  // One byte first, then the rest in one read.
  std::vector<std::uint8_t> got(sent.size() + 4, 0);
  std::uint32_t n = 0;
  ASSERT_TRUE(comm_.ReadFile(h_, got.data(), 1, &n));
  ASSERT_EQ(n, 1u);
  ASSERT_TRUE(comm_.ReadFile(h_, got.data() + 1, static_cast<std::uint32_t>(got.size() - 1), &n));
  EXPECT_EQ(n, sent.size() - 1);
  got.resize(sent.size());
  EXPECT_EQ(got, sent);
  EXPECT_EQ(Queued(), 0u);
  // Nothing left: a read returns at once with nothing.
  ASSERT_TRUE(comm_.ReadFile(h_, got.data(), 4, &n));
  EXPECT_EQ(n, 0u);
}

TEST_F(EchoPort, TheWaitSleepsUntilItsTimeWhenNothingComes) {
  const std::uint32_t start = clock_.GetTickCount();
  comm_.WaitForInput(h_, 300);
  const std::uint32_t elapsed = clock_.GetTickCount() - start;
  EXPECT_EQ(Queued(), 0u);
  EXPECT_GE(elapsed, 299u);  // the whole time (the tick is whole milliseconds)
  // ... and the reads still return at once afterwards.
  std::uint8_t byte = 0;
  std::uint32_t n = 1;
  EXPECT_TRUE(comm_.ReadFile(h_, &byte, 1, &n));
  EXPECT_EQ(n, 0u);
}

TEST_F(EchoPort, PurgingTheInputDropsWhatCame) {
  const std::uint8_t byte = 0xD0;
  std::uint32_t written = 0;
  ASSERT_TRUE(comm_.WriteFile(h_, &byte, 1, &written));
  ASSERT_TRUE(WaitForQueued(1, 10000));
  EXPECT_TRUE(comm_.PurgeComm(h_, comm::kPurgeRxClear));
  EXPECT_EQ(Queued(), 0u);
  std::uint8_t got = 0;
  std::uint32_t n = 1;
  EXPECT_TRUE(comm_.ReadFile(h_, &got, 1, &n));
  EXPECT_EQ(n, 0u);
}

}  // namespace
