// A time limit counted from the moment it is made, on the program's clock. Every wait for the
// device is one: the link asks how much is left and sleeps at most that long, so a clock in
// virtual time can jump straight to the next byte or to the limit.
#pragma once

#include <cstdint>

#include "platform/clock.h"

class Deadline {
 public:
  // Starts now: reads the clock once.
  Deadline(Clock& clock, std::uint32_t limitMs)
      : clock_(clock), start_(clock.GetTickCount()), limitMs_(limitMs) {}

  // Whether the limit has been reached (reads the clock; a wrap of the tick count is harmless).
  bool Passed() { return Elapsed() >= limitMs_; }
  // Milliseconds left, 0 once the limit has been reached (reads the clock).
  std::uint32_t Remaining() {
    const std::uint32_t elapsed = Elapsed();
    return elapsed < limitMs_ ? limitMs_ - elapsed : 0;
  }

 private:
  std::uint32_t Elapsed() { return static_cast<std::uint32_t>(clock_.GetTickCount() - start_); }

  Clock& clock_;
  std::uint32_t start_;
  std::uint32_t limitMs_;
};
