// The walk over the desktop's top-level windows and the message to one of them, as the port
// borrowing from the serial test tool needs them.
#pragma once

#include "platform/top_level_windows.h"

class Win32TopLevelWindows : public TopLevelWindows {
 public:
  WindowRef GetTopWindow() override;
  WindowRef GetNextWindow(WindowRef w) override;
  bool IsWindow(WindowRef w) override;
  bool IsWindowVisible(WindowRef w) override;
  int GetWindowText(WindowRef w, char* buffer, int capacity) override;
  bool PostMessage(WindowRef w, unsigned message, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
};
