// Virtual time for tests: every GetTickCount call moves time on a little, so busy waits end
// quickly and every pause can be measured exactly; Sleep moves time on by the pause.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"

class VirtualClock : public Clock {
 public:
  // tickAtStart: the tick count at virtual time 0 (set it near 2^32 to cross the wrap).
  // stepUs: how far each GetTickCount call moves time on.
  explicit VirtualClock(std::uint32_t tickAtStart = 1000, std::uint32_t stepUs = 20)
      : tickAtStart_(tickAtStart), stepUs_(stepUs) {}

  std::uint32_t GetTickCount() override {
    nowUs_ += stepUs_;
    return TickAt(nowUs_);
  }
  void Sleep(std::uint32_t ms) override { nowUs_ += std::uint64_t{ms} * 1000; }
  // Ends exactly where checking the tick count in a loop would (the base class's way: one step
  // per call, at least one call), in one jump instead of a step per call.
  void WaitElapsed(std::uint32_t start, std::uint32_t ms) override {
    const std::uint64_t step = stepUs_ == 0 ? 1 : stepUs_;
    const auto elapsed = static_cast<std::uint32_t>(TickAt(nowUs_) - start);
    if (stepUs_ == 0 || elapsed > 0x80000000u) {  // no steps, or a start from far off: as the base
      Clock::WaitElapsed(start, ms);
      return;
    }
    std::uint64_t calls = 1;
    if (elapsed < ms) {
      const std::uint64_t targetUs = (nowUs_ / 1000 + (ms - elapsed)) * 1000;
      calls = std::max<std::uint64_t>(1, (targetUs - nowUs_ + step - 1) / step);
    }
    nowUs_ += calls * step;
  }

  std::uint64_t NowUs() const { return nowUs_; }
  void AdvanceUs(std::uint64_t us) { nowUs_ += us; }
  std::uint32_t TickAt(std::uint64_t us) const {
    return static_cast<std::uint32_t>(tickAtStart_ + us / 1000);
  }

 private:
  std::uint32_t tickAtStart_;
  std::uint32_t stepUs_;
  std::uint64_t nowUs_ = 0;
};
