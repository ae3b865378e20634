// The real clock: CLOCK_MONOTONIC in milliseconds, truncated to 32 bits like the tick count.
#pragma once

#include "platform/clock.h"

class MonotonicClock : public Clock {
 public:
  std::uint32_t GetTickCount() override;
  void Sleep(std::uint32_t ms) override;
};
