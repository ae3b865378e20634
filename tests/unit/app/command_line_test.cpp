/*
 * Checks how argv becomes the port override: the split into switches and plain words, the reading
 * of the /C number, and the start-up that sets the same override from a whole command line and
 * hands back the folders. Each test that reads the override starts with a new app object. It stays
 * at -1 until a valid switch sets it, so -1 in a table row means that nothing was accepted.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"

namespace {

// ---- The /C switch, through the framework's splitting of argv ----

struct SwitchCase {
  std::vector<std::string> args;  // after the program name
  int expectedOverride;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << '[' << a << ']';
}

class PortSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(PortSwitchTest, SetsTheOverrideOnlyForAValidCapitalCSwitch) {
  CBrisk_UpdateApp app;
  CCommandLine commandLine(app);
  std::vector<std::string> argv{"update"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  ParseCommandLine(commandLine, argv);
  EXPECT_EQ(app.m_nPortOverride, GetParam().expectedOverride);
}

// Valid numbers run from 1 to 100, and a refused switch leaves the earlier value alone: /C5 then
// /C200 stays 5, while /C5 then /C9 gives 9. Blanks and a plus sign may stand before the digits,
// and reading stops at the first character after them that is no digit, so /C7x is 7. In //C5 only
// one slash is stripped; the rest, /C5, does not begin with C.
INSTANTIATE_TEST_SUITE_P(
    Table, PortSwitchTest,
    ::testing::Values(SwitchCase{{"/C5"}, 5}, SwitchCase{{"/C1"}, 1}, SwitchCase{{"/C100"}, 100},
                      SwitchCase{{"/C0"}, -1}, SwitchCase{{"/C101"}, -1}, SwitchCase{{"/C-4"}, -1},
                      SwitchCase{{"/c5"}, -1}, SwitchCase{{"C5"}, -1}, SwitchCase{{"/C"}, -1},
                      SwitchCase{{"/C7x"}, 7}, SwitchCase{{"/C", "5"}, -1},
                      SwitchCase{{"/C5", "/C9"}, 9}, SwitchCase{{"/C5", "/C200"}, 5},
                      SwitchCase{{"/C5", "/C0"}, 5}, SwitchCase{{"-C12"}, 12},
                      SwitchCase{{"/C 5"}, 5}, SwitchCase{{"/C\t+8"}, 8}, SwitchCase{{"/C+"}, -1},
                      SwitchCase{{"/C 5 6"}, 5}, SwitchCase{{"/C99999999999999999999"}, -1},
                      SwitchCase{{"/X5", "/C3", "file.txt"}, 3}, SwitchCase{{"//C5"}, -1}));

// Five strings give four arguments, as the program name is skipped.
TEST(SplitArguments, StripsOneSwitchCharacterAndMarksTheLast) {
  const auto args = SplitArguments({"prog", "/C5", "-x", "plain", "//y"});
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0].text, "C5");
  EXPECT_TRUE(args[0].isSwitch);
  EXPECT_EQ(args[1].text, "x");
  EXPECT_TRUE(args[1].isSwitch);
  EXPECT_EQ(args[2].text, "plain");
  EXPECT_FALSE(args[2].isSwitch);
  EXPECT_EQ(args[3].text, "/y");
  EXPECT_TRUE(args[3].isSwitch);
  EXPECT_FALSE(args[2].isLast);
  EXPECT_TRUE(args[3].isLast);
}

// ---- The shared start-up ----

class FixedEnvironment : public StartupEnvironment {
 public:
  std::string ProgramFolder() override { return "/opt/update/"; }
  std::string TempFolder() override { return "/tmp/private/"; }
  std::string TraceFile() override { return "/home/u/update.trace"; }
};

TEST(StartApplication, NamesTheAppReadsTheSwitchAndTheFolders) {
  CBrisk_UpdateApp app;
  app.m_strAppName = "something-else";
  FixedEnvironment environment;
  // --port is no /C switch and /Cx has no number, so neither disturbs the 7.
  const StartupFolders folders =
      StartApplication(app, {"/opt/update/brisk-update", "--port", "/C7", "/Cx"}, environment);
  EXPECT_EQ(app.m_strAppName, "brisk-update");
  EXPECT_EQ(app.m_nPortOverride, 7);
  EXPECT_EQ(folders.programFolder, "/opt/update/");
  EXPECT_EQ(folders.tempFolder, "/tmp/private/");
  EXPECT_EQ(folders.traceFile, "/home/u/update.trace");
}

}  // namespace
