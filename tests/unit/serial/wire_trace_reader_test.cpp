// The wire trace's reader: every record kind as the program writes it, the same trace as the
// window or the console on Linux or Windows leaves it, and damaged files, each refused with the
// line and what is wrong, never a crash.
#include "serial/wire_trace_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kTrace[] =
    "# brisk-update wire trace, format 2\n"
    "# brisk-update-cli 2.0.0.64\n"
    "# <ms since start> <tx|rx|drop|phase|event|note> <data>; bytes in hex, then |text|\n"
    "      45 note  Firmware version  =  9.99 test\n"
    "      73 phase wake-up\n"
    "# port: \\\\.\\COM2 = /dev/ttyUSB0\n"
    "     106 event open /dev/ttyUSB0 (COM2)\n"
    "     106 tx    3C 23 3A 50                                      |<#:P|\n"
    "    4039 rx    D0                                               |.|  since 3539\n"
    "    4545 phase page 1 of 3 (sent again, 1)\n"
    "    4545 tx    7C 20 7C 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D  || |ABCDEFGHIJKLM|\n"
    "    4709 drop  40                                               |@|  since 4612\n"
    "   12766 note  The firmware has been successfully updated.     \n"
    "   12766 note  \n"
    "   12766 note  result: exit status 0\n";

std::string WithLineEnds(const std::string& text, const std::string& end) {
  std::string out;
  for (const char c : text) out += c == '\n' ? end : std::string(1, c);
  return out;
}

struct LayoutCase {
  const char* name;
  std::string text;
};

class TraceLayouts : public ::testing::TestWithParam<LayoutCase> {};

