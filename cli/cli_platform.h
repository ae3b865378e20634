// What the console program needs of the system it runs on: the dialog's services, the start-up
// folders, and how the ports look there. One realisation per system, chosen by the build.
#pragma once

#include <memory>
#include <string>

#include "app/startup.h"
#include "platform/clock.h"
#include "platform/comm_api.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "platform/serial_device_map.h"
#include "platform/top_level_windows.h"

class CliPlatform {
 public:
  virtual ~CliPlatform() = default;

  virtual StartupEnvironment& Environment() = 0;
  virtual Clock& GetClock() = 0;
  virtual CommApi& Comm() = 0;
  virtual TopLevelWindows& TopWindows() = 0;
  virtual Profile& GetProfile() = 0;
  virtual SerialDeviceMap& DeviceMap() = 0;
  virtual FileSystem& Files() = 0;

  // The device behind COMn as the user knows it ("/dev/ttyUSB0", "\\.\COM3"), "?" when unknown.
  virtual std::string DeviceFor(int port) = 0;
  // What the system says about the device behind COMn ("" when nothing).
  virtual std::string DescribePort(int port) { return DeviceMap().DescribePort(port); }
  // The port number the device given with --port goes by in this run; an error text instead
  // when it can have none.
  virtual int PortForDevice(const std::string& device, std::string& error) = 0;
  // True when standard output is a terminal (a console window on Windows).
  virtual bool OutputIsTerminal() = 0;
  // Said when no temporary folder could be had for the page image.
  virtual std::string NoTempFolderText() const = 0;
};

// The realisation for the system the program was built for.
std::unique_ptr<CliPlatform> MakeCliPlatform(const std::string& applicationName);
