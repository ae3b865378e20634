// The application object: what the start-up learns before the update dialog runs.
#pragma once

#include <cstdint>
#include <string>

class CBrisk_UpdateApp {
 public:
  // Serial port number from the command line switch /C, 1 to 100; -1 = none given.
  std::int8_t m_nPortOverride = -1;
  // The executable's file name without its extension; captions of boxes without their own.
  std::string m_strAppName = "brisk-update";
};
