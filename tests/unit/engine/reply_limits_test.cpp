// The three answers the transfer awaits with a limit (the version reply, the ready byte, a
// page's answer), each placed to the microsecond around its limit, on a port that waits in
// slices as the console's (100 ms) and the windows' (15 ms, an idle hook set) do. A reply that
// comes in the last slice past the limit is refused, and a wait that finds nothing ends at its
// limit, not up to a slice later.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>

#include "engine/boot_loader_link.h"
#include "engine/boot_loader_protocol.h"
#include "serial/crs232.h"
#include "sim/virtual_clock.h"
#include "unit/serial/recording_comm.h"

namespace {

using Reply = BootLoaderLink::Reply;

constexpr std::uint64_t kMs = 1000;  // virtual microseconds per millisecond
// The awaiting verb is called at this virtual time: early in a millisecond, so the limit falls
// on the boundary kStartMs + its length.
constexpr std::uint64_t kStartMs = 5000;
constexpr std::uint64_t kStartUs = kStartMs * kMs + 100;

enum class Verb { kVersion, kReady, kPageAnswer };

struct VerbCase {
  const char* name;
  Verb verb;
  std::uint32_t limitMs;
};

struct WaitCase {
  const char* name;
  bool waitsForArrivals;  // the comm sleeps until a byte comes (poll); else it polls
  bool idleHook;          // 15 ms slices with a window's hook, 100 ms without
};

// Cases print by name, not as bytes.
void PrintTo(const VerbCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

struct CountingHook : WaitIdleHook {
  int calls = 0;
  void OnWaitIdle() override { ++calls; }
};

// Offsets of the reply's last byte from the limit, in microseconds.
constexpr std::int64_t kOffsetsUs[] = {-50 * 1000, -500, 0, 500, 50 * 1000};

class ReplyAtTheLimit
    : public ::testing::TestWithParam<std::tuple<VerbCase, WaitCase, std::int64_t>> {};

TEST_P(ReplyAtTheLimit, IsTakenBeforeItRefusedFromItAndTheWaitEndsThere) {
  const auto& [verb, wait, offsetUs] = GetParam();
  VirtualClock clock(1000, 20);
  RecordingComm comm(clock);
  comm.waitsForArrivals = wait.waitsForArrivals;
  CountingHook hook;
  if (wait.idleHook) clock.SetIdleHook(&hook);
  CRS232 port(comm, clock);
  ASSERT_EQ(port.Open(3, boot_loader::kBaud, boot_loader::kParity, 8, 1), 1);
  clock.AdvanceUs(kStartUs - clock.NowUs());

  const std::uint64_t limitUs = (kStartMs + verb.limitMs) * kMs;
  const std::uint64_t lastByteUs = limitUs + offsetUs;
  if (verb.verb == Verb::kVersion) {
    // The characters a little before the carriage return, which decides.
    for (const char c : std::string(boot_loader::kExpectedVersion)) {
      comm.arrivals.push_back({lastByteUs - 2 * kMs, static_cast<std::uint8_t>(c)});
    }
    comm.arrivals.push_back({lastByteUs, boot_loader::kCarriageReturn});
  } else {
    comm.arrivals.push_back({lastByteUs, boot_loader::kAccept});
  }

  const std::atomic<bool> stop{false};
  BootLoaderLink link(port, clock, stop);
  std::string text;
  Reply reply = Reply::kInvalid;
  switch (verb.verb) {
    case Verb::kVersion:
      reply = link.AwaitVersion(text);
      break;
    case Verb::kReady:
      reply = link.AwaitReady();
      break;
    case Verb::kPageAnswer:
      reply = link.AwaitPageAnswer();
      break;
  }
  const std::uint64_t endedUs = clock.NowUs();
  clock.SetIdleHook(nullptr);

  if (offsetUs < 0) {
    EXPECT_EQ(reply, Reply::kOk);
    if (verb.verb == Verb::kVersion) {
      EXPECT_EQ(text, boot_loader::kExpectedVersion);
    }
    // Taken the moment it came.
    EXPECT_GE(endedUs, lastByteUs);
    EXPECT_LT(endedUs, lastByteUs + kMs);
  } else {
    EXPECT_EQ(reply, Reply::kTimedOut);
    // Given up at the limit, not at the end of a slice behind it.
    EXPECT_GE(endedUs, limitUs);
    EXPECT_LT(endedUs, limitUs + kMs);
  }
}

constexpr VerbCase kVerbs[] = {
    {"Version", Verb::kVersion, boot_loader::kVersionLimitMs},
    {"Ready", Verb::kReady, boot_loader::kReadyLimitMs},
    {"PageAnswer", Verb::kPageAnswer, boot_loader::kPageReplyLimitMs},
};

constexpr WaitCase kWaits[] = {
    {"SleepingSlices", true, false},
    {"SleepingIdleSlices", true, true},
    {"Polling", false, false},
};

std::string OffsetName(std::int64_t us) {
  if (us == 0) return "AtTheLimit";
  const std::int64_t size = us < 0 ? -us : us;
  return std::to_string(size) + (us < 0 ? "usBefore" : "usAfter");
}

INSTANTIATE_TEST_SUITE_P(Transfer, ReplyAtTheLimit,
                         ::testing::Combine(::testing::ValuesIn(kVerbs),
                                            ::testing::ValuesIn(kWaits),
                                            ::testing::ValuesIn(kOffsetsUs)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name +
                                  OffsetName(std::get<2>(info.param));
                         });

}  // namespace
