// What the console program needs of the system it runs on: the dialog's services, the start-up
// folders, and how the ports look there (the port facts, which the station window has too).
// One realisation per system, chosen by the build.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/clock.h"
#include "platform/comm_api.h"
#include "platform/file_system.h"
#include "platform/port_facts.h"
#include "platform/profile.h"
#include "platform/serial_device_map.h"
#include "platform/support_facts.h"
#include "platform/system_services.h"
#include "platform/top_level_windows.h"

class CliPlatform : public PortFacts {
 public:
  virtual ~CliPlatform() = default;

  // The dialog's services on this system, as the program's composition root takes them.
  virtual SystemServices Services() = 0;
  StartupEnvironment& Environment() { return Services().environment; }
  Clock& GetClock() { return Services().clock; }
  CommApi& Comm() { return Services().comm; }
  TopLevelWindows& TopWindows() { return Services().topWindows; }
  Profile& GetProfile() { return Services().profile; }
  FileSystem& Files() { return Services().files; }
  // What the wire trace's support record needs of the system.
  SupportFacts& Support() { return Services().support; }

  // The ports as PortFacts tells them (DeviceFor, DescribePort, AdapterSerialNumber,
  // CheckPort, overridden by each system), and what only the console asks besides.
  SerialDeviceMap& DeviceMap() override { return Services().deviceMap; }

  // Why the port cannot be used now, in a few words for the port list ("[in use by ...]");
  // "" when nothing is seen.
  virtual std::string PortMark(int port) = 0;
  // What is wrong with the device given with --port, as a sentence for the user; "" when it
  // looks like a serial port.
  virtual std::string PortDeviceProblem(const std::string& device) = 0;
  // The port number the device given with --port goes by in this run; an error text instead
  // when it can have none.
  virtual int PortForDevice(const std::string& device, std::string& error) = 0;
  // What the check says when the system offers no port at all.
  virtual std::string NoPortsText() {
    return "No serial ports found: plug the adapter in, then check again.";
  }
  // True when standard output is a terminal (a console window on Windows).
  virtual bool OutputIsTerminal() = 0;
  // Said when no temporary folder could be had for the page image.
  virtual std::string NoTempFolderText() const = 0;
  // The benchmark's log of how late the pauses return, where the system has one: pauses are
  // noted only while recording is on (the console turns it on for the transfer).
  virtual void SetPauseRecording(bool) {}
};

// The realisation for the system the program was built for.
std::unique_ptr<CliPlatform> MakeCliPlatform(const std::string& applicationName);
