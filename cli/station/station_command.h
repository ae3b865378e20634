// brisk-update-cli --station: the ports to update, the report, the view, then the station.
#pragma once

#include <string>

#include "cli_options.h"

// Runs station mode for the parsed command line; returns the exit status (0 every device was
// updated, 1 at least one was not, 2 none could start).
int RunStationCommand(const CliOptions& options, const std::string& argv0);
