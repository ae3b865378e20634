// --check: the pre-flight check of the serial ports, before any update. Each port named with
// --port, or every port the program offers when none is named, gets the system's findings and
// one verdict.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli_platform.h"

// "COM3" (any case): 3; any other name: -1.
int ComNameNumber(const std::string& name);

// The device a port named on the command line stands for. Where the system's devices have
// names of their own (Linux), a name "COMn" is the port map's COMn: its device, or "" when
// no device is offered as COMn. Any other name, and every name on Windows, is returned as it
// is.
std::string DeviceOfNamedPort(CliPlatform& platform, const std::string& name);

// Prints the findings and returns the exit status: 0 when every port checked is ready, 1 when
// one is not (or there is no port to check).
int RunPortCheck(const std::vector<std::string>& devices, CliPlatform& platform,
                 std::ostream& out);
