#include "cli_options.h"

#include <cstdlib>

#include "app/folder_separator.h"
#include "app/usage_text.h"
#include "signature/minisign.h"

namespace {

// The range for a port switch's number. The error text in ParseCliOptions and the usage repeat it
// in words, as the --wait-limit texts repeat 86400 (24 * 60 * 60), so a changed limit has to be
// changed there too.
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 100;
constexpr long kLongestWaitLimit = 24L * 60 * 60;

// SECONDS of --wait-limit: a whole number from 1 to a day; nullopt for anything else.
std::optional<int> WaitLimit(const std::string& value) {
  // Six digits at most (999999) fit in a long, so strtol cannot overflow, and the digit test
  // refuses the signs and blanks that strtol would take. "000060" gives 60; "0000060" is refused
  // for its length.
  if (value.empty() || value.size() > 6) return std::nullopt;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const long n = std::strtol(value.c_str(), nullptr, 10);
  if (n < 1 || n > kLongestWaitLimit) return std::nullopt;
  return static_cast<int>(n);
}

// /C<n> or -C<n>: the program's own switch, read the way the start-up reads it.
bool IsPortSwitch(const std::string& arg) {
  return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') && arg[1] == 'C';
}

// The number the start-up makes of a port switch (leading blanks and a sign allowed, reading
// stops at the first non-digit, no digits give 0).
long PortSwitchNumber(const std::string& arg) {
  // Reads from the third character on: "/C12x" gives 12, while "/C" and "/Cx" give 0, which the
  // caller's range test refuses. A number too large for a long comes back as the largest one and
  // is refused there too.
  return std::strtol(arg.c_str() + 2, nullptr, 10);
}

// An option's value is never another option, and the port is never a port switch.
bool LooksLikeAnArgument(const std::string& name, const std::string& value) {
  return value.empty() || value[0] == '-' || (name == "--port" && IsPortSwitch(value));
}

// How a serial device is named where the program runs.
#ifdef _WIN32
#define VT_PORT_EXAMPLE "COM3"
// Windows tells of a port another program holds only when it is opened.
#define VT_LIST_PORTS_TEXT "list the serial ports that can be used, and exit"
#define VT_CHECK_TEXT                                                                    \
  "check each --port (every port found when none is\ngiven): its device, driver and version, "  \
  "USB ids,\nwhether another program holds it, an FTDI latency\ntimer; a verdict per port, and exit"
// What ends the program from outside, besides Ctrl-C.
#define VT_SYSTEM_END_TEXT                                                              \
  "129 ended by the system: the console window was closed, or the user logged off\n"  \
  "or the computer shut down.\n"
#else
#define VT_CHECK_TEXT                                                                     \
  "check each --port (every port found when none is\ngiven): driver, USB ids, who holds it, "  \
  "group and\naccess, ModemManager, brltty, latency timer; a\nverdict per port, and exit"
#define VT_SYSTEM_END_TEXT "128 + the signal's number (143, 129) ended by SIGTERM or SIGHUP.\n"
#define VT_PORT_EXAMPLE "/dev/ttyUSB0"
#define VT_LIST_PORTS_TEXT \
  "list the serial ports that can be used, marking those\nthat cannot be opened now, and exit"
#endif

}  // namespace

const std::vector<CliOptionSpec>& CliOptionTable() {
  static const std::vector<CliOptionSpec> table = {
      {"--port", "DEVICE",
       "use this serial device (for example " VT_PORT_EXAMPLE ");\nwith --station or --check, "
       "once for each port (a\ndevice or COMn)",
       [](CliOptions& o, const std::string& v) {
         o.portDevice = v;
         o.portDevices.push_back(v);
       }},
      {"--firmware-folder", "DIR",
       "look for the firmware files in DIR instead of the\nprogram's folder",
       [](CliOptions& o, const std::string& v) {
         o.firmwareFolder = WithFolderSeparator(v);
       }},
      {"--trace", "FILE",
       "write every byte sent and received, with its time and\nthe session's step, to FILE "
       "(for support); the\nvariable VT36_TRACE=FILE does the same",
       [](CliOptions& o, const std::string& v) { o.traceFile = v; }},
      {"--json", nullptr,
       "print one JSON object per line for each event (steps,\npages, messages, the result) and "
       "nothing else",
       [](CliOptions& o, const std::string&) { o.json = true; }},
      {"--check", nullptr, VT_CHECK_TEXT,
       [](CliOptions& o, const std::string&) { o.check = true; }},
      {"--wait-limit", "SECONDS",
       "cancel the update when the device has not asked for\nthe firmware within SECONDS of "
       "waiting (1 to 86400);\nwithout it the wait has no limit",
       [](CliOptions& o, const std::string& v) {
         o.waitLimitSeconds = WaitLimit(v);
         if (!o.waitLimitSeconds) {
           o.error = "--wait-limit needs a whole number of seconds from 1 to 86400, not " + v;
         }
       }},
      {"--expect-sha256", "HEX",
       "refuse to start unless the firmware image's SHA-256 is\nHEX (64 hex digits; case and "
       "blanks do not matter)",
       [](CliOptions& o, const std::string& v) {
         o.expectSha256 = minisign::ParseSha256Text(v);
         if (!o.expectSha256) {
           o.error = "--expect-sha256 needs the image's SHA-256 as 64 hex digits, not " + v;
         }
       }},
      {"--station", nullptr,
       "update the devices on every offered port (or on each\n--port given) at the same time, "
       "with a table of their\nprogress and a summary",
       [](CliOptions& o, const std::string&) { o.station = true; }},
      {"--watch", nullptr,
       "keep running and update each serial adapter plugged\nin from now on, once: it is "
       "updated again only\nafter it was unplugged and plugged in again; one\nline per device; "
       "Ctrl-C ends the watch",
       [](CliOptions& o, const std::string&) {
         o.watch = true;
         o.station = true;  // a station whose ports come and go
       }},
      {"--report", "FILE",
       "with --station or --watch: add one line per device to\nFILE, a CSV file (a file ending "
       "in .jsonl gets one\nJSON object per device instead)",
       [](CliOptions& o, const std::string& v) { o.reportFile = v; }},
      {"--trace-dir", "DIR",
       "with --station or --watch: write each session's wire\ntrace to a file of its own in DIR, "
       "named by port\nand time (the report's trace column names it)",
       [](CliOptions& o, const std::string& v) { o.traceDir = v; }},
      {"--list-ports", nullptr, VT_LIST_PORTS_TEXT,
       [](CliOptions& o, const std::string&) { o.listPorts = true; }},
      {"--version", nullptr, "show the version, and exit",
       [](CliOptions& o, const std::string&) { o.version = true; }},
      {"--help", nullptr, "show this text, and exit",
       [](CliOptions& o, const std::string&) { o.help = true; }},
  };
  return table;
}

