#include "platform/win32/win32_clock.h"

#include "platform/win32/windows_api.h"
#include <timeapi.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

// Longest sleep between two turns of a window's idle hook.
constexpr std::uint32_t kIdleSliceMs = 15;

}  // namespace

Win32Clock::Win32Clock() {
  LARGE_INTEGER f;
  if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) frequency_ = f.QuadPart;
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_ALL_ACCESS);
  if (timer_ == nullptr) {
    // Systems before Windows 10 1803: an ordinary timer with the system timer at 1 ms.
    periodRaised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    timer_ = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  }
}

Win32Clock::~Win32Clock() {
  if (timer_ != nullptr) CloseHandle(timer_);
  if (periodRaised_) timeEndPeriod(1);
}

std::uint32_t Win32Clock::GetTickCount() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const long long seconds = now.QuadPart / frequency_;
  const long long rest = now.QuadPart % frequency_;
  const unsigned long long ms =
      static_cast<unsigned long long>(seconds) * 1000u +
      static_cast<unsigned long long>(rest * 1000 / frequency_);
  return static_cast<std::uint32_t>(ms);
}

void Win32Clock::SleepMs(std::uint32_t ms) {
  if (ms == 0) return;
  if (timer_ != nullptr) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<long long>(ms) * 10000;  // relative, in 100 ns units
    if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
  ::Sleep(ms);
}

void Win32Clock::Sleep(std::uint32_t ms) { SleepMs(ms); }

void Win32Clock::WaitElapsed(std::uint32_t start, std::uint32_t ms) {
  for (;;) {
    const std::uint32_t elapsed = GetTickCount() - start;
    if (elapsed >= ms) return;
    std::uint32_t slice = ms - elapsed;
    if (WaitIdleHook* hook = IdleHook()) {
      hook->OnWaitIdle();
      const std::uint32_t afterHook = GetTickCount() - start;
      if (afterHook >= ms) return;
      slice = ms - afterHook;
      if (slice > kIdleSliceMs) slice = kIdleSliceMs;
    }
    // The tick is whole milliseconds, so sleeping what is left never ends the wait early: the
    // loop looks at the tick count again.
    SleepMs(slice);
  }
}
