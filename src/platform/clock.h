// The system tick count and sleep, as the update dialog uses them, and the sleeping wait that
// the dialog's pauses are built on.
#pragma once

#include <cstdint>

// A window's chance to stay alive during a long wait: repaint what was uncovered and answer the
// window manager. It must never handle a dialog message (timer, posted messages, commands) nor
// user input. Called now and then while a real clock sleeps; the console and the tests set none.
class WaitIdleHook {
 public:
  virtual ~WaitIdleHook() = default;
  virtual void OnWaitIdle() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; 32 bits, wraps to zero.
  virtual std::uint32_t GetTickCount() = 0;
  // A real pause: the thread does nothing for ms milliseconds.
  virtual void Sleep(std::uint32_t ms) = 0;

  // Returns once the unsigned difference between the tick count and `start` is at least ms,
  // never earlier. This version checks the tick count in a loop (virtual time advances on every
  // call); real clocks override it to sleep until the deadline, calling the idle hook now and
  // then when one is set (see docs/waiting.md).
  virtual void WaitElapsed(std::uint32_t start, std::uint32_t ms) {
    while (static_cast<std::uint32_t>(GetTickCount() - start) < ms) {
    }
  }

  void SetIdleHook(WaitIdleHook* hook) { idleHook_ = hook; }
  WaitIdleHook* IdleHook() const { return idleHook_; }

 private:
  WaitIdleHook* idleHook_ = nullptr;
};

// Waits until at least ms milliseconds have passed. No messages are processed; a wrap of the
// tick counter neither ends nor lengthens the wait.
inline void WaitMs(Clock& clock, std::uint32_t ms) {
  if (ms == 0) return;
  clock.WaitElapsed(clock.GetTickCount(), ms);
}
