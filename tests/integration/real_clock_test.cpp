// The real clock's sleeping wait: never shorter than asked, whatever the length, across the
// wrap of the 32-bit tick count, through signals, and with a window's idle hook.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/monotonic_clock.h"

namespace {

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One wait of `ms` from the clock's present tick. Returns how long after the first instant the
// tick count allowed it to end the wait returned (negative: it ended too soon).
struct Measured {
  std::uint32_t startTick;
  std::uint32_t endTick;
  std::int64_t lateNs;
};
Measured MeasureWait(MonotonicClock& clock, std::uint32_t offset, std::uint32_t ms) {
  const std::int64_t before = NowNs();
  const std::uint32_t start = clock.GetTickCount();
  const std::int64_t after = NowNs();
  clock.WaitElapsed(start, ms);
  const std::int64_t end = NowNs();
  const std::uint32_t endTick = clock.GetTickCount();
  // The millisecond of the monotonic clock that gave the start tick.
  std::int64_t startMs = before / 1000000;
  while (static_cast<std::uint32_t>(startMs) + offset != start && startMs < after / 1000000) {
    ++startMs;
  }
  EXPECT_EQ(static_cast<std::uint32_t>(startMs) + offset, start);
  return {start, endTick, end - (startMs + ms) * 1000000};
}

struct PauseCase {
  std::string name;
  std::uint32_t ms;
  std::optional<std::uint32_t> ticksBeforeWrap;
};

class SleepingPause : public ::testing::TestWithParam<PauseCase> {};

TEST_P(SleepingPause, NeverEndsBeforeTheTickCountAllowsIt) {
  const PauseCase& c = GetParam();
  std::uint32_t offset = 0;
  if (c.ticksBeforeWrap) {
    const auto nowMs = static_cast<std::uint32_t>(NowNs() / 1000000);
    offset = static_cast<std::uint32_t>(0u - nowMs - *c.ticksBeforeWrap);
  }
  MonotonicClock clock(offset);
  for (int round = 0; round < 3; ++round) {
    const Measured m = MeasureWait(clock, offset, c.ms);
    EXPECT_GE(m.lateNs, 0) << "round " << round;
    EXPECT_GE(static_cast<std::uint32_t>(m.endTick - m.startTick), c.ms) << "round " << round;
    // The wait ends; a wrap must not stretch it to anything like 2^32 ms.
    EXPECT_LT(m.lateNs, std::int64_t{10} * 1000 * 1000000) << "round " << round;
  }
  if (c.ticksBeforeWrap && c.ms > *c.ticksBeforeWrap) {
    // The case really crossed the wrap: the count is small again.
    EXPECT_LT(clock.GetTickCount(), 100000u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SleepingPause,
    ::testing::Values(PauseCase{"Zero", 0, std::nullopt}, PauseCase{"OneMs", 1, std::nullopt},
                      PauseCase{"TwoMs", 2, std::nullopt}, PauseCase{"TenMs", 10, std::nullopt},
                      PauseCase{"TwentyMs", 20, std::nullopt}, PauseCase{"ZeroAtTheWrap", 0, 1u},
                      PauseCase{"EndsExactlyAtTheWrap", 5, 5u},
                      PauseCase{"CrossesTheWrap", 20, 8u}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

// Signals wake a sleeper early; the pause must sleep on.
std::atomic<int> g_signals{0};
void CountSignal(int) {
  g_signals.fetch_add(1);
}

TEST(SleepingPauseUnderSignals, KeepsItsLengthWhenSignalsInterruptTheSleep) {
  struct sigaction action {};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the sleep really returns early
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  MonotonicClock clock;
  const pthread_t waiter = pthread_self();
  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done.load()) {
      pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  for (std::uint32_t ms : {40u, 25u}) {
    const Measured m = MeasureWait(clock, 0, ms);
    EXPECT_GE(m.lateNs, 0) << ms;
  }
  done = true;
  sender.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GT(g_signals.load(), 0);
}

class RecordingHook : public WaitIdleHook {
 public:
  void OnWaitIdle() override { calls.push_back(NowNs()); }
  std::vector<std::int64_t> calls;
};

TEST(SleepingPauseWithIdleHook, CallsTheHookDuringALongPauseButNeverAtOrAfterItsEnd) {
  MonotonicClock clock;
  RecordingHook hook;
  clock.SetIdleHook(&hook);
  const std::int64_t before = NowNs();
  const std::uint32_t start = clock.GetTickCount();
  clock.WaitElapsed(start, 120);
  const std::int64_t end = NowNs();
  // At least one turn in 120 ms (eight at 15 ms apiece when the machine is idle).
  ASSERT_FALSE(hook.calls.empty());
  for (std::int64_t at : hook.calls) {
    EXPECT_GT(at, before);
    EXPECT_LT(at, end);
  }
  EXPECT_GE(static_cast<std::uint32_t>(clock.GetTickCount() - start), 120u);

  // A short pause never calls it.
  hook.calls.clear();
  clock.WaitElapsed(clock.GetTickCount(), 5);
  EXPECT_TRUE(hook.calls.empty());
}

}  // namespace
