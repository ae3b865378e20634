// --check: the pre-flight check of the serial ports, before any update. Each port named with
// --port, or every port the program offers when none is named, gets the system's findings and
// one verdict.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli_platform.h"

// Prints the findings and returns the exit status: 0 when every port checked is ready, 1 when
// one is not (or there is no port to check).
int RunPortCheck(const std::vector<std::string>& devices, CliPlatform& platform,
                 std::ostream& out);
