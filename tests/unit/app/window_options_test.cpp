// The window program's command line, shared by the Qt and the native window: its options from
// one table, /C<n> handed on to the start-up, and everything else refused.
#include "app/window_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/command_line.h"

namespace {

#ifdef _WIN32
// Checks how the window program's arguments become options, a refusal text or switches for the
// start-up. A table of argument lists drives one parameterized test of ParseWindowOptions, and
// separate tests cover the pinned checksum and the two usage layouts. The last test passes the
// parser's startupArgs on to ParseCommandLine, so it shows the port that results from both stages
// together. The separator below is the one expected on a folder given without any.
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// A row with an error text is checked for that text alone; its folder and startupArgs then count
// for nothing, which is why such rows leave them as {}.
struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> firmwareFolder;
  std::vector<std::string> startupArgs;
  std::string error;  // a part of the error text; empty: no error
};
// GoogleTest finds this overload through the argument's type and prints the row's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const OptionsCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowOptionsTable : public testing::TestWithParam<OptionsCase> {};

TEST_P(WindowOptionsTable, Parse) {
  const OptionsCase& c = GetParam();
  const WindowOptions options = ParseWindowOptions(c.args);
  if (!c.error.empty()) {
    // The search is for a part of the text, so wording around the named option may change without
    // breaking a row.
    EXPECT_NE(options.error.find(c.error), std::string::npos) << options.error;
    return;
  }
  EXPECT_EQ(options.error, "");
  EXPECT_EQ(options.firmwareFolder, c.firmwareFolder);
  EXPECT_EQ(options.startupArgs, c.startupArgs);
}

// A port switch passes here once a number follows the C, even if it picks no usable port: "/C0",
// "/C-4" and "/C 3" are handed on unchanged, while "/Cabc" and "-C" are refused. The program name
// stays first in startupArgs, and the folder option is taken out together with its value.
INSTANTIATE_TEST_SUITE_P(
    BriskUpdate, WindowOptionsTable,
    testing::Values(
        OptionsCase{"Nothing", {"brisk-update"}, std::nullopt, {"brisk-update"}, ""},
        OptionsCase{"PortSwitchesGoToTheStartUp",
                    {"brisk-update", "/C5", "-C7x", "/C0", "/C-4", "/C 3"},
                    std::nullopt,
                    {"brisk-update", "/C5", "-C7x", "/C0", "/C-4", "/C 3"},
                    ""},
        OptionsCase{"FirmwareFolderGetsASeparator",
                    {"brisk-update", "--firmware-folder", "fw", "-C3"},
                    std::string("fw") + kSep,
                    {"brisk-update", "-C3"},
                    ""},
        OptionsCase{"FirmwareFolderWithEquals",
                    {"brisk-update", "--firmware-folder=res/demo/"},
                    "res/demo/",
                    {"brisk-update"},
                    ""},
        OptionsCase{"FirmwareFolderMissing",
                    {"brisk-update", "--firmware-folder"},
                    {},
                    {},
                    "--firmware-folder needs DIR"},
        OptionsCase{"FirmwareFolderEmpty",
                    {"brisk-update", "--firmware-folder="},
                    {},
                    {},
                    "--firmware-folder needs DIR"},
        OptionsCase{"FirmwareFolderIsNoOption",
                    {"brisk-update", "--firmware-folder", "--help"},
                    {},
                    {},
                    "--firmware-folder needs DIR, not --help"},
        OptionsCase{"FirmwareFolderTwice",
                    {"brisk-update", "--firmware-folder", "a", "--firmware-folder=b"},
                    {},
                    {},
                    "--firmware-folder is given more than once"},
        OptionsCase{"MistypedOption",
                    {"brisk-update", "--firmware-foldr", "fw"},
                    {},
                    {},
                    "unknown option --firmware-foldr"},
        OptionsCase{"UnknownOption", {"brisk-update", "--bogus"}, {}, {}, "unknown option --bogus"},
        OptionsCase{
            "ConsoleOption", {"brisk-update", "--port", "x"}, {}, {}, "unknown option --port"},
        OptionsCase{"PortSwitchWithoutNumber",
                    {"brisk-update", "/Cabc"},
                    {},
                    {},
                    "/Cabc names no serial port"},
        OptionsCase{"PortSwitchAlone", {"brisk-update", "-C"}, {}, {}, "-C names no serial port"},
        OptionsCase{"SmallLetterSwitch", {"brisk-update", "/c5"}, {}, {}, "unknown option /c5"},
        OptionsCase{"PlainArgument", {"brisk-update", "C5"}, {}, {}, "unexpected argument C5"}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

// A supervisor's pin: 64 hex digits in any case, blanks anywhere; anything else is bad usage.
TEST(WindowOptions, ExpectSha256TakesTheImagesChecksum) {
  const std::string digest =
      "cf5bf93a6295241d14e56039c9c1552fe2ed828389e101d142dff71da69153ba";
  // The first 16 digits are in capitals and blanks split the value unevenly; HexText gives the 64
  // digits back in small letters without blanks, so it can be compared with digest directly.
  const WindowOptions typed = ParseWindowOptions(
      {"brisk-update", "--expect-sha256",
       "CF5BF93A6295241D 14e56039c9c1552f e2ed828389e101d1 42dff71da69153ba"});
  ASSERT_EQ(typed.error, "");
  ASSERT_TRUE(typed.expectSha256.has_value());
  EXPECT_EQ(minisign::HexText(*typed.expectSha256), digest);
  // Without the option the pin stays unset, which a caller can tell apart from a pin that was
  // given.
  EXPECT_FALSE(ParseWindowOptions({"brisk-update"}).expectSha256.has_value());
  // The three values fail for different reasons: 63 digits, 65 digits, and the right length of 64
  // with an "x" in front that is no hex digit.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"brisk-update", "--expect-sha256", digest.substr(1)},
        std::vector<std::string>{"brisk-update", "--expect-sha256=" + digest + "0"},
        std::vector<std::string>{"brisk-update", "--expect-sha256", "x" + digest.substr(1)}}) {
    const WindowOptions options = ParseWindowOptions(args);
    EXPECT_NE(options.error.find("--expect-sha256 needs the image's SHA-256 as 64 hex digits"),
              std::string::npos)
        << args.back() << ": " << options.error;
  }
  // With no value after the option the text asks for HEX, a different refusal from the one for a
  // malformed value.
  EXPECT_NE(ParseWindowOptions({"brisk-update", "--expect-sha256"}).error.find(
                "--expect-sha256 needs HEX"),
            std::string::npos);
}

