// Shell on a desktop: hands "mailto:" and "http://" targets to the user's mail program and web
// browser through Qt. Needs Qt GUI, so only the window program links it.
#pragma once

#include "platform/shell.h"

class DesktopShell : public Shell {
 public:
  bool Open(const std::string& target) override;
};