// The same records whether the file has LF or CRLF line ends, or a byte order mark.
TEST_P(TraceLayouts, ReadEveryRecordKind) {
  std::string error;
  const auto trace = ParseWireTrace(GetParam().text, error);
  ASSERT_TRUE(trace) << error;
  EXPECT_EQ(trace->format, 2);
  ASSERT_EQ(trace->comments.size(), 4u);
  EXPECT_EQ(trace->comments[3], "port: \\\\.\\COM2 = /dev/ttyUSB0");
  const std::vector<TraceRecord>& r = trace->records;
  ASSERT_EQ(r.size(), 11u);
  EXPECT_EQ(r[0].tag, TraceTag::kNote);
  EXPECT_EQ(r[0].text, "Firmware version  =  9.99 test");
  EXPECT_EQ(r[1].text, "wake-up");
  EXPECT_EQ(r[2].tag, TraceTag::kEvent);
  EXPECT_EQ(r[2].text, "open /dev/ttyUSB0 (COM2)");
  EXPECT_EQ(r[3].line, 8);
  EXPECT_EQ(r[3].ms, 106u);
  EXPECT_EQ(r[3].tag, TraceTag::kTx);
  EXPECT_EQ(r[3].bytes, (std::vector<std::uint8_t>{'<', '#', ':', 'P'}));
  EXPECT_FALSE(r[3].sinceMs);
  EXPECT_EQ(r[4].tag, TraceTag::kRx);
  EXPECT_EQ(r[4].bytes, std::vector<std::uint8_t>{0xD0});
  EXPECT_EQ(r[4].sinceMs, 3539u);
  EXPECT_EQ(r[5].text, "page 1 of 3 (sent again, 1)");
  // A '|' among the bytes' text does not end it early.
  EXPECT_EQ(r[6].bytes.size(), 16u);
  EXPECT_EQ(r[6].bytes[0], '|');
  EXPECT_EQ(r[7].tag, TraceTag::kDrop);
  EXPECT_EQ(r[7].sinceMs, 4612u);
  EXPECT_EQ(r[8].text, "The firmware has been successfully updated.     ");
  EXPECT_EQ(r[9].text, "");
  EXPECT_EQ(r[10].ms, 12766u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TraceLayouts,
    ::testing::Values(LayoutCase{"Lf", kTrace}, LayoutCase{"CrLf", WithLineEnds(kTrace, "\r\n")},
                      LayoutCase{"ByteOrderMarkAndCrLf",
                                 "\xEF\xBB\xBF" + WithLineEnds(kTrace, "\r\n")},
                      LayoutCase{"NoLastLineEnd", std::string(kTrace, sizeof kTrace - 2)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WireTraceReader, ReadsFormatOneAndATraceWithoutItsHeader) {
  std::string error;
  auto one = ParseWireTrace(
      "# brisk-update wire trace, format 1\n"
      "    4039 rx    D0                                               |.|\n",
      error);
  ASSERT_TRUE(one) << error;
  EXPECT_EQ(one->format, 1);
  EXPECT_FALSE(one->records.at(0).sinceMs);

  // Pasted into a mail from the middle: the records are still records.
  auto bare = ParseWireTrace(
      "     106 tx    3C 23                                            |<#|\n", error);
  ASSERT_TRUE(bare) << error;
  EXPECT_EQ(bare->format, 1);
  EXPECT_EQ(bare->records.at(0).bytes, (std::vector<std::uint8_t>{'<', '#'}));

  auto empty = ParseWireTrace("", error);
  ASSERT_TRUE(empty) << error;
  EXPECT_TRUE(empty->records.empty());
}

struct BadCase {
  const char* name;
  std::string text;
  std::string error;
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class DamagedTraces : public ::testing::TestWithParam<BadCase> {};

TEST_P(DamagedTraces, AreRefusedWithTheLineAndTheReason) {
  std::string error;
  EXPECT_FALSE(ParseWireTrace(GetParam().text, error));
  EXPECT_EQ(error, GetParam().error);
}

const std::string kHead = "# brisk-update wire trace, format 2\n";

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedTraces,
    ::testing::Values(
        BadCase{"NotATrace", "Hello,\nplease find attached\n",
                "line 1: not a record (\"<ms> <tag> <data>\") nor a comment (is this a wire "
                "trace?)"},
        BadCase{"Binary",
                std::string("\x7F"
                            "ELF\x02\x01",
                            6),
                "line 1: a control character (this is not a wire trace, or it is damaged)"},
        BadCase{"NewerFormat", "# brisk-update wire trace, format 3\n",
                "line 1: the trace is of format 3, newer than this program reads (up to 2); "
                "use a newer vt36-devsim"},
        BadCase{"FormatNotANumber", "# brisk-update wire trace, format two\n",
                "line 1: the format is not a number: brisk-update wire trace, format two"},
        BadCase{"UnknownTag", kHead + "      12 rxx   D0  |.|\n", "line 2: unknown record \"rxx\""},
        BadCase{"CutInTheBytes", kHead + "    4565 tx    EA 7B 0D",
                "line 2: the bytes' |text| is missing (the line is cut short?)"},
        BadCase{"CutInTheText", kHead + "    4565 tx    EA 7B 0D       |.{",
                "line 2: the |text| beside the bytes is not as long as the bytes (the line is "
                "cut short?)"},
        BadCase{"HalfAByte", kHead + "    4565 tx    EA 7 0D   |...|\n",
                "line 2: not a byte in hex at column 19"},
        BadCase{"TextDoesNotMatch", kHead + "    4565 tx    41 42   |AC|\n",
                "line 2: the |text| does not match the bytes at byte 2"},
        BadCase{"NoBytes", kHead + "    4565 rx      ||\n", "line 2: no bytes"},
        BadCase{"TrailingText", kHead + "    4565 rx    41   |A|  later\n",
                "line 2: unexpected text after the bytes"},
        BadCase{"SinceOnWrittenBytes", kHead + "    4565 tx    41   |A|  since 4000\n",
                "line 2: \"since\" on bytes written"},
        BadCase{"SinceAfterTheRecord", kHead + "    4565 rx    41   |A|  since 4566\n",
                "line 2: \"since\" is later than the record"},
        BadCase{"SinceInFormatOne",
                "# brisk-update wire trace, format 1\n    4565 rx    41   |A|  since 4000\n",
                "line 2: \"since\" in a trace of format 1"},
        BadCase{"TimeGoesBackwards", kHead + "     200 phase waiting\n     100 phase ready\n",
                "line 3: the time goes backwards (100 ms after 200 ms)"},
        BadCase{"TimeTooLarge", kHead + " 99999999999 phase waiting\n",
                "line 2: not a record (\"<ms> <tag> <data>\") nor a comment"},
        BadCase{"NoTag", kHead + "     200\n",
                "line 2: not a record (\"<ms> <tag> <data>\") nor a comment"},
        BadCase{"NulInANote", kHead + std::string("     200 note  a\0b\n", 19),
                "line 2: a control character (this is not a wire trace, or it is damaged)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
