// The top-level window walk on Linux: the maker's serial test tool does not exist here, so
// the walk finds no window and nothing is ever posted.
#pragma once

#include "platform/top_level_windows.h"

class NoTopLevelWindows : public TopLevelWindows {
 public:
  WindowRef GetTopWindow() override { return 0; }
  WindowRef GetNextWindow(WindowRef) override { return 0; }
  bool IsWindow(WindowRef) override { return false; }
  bool IsWindowVisible(WindowRef) override { return false; }
  int GetWindowText(WindowRef, char* buffer, int capacity) override {
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  bool PostMessage(WindowRef, unsigned, std::uintptr_t, std::intptr_t) override { return false; }
};
