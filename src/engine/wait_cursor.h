// The wait cursor for the length of a scope: shown when built, ended when left by any path.
#pragma once

#include "platform/dialog_window.h"

class WaitCursor {
 public:
  explicit WaitCursor(DialogWindow& window) : window_(window) { window_.BeginWaitCursor(); }
  ~WaitCursor() { window_.EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  DialogWindow& window_;
};
