// The walk over other programs' top-level windows, used to talk to the serial test tool.
#pragma once

#include <cstdint>

using WindowRef = std::uintptr_t;  // 0 = no window

class TopLevelWindows {
 public:
  virtual ~TopLevelWindows() = default;
  // The window at the top of the Z order, or 0.
  virtual WindowRef GetTopWindow() = 0;
  // The next window below `w` in the Z order, or 0.
  virtual WindowRef GetNextWindow(WindowRef w) = 0;
  virtual bool IsWindow(WindowRef w) = 0;
  virtual bool IsWindowVisible(WindowRef w) = 0;
  // Copies at most capacity - 1 characters of the title and a terminating zero into buffer;
  // returns the number of characters copied.
  virtual int GetWindowText(WindowRef w, char* buffer, int capacity) = 0;
  virtual bool PostMessage(WindowRef w, unsigned message, std::uintptr_t wParam,
                           std::intptr_t lParam) = 0;
};
