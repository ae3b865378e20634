// The system's realisations of the seams, as one program uses them: what a front end hands to
// the program's composition root (src/app/update_program.h). Each system has one bundle that
// makes them (platform/posix/linux_services.h, platform/win32/win32_services.h).
#pragma once

#include "platform/clock.h"
#include "platform/comm_api.h"
#include "platform/file_system.h"
#include "platform/firmware_key_folder.h"
#include "platform/profile.h"
#include "platform/serial_device_map.h"
#include "platform/startup_environment.h"
#include "platform/support_facts.h"
#include "platform/top_level_windows.h"

struct SystemServices {
  StartupEnvironment& environment;
  Clock& clock;
  CommApi& comm;
  TopLevelWindows& topWindows;
  Profile& profile;
  SerialDeviceMap& deviceMap;
  FileSystem& files;
  SupportFacts& support;
  // The administrator's firmware keys; nullptr: only the built-in keys are trusted.
  FirmwareKeySource* firmwareKeys;
};
