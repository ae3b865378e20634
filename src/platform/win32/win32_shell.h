// Hands a "mailto:" or web address to the user's mail program or browser ("open" verb).
#pragma once

#include "platform/shell.h"

class Win32Shell : public Shell {
 public:
  // Only mail and web targets are opened: nothing else, whatever text reaches here, is ever
  // started as a program or document.
  bool Open(const std::string& target) override;
};

// True for "mailto:", "http://" and "https://" targets (any letter case).
bool IsMailOrWebTarget(const std::string& target);
