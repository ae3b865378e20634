#include "cli_options.h"

namespace {

// "--name VALUE" or "--name=VALUE". False when arg is not this option.
bool TakeValue(const std::string& arg, const std::string& name, int& i, int argc, char** argv,
               std::optional<std::string>& value, std::string& error) {
  if (arg == name) {
    if (i + 1 >= argc) {
      error = name + " needs a value";
    } else {
      value = argv[++i];
    }
    return true;
  }
  if (arg.rfind(name + "=", 0) == 0) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

CliOptions ParseCliOptions(int argc, char** argv) {
  CliOptions options;
  options.startupArgs.push_back(argc > 0 ? argv[0] : "brisk-update-cli");
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--list-ports") {
      options.listPorts = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (TakeValue(arg, "--trace", i, argc, argv, options.traceFile, options.error)) {
      if (options.traceFile && options.traceFile->empty()) options.error = "--trace needs a file";
    } else if (TakeValue(arg, "--port", i, argc, argv, options.portDevice, options.error) ||
               TakeValue(arg, "--firmware-folder", i, argc, argv, options.firmwareFolder,
                         options.error)) {
      // taken
    } else if (arg.rfind("--", 0) == 0) {
      options.error = "unknown option " + arg;
    } else {
      options.startupArgs.push_back(arg);
    }
  }
  if (options.error.empty() && options.portDevice && options.portDevice->empty()) {
    options.error = "--port needs a device path";
  }
  if (options.error.empty() && options.firmwareFolder) {
    if (options.firmwareFolder->empty()) {
      options.error = "--firmware-folder needs a folder";
    } else if (options.firmwareFolder->back() != '/') {
      *options.firmwareFolder += '/';
    }
  }
  return options;
}

std::string CliUsage(const std::string& programName) {
  return "Usage: " + programName +
         " [options] [/C<n>]\n"
         "Sends the firmware named by Kadro_VT36_Psion_Base.txt to the device over a serial "
         "port.\n\n"
         "  /C<n>, -C<n>            prefer serial port COM<n> (1 to 100)\n"
         "  --port DEVICE           use this serial device (for example /dev/ttyUSB0)\n"
         "  --firmware-folder DIR   look for the firmware files in DIR instead of the\n"
         "                          program's folder\n"
         "  --list-ports            list the serial ports that can be used, and exit\n"
         "  --trace FILE            write every byte sent and received, with its time and\n"
         "                          the session's step, to FILE (for support); the\n"
         "                          variable VT36_TRACE=FILE does the same\n"
         "  --json                  print one JSON object per line for each event (steps,\n"
         "                          pages, messages, the result) and nothing else\n"
         "  --version               show the version, and exit\n"
         "  --help                  show this text, and exit\n\n"
         "Exit status: 0 updated; 1 the update failed after the port was opened (the device\n"
         "may hold incomplete firmware); 2 the update could not start; 130 stopped by Ctrl-C.\n";
}
