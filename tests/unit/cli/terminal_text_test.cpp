/*
 * Checks that text bound for a terminal cannot steer it: control characters come out as visible
 * escapes, while line feeds, tabs and valid UTF-8 pass unchanged. The table covers single
 * characters and broken sequences, the last test the length limit on a line.
 */
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SafeCase {
  const char* name;
  std::string text;
  std::string shown;
};

void PrintTo(const SafeCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalText : public ::testing::TestWithParam<SafeCase> {};

TEST_P(TerminalText, ShowsControlsAsEscapesAndKeepsTheRest) {
  EXPECT_EQ(TerminalSafe(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalText,
    ::testing::Values(SafeCase{"PlainTextLineFeedsAndTabs", "Firmware  =  2.05\n\tnext",
                               "Firmware  =  2.05\n\tnext"},
                      SafeCase{"EscapeSequences", "a\x1b]0;title\x07\x1b[2Jb",
                               "a\\x1B]0;title\\x07\\x1B[2Jb"},
                      SafeCase{"CarriageReturnAndDelete", "ok\rfake\x7f", "ok\\x0Dfake\\x7F"},
                      SafeCase{"Utf8Kept", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
                               "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
                      SafeCase{"C1ControlsInUtf8",
                               "x\xc2\x9b"
                               "2J",
                               "x\\u009B2J"},
                      SafeCase{"BytesThatAreNotUtf8", "\x9b\xff\xc3(\xe0\x80\x80\xed\xa0\x80",
                               "\\x9B\\xFF\\xC3(\\xE0\\x80\\x80\\xED\\xA0\\x80"},
                      SafeCase{"CutSequenceAtTheEnd", "ab\xe2\x82", "ab\\xE2\\x82"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalTextLines, ALongLineIsCutWithAMarkAndTheNextLineStays) {
  const std::string text = std::string(30, 'x') + "\nshort";
  // The limit counts per line: 30 bytes less 10 kept leaves 20 for the mark, and a line of exactly
  // 10 gets none.
  EXPECT_EQ(TerminalSafe(text, 10), std::string(10, 'x') + " [... 20 more bytes]\nshort");
  EXPECT_EQ(TerminalSafe(std::string(10, 'y'), 10), std::string(10, 'y'));
  EXPECT_LT(TerminalSafe(std::string(10 << 20, 'z')).size(), 2 * kTerminalLineLimit);
}

}  // namespace
