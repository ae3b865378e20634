// The program's services on Linux: termios ports named in the port map (whose names live in the
// user's settings file, next to the remembered port), the monotonic clock, files, the support
// record's facts, and this run's folders. The console and the window make theirs here; none
// of it needs Qt.
#pragma once

#include <optional>
#include <string>

#include "platform/posix/ini_settings_store.h"
#include "platform/posix/linux_port_map.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/no_top_level_windows.h"
#include "platform/posix/posix_comm_api.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_startup_environment.h"
#include "platform/posix/posix_support_facts.h"
#include "platform/system_services.h"

class LinuxServices {
 public:
  LinuxServices()
      : profile_(settingsFile_),
        portSettings_(settingsFile_),
        portMap_(portSettings_),
        comm_(portMap_),
        support_(portMap_) {}
  LinuxServices(const LinuxServices&) = delete;
  LinuxServices& operator=(const LinuxServices&) = delete;

  // `clock` stands in for the monotonic clock when given (a clock that wraps it).
  SystemServices Services(Clock* clock = nullptr) {
    return SystemServices{environment_, clock ? *clock : clock_, comm_,     topWindows_,
                          profile_,     portMap_,                files_,    support_};
  }

  MonotonicClock& monotonicClock() { return clock_; }
  LinuxPortMap& portMap() { return portMap_; }
  PosixCommApi& comm() { return comm_; }

 private:
  PosixStartupEnvironment environment_;
  MonotonicClock clock_;
  IniSettingsFile settingsFile_;
  IniProfile profile_;
  IniPortSettings portSettings_;
  LinuxPortMap portMap_;
  PosixCommApi comm_;
  PosixSupportFacts support_;
  NoTopLevelWindows topWindows_;
  PosixFileSystem files_;
};
