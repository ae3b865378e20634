// The console's command line. Every argument must be one the console knows: its own options,
// listed in one table (name, value, help text, what it sets), and the program's port switch
// /C<n> (or -C<n>), which goes on to the start-up. Anything else is bad usage, so a mistyped
// option can never start an update on a port nobody chose.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CliOptions {
  bool help = false;
  bool version = false;
  bool listPorts = false;
  bool check = false;                         // --check: the pre-flight check of the ports
  std::optional<std::string> portDevice;      // --port DEVICE (the last one given)
  std::vector<std::string> portDevices;       // every --port, in order (several with --check,
                                              // --station and --watch)
  std::optional<std::string> firmwareFolder;  // --firmware-folder DIR, ending in "/"
  std::optional<std::string> traceFile;       // --trace FILE: write a wire trace there
  bool json = false;                          // --json: progress for scripts on stdout
  std::optional<int> waitLimitSeconds;        // --wait-limit SECONDS: cancel a silent device
  bool station = false;                       // --station: every port (or each --port) at once
  bool watch = false;                         // --watch: a session for each adapter plugged in
                                              // (station is set too)
  std::optional<std::string> reportFile;      // --report FILE (with --station or --watch)
  std::optional<std::string> traceDir;        // --trace-dir DIR (with --station or --watch):
                                              // one wire trace per session there
  std::vector<std::string> startupArgs;       // program name first, then the /C switches
  std::vector<std::string> portSwitches;      // the /C<n> and -C<n> arguments as given
  std::string error;                          // not empty: bad usage
};

// One option of the console: "--name" alone, or "--name VALUE" / "--name=VALUE" when it takes a
// value (valueName not null). `apply` stores what it means.
struct CliOptionSpec {
  const char* name;
  const char* valueName;
  const char* help;  // lines separated by \n
  void (*apply)(CliOptions& options, const std::string& value);
};

// The table of the console's options, in the order the usage lists them.
const std::vector<CliOptionSpec>& CliOptionTable();

CliOptions ParseCliOptions(int argc, char** argv);

std::string CliUsage(const std::string& programName);
