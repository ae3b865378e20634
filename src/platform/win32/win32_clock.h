// The real clock on Windows: a 1 ms tick from the performance counter, truncated to 32 bits like
// GetTickCount (whose own steps are 16 ms on many machines, too coarse for the pauses), and
// pauses that sleep on a high-resolution waitable timer instead of spinning.
#pragma once

#include "platform/clock.h"

class Win32Clock : public Clock {
 public:
  Win32Clock();
  ~Win32Clock() override;
  Win32Clock(const Win32Clock&) = delete;
  Win32Clock& operator=(const Win32Clock&) = delete;

  std::uint32_t GetTickCount() override;
  void Sleep(std::uint32_t ms) override;
  // Sleeps until just before the deadline in slices, giving the idle hook its turn between
  // them, then returns once the tick count says the time is up (never earlier).
  void WaitElapsed(std::uint32_t start, std::uint32_t ms) override;

 private:
  void SleepMs(std::uint32_t ms);

  long long frequency_ = 1;
  void* timer_ = nullptr;  // HANDLE of the waitable timer; null: plain Sleep with 1 ms periods
  bool periodRaised_ = false;
};
