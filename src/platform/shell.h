// Hands a "mailto:" or "http://" target to the user's mail program or web browser.
#pragma once

#include <string>

class Shell {
 public:
  virtual ~Shell() = default;
  virtual bool Open(const std::string& target) = 0;
};
