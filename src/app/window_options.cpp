/*
 * Reads the window program's command line and writes its usage text, both from the one table in
 * WindowOptionTable, so an option added there is parsed and listed alike. ParseWindowOptions sorts
 * each argument into a port switch, which is passed on unread in startupArgs, or a table option,
 * whose apply function stores the value. The first problem fills error and ends the reading, so a
 * caller has to look at error before it uses the other fields.
 */
#include "app/window_options.h"

#include "app/folder_separator.h"
#include "app/usage_text.h"

namespace {

#ifdef _WIN32
// A macro and not a constant, so that WindowUsage can join it to the string literals beside it.
#define VT_TRACE_EXAMPLE "set VT36_TRACE=%USERPROFILE%\\update.trace"
#else
#define VT_TRACE_EXAMPLE "VT36_TRACE=$HOME/update.trace brisk-update"
#endif

// Spelled out so that the answer does not depend on the locale.
bool IsAtoiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "/C" or "-C" followed by a number as the start-up reads it (white space and a sign may lead;
// reading stops at the first non-digit). Its value is the start-up's to judge: a number outside
// 1 to 100 is ignored there without a word.
bool IsPortSwitch(const std::string& arg) {
  // The shortest switch has three characters, such as "/C5", and the C must be a capital.
  if (arg.size() < 3 || (arg[0] != '/' && arg[0] != '-') || arg[1] != 'C') return false;
  std::size_t i = 2;
  while (i < arg.size() && IsAtoiSpace(arg[i])) ++i;
  if (i < arg.size() && (arg[i] == '+' || arg[i] == '-')) ++i;
  // One digit is enough: "-C +7x" passes, while "/C+" and "/Cx" do not.
  return i < arg.size() && arg[i] >= '0' && arg[i] <= '9';
}

// Meant to be asked after IsPortSwitch: it also matches good switches, and what is left by then is
// a bare "/C" or one with no number, such as "/Cx".
bool StartsLikeAPortSwitch(const std::string& arg) {
  return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') && arg[1] == 'C';
}

}  // namespace

const std::vector<WindowOptionSpec>& WindowOptionTable() {
  // Built at the first call and kept until the program ends, so pointers to its entries stay
  // valid.
  static const std::vector<WindowOptionSpec> table = {
      {"--firmware-folder", nullptr, "DIR",
       "look for the firmware files in DIR instead of the\nprogram's folder",
       [](WindowOptions& o, const std::string& v) {
         o.firmwareFolder = WithFolderSeparator(v);
       }},
      {"--expect-sha256", nullptr, "HEX",
       "refuse the firmware unless its image's SHA-256 is\nHEX (64 hex digits; case and "
       "blanks do not matter)",
       [](WindowOptions& o, const std::string& v) {
         o.expectSha256 = minisign::ParseSha256Text(v);
         // Reporting through error is how an apply function refuses a value; the parser looks at
         // it right after the call.
         if (!o.expectSha256) {
           o.error = "--expect-sha256 needs the image's SHA-256 as 64 hex digits, not " + v;
         }
       }},
      {"--help", "-h", nullptr, "show this text, and exit",
       [](WindowOptions& o, const std::string&) { o.help = true; }},
      {"--version", nullptr, nullptr, "show the version, and exit",
       [](WindowOptions& o, const std::string&) { o.version = true; }},
  };
  return table;
}

WindowOptions ParseWindowOptions(const std::vector<std::string>& args) {
  WindowOptions options;
  // The start-up takes the first entry as the program name, so one is put there even when args is
  // empty.
  options.startupArgs.push_back(args.empty() ? std::string("brisk-update") : args.front());
  std::vector<std::string> seen;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsPortSwitch(arg)) {
      options.startupArgs.push_back(arg);
      continue;
    }
    if (StartsLikeAPortSwitch(arg)) {
      options.error = arg + " names no serial port (/C<n>, n from 1 to 100)";
      break;
    }
    const WindowOptionSpec* spec = nullptr;
    std::optional<std::string> inlineValue;
    for (const WindowOptionSpec& s : WindowOptionTable()) {
      const std::string name = s.name;
      // The "=" form counts only for options that take a value, so "--help=x" matches nothing and
      // is refused as an unknown option.
      if (arg == name || (s.alias != nullptr && arg == s.alias)) {
        spec = &s;
      } else if (s.valueName != nullptr && arg.rfind(name + "=", 0) == 0) {
        spec = &s;
        inlineValue = arg.substr(name.size() + 1);
      }
      if (spec != nullptr) break;
    }
    if (spec == nullptr) {
      options.error = (arg.rfind("-", 0) == 0 || arg.rfind("/", 0) == 0 ? "unknown option "
                                                                        : "unexpected argument ") +
                      arg;
      break;
    }
    // The table's name is remembered, not the spelling used, so "-h --help" counts as the same
    // option given twice.
    const std::string name = spec->name;
    for (const std::string& earlier : seen) {
      if (earlier == name) options.error = name + " is given more than once";
    }
    if (!options.error.empty()) break;
    seen.push_back(name);
    std::string value;
    if (spec->valueName != nullptr) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // Steps past the value so that the loop does not read it again as an argument.
        value = args[++i];
      }
      // A value is never another option: "--firmware-folder --help" lost its folder.
      if (value.empty() || value[0] == '-') {
        // "--firmware-folder=" and a missing last value both give "needs DIR". The dash rule holds
        // for the "=" form too; a folder called "-x" can be given as "./-x".
        options.error =
            name + " needs " + spec->valueName + (value.empty() ? std::string() : ", not " + value);
        break;
      }
    }
    spec->apply(options, value);
    if (!options.error.empty()) break;
  }
  return options;
}

std::string WindowUsage(const std::string& programName, UsageLayout layout) {
  std::string text = "Usage: " + programName +
                     " [--firmware-folder DIR]\n"
                     "       [--expect-sha256 HEX] [/C<n>]\n"
                     "Opens the firmware update window.\n\n";
  AppendUsageLine(text, "/C<n>, -C<n>", "prefer the serial port COM<n> (1 to 100)", layout);
  for (const WindowOptionSpec& s : WindowOptionTable()) {
    std::string left = s.name;
    // The alias goes first, which gives "-h, --help".
    if (s.alias != nullptr) left = std::string(s.alias) + ", " + left;
    if (s.valueName != nullptr) left += std::string(" ") + s.valueName;
    AppendUsageLine(text, left, s.help, layout);
  }
#ifndef _WIN32
  AppendUsageLine(text, "--station",
                  "the station window: update the devices on several\nports at once "
                  "(brisk-update --station --help)",
                  layout);
#endif
  text += "\nEnvironment:\n";
  AppendUsageLine(text, "VT36_TRACE=FILE",
                  "write a wire trace of the update to FILE (every byte\nsent and received, with "
                  "its time and step) for\nsupport: " VT_TRACE_EXAMPLE,
                  layout);
#ifndef _WIN32
  text += "\nPorts: COM<n>=DEVICE entries in the [Ports] section of\n"
          "$XDG_CONFIG_HOME/Quorvane Systems/brisk-update.ini,";
  text += "\nplus the serial adapters found.\n";
#endif
  text += "\nAnything else on the command line is refused (exit status 2).\n";
  return text;
}

std::string WindowUsageError(const std::string& programName, const std::string& error,
                             UsageLayout layout) {
  return programName + ": " + error + "\n\n" + WindowUsage(programName, layout);
}
