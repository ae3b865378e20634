#include "platform/posix/monotonic_clock.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kNsPerS = 1000000000;

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerS + ts.tv_nsec;
}

// Sleeps until CLOCK_MONOTONIC reads at least `ns`. A signal only interrupts the sleep; the
// callers look at the clock again.
void SleepUntilNs(std::int64_t ns) {
  const timespec until{static_cast<time_t>(ns / kNsPerS), static_cast<long>(ns % kNsPerS)};
  (void)clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

}  // namespace

std::uint32_t MonotonicClock::GetTickCount() {
  return static_cast<std::uint32_t>(MonotonicNs() / kNsPerMs) + tickOffset_;
}

void MonotonicClock::Sleep(std::uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) == -1 && errno == EINTR) req = rem;
}

void MonotonicClock::WaitElapsed(std::uint32_t start, std::uint32_t ms) {
  // One reading gives both the tick count and the instant it will reach start + ms: the tick
  // count steps at every whole millisecond of the monotonic clock.
  const std::int64_t nowNs = MonotonicNs();
  const std::int64_t nowMs = nowNs / kNsPerMs;
  const auto elapsed =
      static_cast<std::uint32_t>(static_cast<std::uint32_t>(nowMs) + tickOffset_ - start);
  if (elapsed >= ms) return;
  const std::int64_t deadlineNs = (nowMs + (ms - elapsed)) * kNsPerMs;

  for (;;) {
    WaitIdleHook* hook = IdleHook();
    std::int64_t wakeNs = deadlineNs;
    if (hook) {
      const std::int64_t periodEndNs = MonotonicNs() + std::int64_t{kIdleHookPeriodMs} * kNsPerMs;
      if (periodEndNs < wakeNs) wakeNs = periodEndNs;
    }
    SleepUntilNs(wakeNs);
    // The final check, on the tick count itself.
    if (static_cast<std::uint32_t>(GetTickCount() - start) >= ms) return;
    if (hook && MonotonicNs() >= wakeNs) hook->OnWaitIdle();
  }
}
