// The real clock: CLOCK_MONOTONIC in milliseconds, truncated to 32 bits like the tick count.
// Waits sleep on the same clock, so they cost no processor time.
#pragma once

#include "platform/clock.h"

class MonotonicClock : public Clock {
 public:
  // tickOffset is added to every tick count (0 in the program; tests set it so that the 32-bit
  // count wraps within a moment).
  explicit MonotonicClock(std::uint32_t tickOffset = 0) : tickOffset_(tickOffset) {}

  // How often a set idle hook gets its turn during a long wait.
  static constexpr std::uint32_t kIdleHookPeriodMs = 15;

  std::uint32_t GetTickCount() override;
  void Sleep(std::uint32_t ms) override;
  // Sleeps with an absolute deadline on CLOCK_MONOTONIC: the instant at which the tick count
  // reaches start + ms. It never returns earlier (the kernel never wakes a sleeper early, and a
  // signal only makes it sleep again) and overshoots by the timer slack, well under a
  // millisecond. With an idle hook set it wakes every kIdleHookPeriodMs to call it, never
  // sleeping past the deadline and never calling it once the deadline has come.
  void WaitElapsed(std::uint32_t start, std::uint32_t ms) override;

 private:
  std::uint32_t tickOffset_;
};
