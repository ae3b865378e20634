/*
 * Exercises the command-line parser by feeding it argument lists and reading back the CliOptions
 * it returns. The error field separates the two outcomes: a refused command line carries its
 * complete message there, an accepted one leaves it empty. Refusals sit in one table that a single
 * parameterized test walks through, while accepted lines have tests of their own that look at
 * error before the parsed values. The remaining tests hold the usage text against the option
 * table, the line width and the exit statuses of the platform.
 */
#include "cli_options.h"

#include <gtest/gtest.h>

#include <sstream>

#include <string>
#include <vector>

#include "app/folder_separator.h"

namespace {

// Stands in for main: the program name goes in as argv[0], so Parse({"--check"}) calls the parser
// with argc 2. The strings belong to this call and die when it returns, so a result must hold
// copies, not pointers into argv. No null pointer follows the last entry; argc is the only bound.
CliOptions Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "brisk-update-cli");
  std::vector<char*> argv;
  // Pointers are collected only after the insert above, because growing or shifting the vector
  // moves the strings and would leave earlier pointers dangling.
  for (std::string& a : args) argv.push_back(a.data());
  return ParseCliOptions(static_cast<int>(argv.size()), argv.data());
}

// The error is the complete message, not a fragment, so a change of wording in the parser has to
// be made here too.
struct BadCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

// Messages quote the argument as typed. A value that looks like an option is refused before it is
// read as a number: "--wait-limit -3" gets "needs SECONDS, not -3", whereas 0 and 86401 get the
// range message. Where two arguments offend, one is named: with --check, --trace is reported and
// the later --json is not. The /C switch is case-sensitive, so /c5 counts as a stray argument.
const BadCase kBadCases[] = {
    {"ShortOption", {"-p", "/dev/ttyUSB0"}, "unknown option -p"},
    {"StrayArgument", {"/dev/ttyUSB0"}, "unexpected argument /dev/ttyUSB0"},
    {"UnknownLongOption", {"--prot", "/dev/ttyUSB0"}, "unknown option --prot"},
    {"SwitchWithoutSwitchCharacter", {"C5"}, "unexpected argument C5"},
    {"LowerCaseSwitch", {"/c5"}, "unexpected argument /c5"},
    {"OptionAsPort", {"--port", "--list-ports"}, "--port needs DEVICE, not --list-ports"},
    {"SwitchAsPort", {"--port", "/C3"}, "--port needs DEVICE, not /C3"},
    {"PortWithoutValue", {"--port"}, "--port needs DEVICE"},
    {"EmptyPort", {"--port="}, "--port needs DEVICE"},
    {"FolderWithoutValue", {"--firmware-folder"}, "--firmware-folder needs DIR"},
    {"PortTwice", {"--port", "/dev/a", "--port=/dev/b"}, "--port is given more than once"},
    {"ValueOnAFlag", {"--list-ports=yes"}, "unknown option --list-ports=yes"},
    {"SwitchOutOfRange", {"/C0"}, "/C0 names no serial port (COM1 to COM100)"},
    {"SwitchTooHigh", {"-C101"}, "-C101 names no serial port (COM1 to COM100)"},
    {"SwitchWithoutNumber", {"/C"}, "/C names no serial port (COM1 to COM100)"},
    {"SwitchNegative", {"/C-4"}, "/C-4 names no serial port (COM1 to COM100)"},
    {"CheckWithAnUpdateOption",
     {"--check", "--trace", "t", "--json"},
     "--check takes only --port, not --trace"},
    {"CheckWithASwitch", {"-C3", "--check"}, "--check takes only --port, not -C3"},
    {"CheckTwice", {"--check", "--check"}, "--check is given more than once"},
    {"WaitLimitZero", {"--wait-limit", "0"},
     "--wait-limit needs a whole number of seconds from 1 to 86400, not 0"},
    {"WaitLimitFraction", {"--wait-limit=1.5"},
     "--wait-limit needs a whole number of seconds from 1 to 86400, not 1.5"},
    {"WaitLimitOverADay", {"--wait-limit", "86401"},
     "--wait-limit needs a whole number of seconds from 1 to 86400, not 86401"},
    {"WaitLimitNegative", {"--wait-limit", "-3"}, "--wait-limit needs SECONDS, not -3"},
    {"ReportWithoutStation", {"--report", "r.csv"}, "--report works with --station or --watch only"},
    {"StationWithTrace", {"--station", "--trace", "t"},
     "--station and --trace cannot be used together (--trace-dir DIR gives each session a trace "
     "of its own)"},
    {"TraceDirWithoutStation", {"--trace-dir", "t"},
     "--trace-dir works with --station or --watch only"},
    {"TraceDirEmpty", {"--station", "--trace-dir="}, "--trace-dir needs DIR"},
    {"StationWithListPorts", {"--list-ports", "--station"},
     "--station and --list-ports cannot be used together"},
    {"StationTwice", {"--station", "--station"}, "--station is given more than once"},
    {"WatchWithAPort", {"--watch", "--port", "/dev/ttyUSB0"},
     "--watch takes every adapter plugged in; it takes no --port or /C<n>"},
    {"WatchWithASwitch", {"/C3", "--watch"},
     "--watch takes every adapter plugged in; it takes no --port or /C<n>"},
    {"WatchWithListPorts", {"--watch", "--list-ports"},
     "--watch and --list-ports cannot be used together"},
    {"WatchWithTrace", {"--station", "--watch", "--trace", "t"},
     "--watch and --trace cannot be used together"},
};

