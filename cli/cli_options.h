// The console's own options. Everything that is not one of them goes to the start-up as the
// program's command line, where only the switch /C (or -C) has an effect.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CliOptions {
  bool help = false;
  bool version = false;
  bool listPorts = false;
  std::optional<std::string> portDevice;      // --port DEVICE
  std::optional<std::string> firmwareFolder;  // --firmware-folder DIR, ending in "/"
  std::optional<std::string> traceFile;       // --trace FILE: write a wire trace there
  bool json = false;                          // --json: progress for scripts on stdout
  std::vector<std::string> startupArgs;       // program name first, then the rest
  std::string error;                          // not empty: bad usage
};

CliOptions ParseCliOptions(int argc, char** argv);

std::string CliUsage(const std::string& programName);
