// brisk-update --station: the station window's program. It finds the console beside itself (or
// on the PATH), asks it for the ports it offers, checks each port, and runs one console
// session per selected port.
#pragma once

#include <string>
#include <vector>

#include "station_window.h"

// The program's arguments (program name first) without --station; returns the exit status:
// 0, 2 for bad usage or when the station cannot run, 128 + the signal's number when SIGTERM,
// SIGHUP or SIGINT ended it.
int RunStationWindow(const std::vector<std::string>& args);

// The console program the sessions run: beside `selfPath`'s program, else on `pathVariable`
// (a PATH list); "" when neither has it.
std::string FindStationConsole(const std::string& selfPath, const std::string& pathVariable);

// The ports the console offers, as its --list-ports --json tells them, each with the port
// check's verdict and the adapter's serial number; false with `error` set when the console
// could not list them.
bool ListStationPorts(StationSystem& system, const std::string& console,
                      std::vector<StationWindowPort>& ports, std::string& error);