class BadUsage : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadUsage, IsRefusedWithAReason) {
  EXPECT_EQ(Parse(GetParam().args).error, GetParam().error);
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cli, BadUsage, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliOptions, StationTakesEachPortAndTheLimits) {
  const CliOptions o = Parse({"--station", "--port", "/dev/ttyUSB0", "--port=COM4", "--wait-limit",
                              "30", "--report", "r.csv"});
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.station);
  // Both spellings of --port feed one list, in command-line order. Without --station or --check a
  // second --port is an error, as the PortTwice case shows.
  EXPECT_EQ(o.portDevices, (std::vector<std::string>{"/dev/ttyUSB0", "COM4"}));
  EXPECT_EQ(o.waitLimitSeconds, std::optional<int>(30));
  EXPECT_EQ(o.reportFile, std::optional<std::string>("r.csv"));
}

// --watch is a station whose ports come and go: the station's options go with it.
TEST(CliOptions, WatchIsAStationAndTakesTheReport) {
  // The second round adds --station to show that it neither conflicts with --watch nor counts as
  // given twice; the first shows that --watch alone sets both flags.
  for (const auto& args : {std::vector<std::string>{"--watch", "--report", "r.csv"},
                           std::vector<std::string>{"--station", "--watch", "--report=r.csv"}}) {
    const CliOptions o = Parse(args);
    EXPECT_EQ(o.error, "");
    EXPECT_TRUE(o.watch);
    EXPECT_TRUE(o.station);
    EXPECT_EQ(o.reportFile, std::optional<std::string>("r.csv"));
  }
}

TEST(CliOptions, KnownArgumentsAreTaken) {
  const CliOptions o = Parse({"--port=/dev/ttyUSB0", "--firmware-folder", "fw", "/C7x", "-C12",
                              "--list-ports", "--version", "--help"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.portDevice, std::optional<std::string>("/dev/ttyUSB0"));
  // Ended with the system's own separator, as the window does it.
  EXPECT_EQ(o.firmwareFolder, std::optional<std::string>(std::string("fw") + kFolderSeparator));
  // Switches are kept twice: here behind the program name, and in portSwitches without it. Long
  // options and their values are left out of both lists. "/C7x" passes although text follows its
  // number.
  EXPECT_EQ(o.startupArgs, (std::vector<std::string>{"brisk-update-cli", "/C7x", "-C12"}));
  EXPECT_EQ(o.portSwitches, (std::vector<std::string>{"/C7x", "-C12"}));
  EXPECT_TRUE(o.listPorts);
  EXPECT_TRUE(o.version);
  EXPECT_TRUE(o.help);

  const CliOptions spaced = Parse({"--port", "/dev/serial/by-id/usb-x", "--firmware-folder=/a/"});
  EXPECT_EQ(spaced.error, "");
  EXPECT_EQ(spaced.portDevice, std::optional<std::string>("/dev/serial/by-id/usb-x"));
  // A folder that already ends in a separator stays as given, while "fw" above gained one.
  EXPECT_EQ(spaced.firmwareFolder, std::optional<std::string>("/a/"));
}

TEST(CliOptions, CheckTakesSeveralPorts) {
  const CliOptions o = Parse({"--port", "/dev/ttyUSB0", "--check", "--port=/dev/ttyACM0"});
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.check);
  EXPECT_EQ(o.portDevices, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM0"}));
  // With no --port the list stays empty, which leaves the caller to tell "no port named" from a
  // list of ports.
  EXPECT_TRUE(Parse({"--check"}).portDevices.empty());
}

TEST(CliOptions, UsageListsEveryOptionOfTheTable) {
  const std::string usage = CliUsage("brisk-update-cli");
  EXPECT_NE(usage.find("  /C<n>, -C<n>"), std::string::npos);
  for (const CliOptionSpec& s : CliOptionTable()) {
    // Builds the left column as the help prints it: a name with the value DEVICE becomes "  --port
    // DEVICE", and a null valueName, which marks a flag, adds nothing.
    const std::string left =
        std::string("  ") + s.name + (s.valueName ? std::string(" ") + s.valueName : "");
    EXPECT_NE(usage.find(left), std::string::npos) << usage;
  }
  // Within 80 columns.
  std::istringstream lines(usage);
  // getline strips the newline, so a line of exactly 80 characters passes and one of 81 fails.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace

// The exit statuses the help names are those the system can cause: signals on Linux, the
// console's close, log-off and shutdown on Windows, which has no SIGTERM or SIGHUP.
TEST(CliUsage, NamesTheEndsTheSystemCanCause) {
  const std::string usage = CliUsage("brisk-update-cli");
#ifdef _WIN32
  EXPECT_EQ(usage.find("SIGTERM"), std::string::npos) << usage;
  // 143 is 128 + 15, the usual status for SIGTERM, so it has no place here; 129 stays but with a
  // different explanation.
  EXPECT_EQ(usage.find("143"), std::string::npos) << usage;
  EXPECT_NE(usage.find("129 ended by the system: the console window was closed"), std::string::npos)
      << usage;
#else
  // Both follow the shell convention of 128 plus the signal number: 15 for SIGTERM, 1 for SIGHUP.
  EXPECT_NE(usage.find("(143, 129) ended by SIGTERM or SIGHUP"), std::string::npos) << usage;
#endif
}
