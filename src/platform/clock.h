// The system tick count and sleep, as the update dialog uses them.
#pragma once

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; 32 bits, wraps to zero.
  virtual std::uint32_t GetTickCount() = 0;
  // A real pause: the thread does nothing for ms milliseconds.
  virtual void Sleep(std::uint32_t ms) = 0;
};

// Busy-waits until at least ms milliseconds have passed. No messages are processed and the
// thread does not sleep; a wrap of the tick counter neither ends nor lengthens the wait.
inline void WaitMs(Clock& clock, std::uint32_t ms) {
  if (ms == 0) return;
  const std::uint32_t start = clock.GetTickCount();
  while (static_cast<std::uint32_t>(clock.GetTickCount() - start) < ms) {
  }
}
