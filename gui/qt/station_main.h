// brisk-update --station: the station window's program. It lists the ports as the console's
// --station does, checks each port, finds the console beside itself (or on the PATH) and runs
// one console session per selected port.
#pragma once

#include <string>
#include <vector>

#include "platform/port_facts.h"
#include "station_window.h"

// The program's arguments (program name first) without --station; returns the exit status:
// 0, 2 for bad usage or when the station cannot run, 128 + the signal's number when SIGTERM,
// SIGHUP or SIGINT ended it.
int RunStationWindow(const std::vector<std::string>& args);

// The port check of one port as it is now, with the system's current port map.
PortVerdict CheckStationPort(const StationPort& port);