CliOptions ParseCliOptions(int argc, char** argv) {
  CliOptions options;
  options.startupArgs.push_back(argc > 0 ? argv[0] : "brisk-update-cli");
  std::vector<std::string> seen;
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    const std::string arg = argv[i];
    if (IsPortSwitch(arg)) {
      const long n = PortSwitchNumber(arg);
      if (n < kLowestPort || n > kHighestPort) {
        options.error = arg + " names no serial port (COM1 to COM100)";
      } else {
        options.startupArgs.push_back(arg);
        options.portSwitches.push_back(arg);
      }
      continue;
    }
    const CliOptionSpec* spec = nullptr;
    std::optional<std::string> inlineValue;
    for (const CliOptionSpec& s : CliOptionTable()) {
      const std::string name = s.name;
      if (arg == name) {
        spec = &s;
      } else if (s.valueName != nullptr && arg.rfind(name + "=", 0) == 0) {
        spec = &s;
        inlineValue = arg.substr(name.size() + 1);
      }
      if (spec != nullptr) break;
    }
    if (spec == nullptr) {
      options.error = (arg.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + arg;
      break;
    }
    const std::string name = spec->name;
    // --port may come again for --station; that is settled once every argument is read.
    for (const std::string& earlier : seen) {
      if (earlier == name && name != "--port") options.error = name + " is given more than once";
    }
    if (!options.error.empty()) break;
    seen.push_back(name);
    std::string value;
    if (spec->valueName != nullptr) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      if (LooksLikeAnArgument(name, value)) {
        options.error =
            name + " needs " + spec->valueName + (value.empty() ? std::string() : ", not " + value);
        break;
      }
    }
    spec->apply(options, value);
  }
  if (!options.error.empty()) return options;
  if (options.check) {
    // The check looks at ports and nothing else.
    for (const std::string& other : seen) {
      if (options.error.empty() && other != "--check" && other != "--port" &&
          other != "--help" && other != "--version")
        options.error = "--check takes only --port, not " + other;
    }
    if (options.error.empty() && !options.portSwitches.empty())
      options.error = "--check takes only --port, not " + options.portSwitches.front();
  } else if (!options.station) {
    if (options.portDevices.size() > 1) options.error = "--port is given more than once";
    else if (options.reportFile) options.error = "--report works with --station or --watch only";
    else if (options.traceDir) options.error = "--trace-dir works with --station or --watch only";
  } else if (options.watch && (!options.portDevices.empty() || !options.portSwitches.empty())) {
    options.error = "--watch takes every adapter plugged in; it takes no --port or /C<n>";
  } else if (options.watch && (options.listPorts || options.traceFile)) {
    options.error = std::string("--watch and ") + (options.listPorts ? "--list-ports" : "--trace") +
                    " cannot be used together";
  } else if (options.listPorts) {
    options.error = "--station and --list-ports cannot be used together";
  } else if (options.traceFile) {
    options.error =
        "--station and --trace cannot be used together (--trace-dir DIR gives each session a "
        "trace of its own)";
  } else if (options.reportFile && options.reportFile->empty()) {
    options.error = "--report needs FILE";
  } else if (options.traceDir && options.traceDir->empty()) {
    options.error = "--trace-dir needs DIR";
  }
  return options;
}

std::string CliUsage(const std::string& programName) {
  std::string text = "Usage: " + programName +
                     " [options] [/C<n>]\n"
                     "Sends the firmware named by Kadro_VT36_Psion_Base.txt to the device over a\n"
                     "serial port.\n\n";
  AppendUsageLine(text, "/C<n>, -C<n>", "use serial port COM<n> (1 to 100)");
  for (const CliOptionSpec& s : CliOptionTable()) {
    AppendUsageLine(text,
                    std::string(s.name) + (s.valueName ? std::string(" ") + s.valueName : ""),
                    s.help);
  }
  text +=
      "\nWithout --port or /C<n> the port of the last successful update is used, or the\n"
      "only port found; when several are found and none of these picks one, they are\n"
      "listed and nothing is started.\n\n"
      "Exit status: 0 updated; 1 the update failed after the port was opened (the\n"
      "device may hold incomplete firmware); 2 the update could not start; 130 stopped\n"
      "by Ctrl-C;\n" VT_SYSTEM_END_TEXT
      "With --check: 0 every port checked is ready; 1 one is not; 2 bad usage.\n"
      "With --station: 0 every device was updated; 1 at least one was not; 2 none could\n"
      "start; 3 the report lost a device's record; 130 and 128 + the signal as above.\n"
      "With --watch, when it ends: 0 every device plugged in was updated (or none\n"
      "was), else as with --station.\n";
  return text;
}