TEST(WindowOptions, HelpVersionAndTheUsage) {
  EXPECT_TRUE(ParseWindowOptions({"brisk-update", "--help"}).help);
  EXPECT_TRUE(ParseWindowOptions({"brisk-update", "-h"}).help);
  EXPECT_TRUE(ParseWindowOptions({"brisk-update", "--version"}).version);
  const std::string usage = WindowUsage("brisk-update");
  // Every option of the table is in the usage, and so is the trace's variable.
  for (const WindowOptionSpec& s : WindowOptionTable()) {
    EXPECT_NE(usage.find(s.name), std::string::npos) << s.name;
  }
  EXPECT_NE(usage.find("/C<n>"), std::string::npos);
  EXPECT_NE(usage.find("VT36_TRACE"), std::string::npos);
#ifndef _WIN32
  // The leading line break and two blanks pin the option to the start of its own line, so a
  // mention inside another option's help would not satisfy this.
  EXPECT_NE(usage.find("\n  --station  "), std::string::npos) << usage;
#endif
  // Within 80 columns.
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  const std::string refusal = WindowUsageError("brisk-update", "unknown option --bogus");
  // Searching backwards from position 0 can match only at the very start, so the program's name
  // and the reason must come before the usage.
  EXPECT_EQ(refusal.rfind("brisk-update: unknown option --bogus\n\nUsage: ", 0), 0u) << refusal;
}

// In a message box's proportional font, columns made of blanks do not line up and the box
// wraps long lines: the box layout puts no blanks between words beyond one, keeps every line
// short, and gives each option a line of its own with its help below it.
TEST(WindowOptions, TheUsageForABoxReliesOnNoColumns) {
  const std::string usage =
      WindowUsageError("brisk-update", "unknown option --firmware-foldr", UsageLayout::kBox);
  std::vector<std::string> lines;
  // Splits at line breaks without losing a last line that has none: substr cuts the oversized
  // count to the end of the text, and setting from to the size then ends the loop.
  for (std::size_t from = 0; from < usage.size();) {
    const std::size_t end = usage.find('\n', from);
    lines.push_back(usage.substr(from, end - from));
    from = end == std::string::npos ? usage.size() : end + 1;
  }
  for (const std::string& line : lines) {
    // Indentation is allowed, so the search for double blanks starts at the first other character;
    // a line that is empty or all blanks has nothing to check.
    const std::size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos) continue;
    EXPECT_EQ(line.find("  ", text), std::string::npos) << line;
    EXPECT_LE(line.size(), 64u) << line;
  }
  for (const WindowOptionSpec& s : WindowOptionTable()) {
    // Finds the option's own heading: an unindented line holding its name. Help lines are ruled
    // out by their indent, and the "Usage:" and error lines by their beginnings, since these may
    // mention options too.
    const auto option = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(s.name) != std::string::npos && l[0] != ' ' && l.rfind("Usage:", 0) != 0 &&
             l.rfind("brisk-update:", 0) != 0;
    });
    ASSERT_NE(option, lines.end()) << s.name;
    // The help is read from the following line, so that line must exist before option[1] is used.
    ASSERT_NE(option + 1, lines.end());
    const std::string help(s.help);
    // Only the first line of the help is compared, with six blanks before it; a help text of
    // several lines continues below.
    EXPECT_EQ(option[1], "      " + help.substr(0, help.find('\n'))) << s.name;
  }
  // The terminal's layout keeps its columns.
  EXPECT_NE(WindowUsage("brisk-update").find("  -h, --help" + std::string(14, ' ') + "show this"),
            std::string::npos)
      << WindowUsage("brisk-update");
}

// The switches handed on keep the start-up's rules: the last valid one wins, others are
// ignored without a word.
TEST(WindowOptions, PortSwitchesKeepTheStartUpsRules) {
  struct Case {
    std::vector<std::string> args;
    int port;
  };
  // Traced through both stages, "/C5 /C9" gives 9, while "/C5 /C200" stays at 5 because 200 is
  // ignored and does not clear the earlier choice. "/C0" alone leaves -1, meaning no override, and
  // "/C7x" gives 7 because the number ends at the first other character.
  for (const Case& c : {Case{{"x", "/C5", "/C9"}, 9}, Case{{"x", "/C5", "/C200"}, 5},
                        Case{{"x", "/C0"}, -1}, Case{{"x", "-C12"}, 12}, Case{{"x", "/C7x"}, 7}}) {
    const WindowOptions options = ParseWindowOptions(c.args);
    ASSERT_EQ(options.error, "");
    // Each case gets a new app, so a port set by one case cannot pass for the result of the next.
    CBrisk_UpdateApp app;
    CCommandLine commandLine(app);
    ParseCommandLine(commandLine, options.startupArgs);
    EXPECT_EQ(app.m_nPortOverride, c.port) << c.args.back();
  }
}

}  // namespace
