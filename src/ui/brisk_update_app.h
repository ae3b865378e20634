// The application object: what the start-up learns before the update dialog runs. The start-up
// and the hub set and read its fields; a front end reads them, and names the port, through the
// calls below.
#pragma once

#include <cstdint>
#include <string>

class CBrisk_UpdateApp {
 public:
  // The highest port the /C switch names, as the dialog's port table does.
  static constexpr int kHighestPort = 100;

  // The port the command line names (/C<n>, or the console's --port), 1 to 100; -1 = none.
  int PortOverride() const { return m_nPortOverride; }
  // Names `port` as the command line's port; a number outside 1 to 100 names none. True when
  // it is named.
  bool OverridePort(int port) {
    if (port < 1 || port > kHighestPort) return false;
    m_nPortOverride = static_cast<std::int8_t>(port);
    return true;
  }
  // The program's name: the caption of boxes that have none of their own.
  const std::string& AppName() const { return m_strAppName; }

  // Serial port number from the command line switch /C, 1 to 100; -1 = none given.
  std::int8_t m_nPortOverride = -1;
  // The executable's file name without its extension; captions of boxes without their own.
  std::string m_strAppName = "brisk-update";
};
