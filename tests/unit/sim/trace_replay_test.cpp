// The replay of a trace's device side, in virtual time: when each answer goes out after the
// host's matching byte, and how a host that departs from the trace, sends more, or stops short
// is told.
#include "sim/trace_replay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

const char kTrace[] =
    "# brisk-update wire trace, format 2\n"     // 1
    "     100 phase waiting\n"                  // 2
    "     100 tx    C0  |.|\n"                  // 3
    "     600 rx    D0  |.|  since 100\n"       // 4: read on the next tick
    "     600 tx    C0  |.|\n"                  // 5
    "     600 phase identification\n"           // 6
    "    1100 tx    26 25  |&%|\n"              // 7
    "    1103 rx    54 51  |TQ|  since 1103\n"  // 8: waited for
    "    1103 phase page 1 of 1\n"              // 9
    "    1200 tx    00  |.|\n"                  // 10
    "    1237 rx    21  |!|  since 1237\n"      // 11
    "    1260 tx    01  |.|\n"                  // 12
    "    1260 drop  40  |@|  since 1237\n"      // 13: a stray byte behind the '!'
    "    1300 rx    21  |!|  since 1300\n"      // 14
    "    1320 event close\n"                    // 15
    "    9300 note  outcome: updated\n"         // 16
    "    9300 note  result: exit status 0\n";   // 17

constexpr std::uint64_t kStart = 5'000'000;  // the host's first byte, into the replay

WireTraceFile Parse(const std::string& text) {
  std::string error;
  auto trace = ParseWireTrace(text, error);
  EXPECT_TRUE(trace) << error;
  return trace.value_or(WireTraceFile{});
}

// Host bytes as (value, microseconds after kStart).
void Send(TraceReplay& replay, const std::vector<std::pair<std::uint8_t, std::uint64_t>>& bytes) {
  for (const auto& [value, at] : bytes) replay.Receive(value, kStart + at);
}

TEST(TraceReplay, AnswersAsLongAfterTheHostsBytesAsInTheTrace) {
  TraceReplay replay(Parse(kTrace));
  EXPECT_EQ(replay.HostBytesExpected(), 6u);
  EXPECT_FALSE(replay.NextOutputTime());  // nothing before the host's first byte
  EXPECT_FALSE(replay.EndTime());

  Send(replay, {{0xC0, 0}});
  // Read on the host's tick 500 ms later, it came somewhere in between: halfway.
  EXPECT_EQ(replay.NextOutputTime(), kStart + 250'000);
  EXPECT_TRUE(replay.TakeOutput(kStart + 249'999).empty());
  EXPECT_EQ(replay.TakeOutput(kStart + 250'000), std::vector<std::uint8_t>{0xD0});

  Send(replay, {{0xC0, 500'000}, {0x26, 1'000'000}, {0x25, 1'000'000}});
  // Waited for: 3 ms after the host's last byte, as read; the next byte one byte time later.
  EXPECT_EQ(replay.NextOutputTime(), kStart + 1'003'000);
  EXPECT_EQ(replay.TakeOutput(kStart + 1'003'000), std::vector<std::uint8_t>{'T'});
  EXPECT_EQ(replay.TakeOutput(kStart + 1'003'000 + TraceReplay::kByteTimeUs),
            std::vector<std::uint8_t>{'Q'});

  Send(replay, {{0x00, 1'100'000}});
  // The dropped '@' right behind the answer it followed, before the host's next byte.
  EXPECT_EQ(replay.TakeOutput(kStart + 1'137'000 + TraceReplay::kByteTimeUs),
            (std::vector<std::uint8_t>{'!', '@'}));
  EXPECT_FALSE(replay.NextOutputTime());
  Send(replay, {{0x01, 1'160'000}});
  EXPECT_EQ(replay.TakeOutput(kStart + 1'200'000), std::vector<std::uint8_t>{'!'});

  // Over when the trace's time from the host's last byte to its close of the port has passed,
  // and a little more (the trace's host told its user the outcome only later).
  const std::uint64_t end = kStart + 1'160'000 + 60'000 + TraceReplay::kEndGraceUs;
  EXPECT_EQ(replay.EndTime(), end);
  replay.Tick(end - 1);
  EXPECT_FALSE(replay.Over(end - 1));
  EXPECT_TRUE(replay.Over(end));
  EXPECT_TRUE(replay.Followed());
  EXPECT_EQ(replay.DeviceBytesSent(), replay.DeviceBytesRecorded());
  EXPECT_EQ(replay.RecordedEnd(),
            (std::vector<std::string>{"outcome: updated", "result: exit status 0"}));
  EXPECT_EQ(replay.Verdict(end),
            "the host followed the trace to its end (6 bytes from the host, 6 from the device)");
}

TEST(TraceReplay, AFormatOneAnswerGoesOutShortlyBeforeTheHostReadIt) {
  std::string format1;
  for (std::size_t at = 0, end; at < sizeof kTrace - 1; at = end + 1) {
    end = std::string(kTrace).find('\n', at);
    std::string line = std::string(kTrace).substr(at, end - at);
    if (const auto since = line.find("  since "); since != std::string::npos) line.resize(since);
    format1 += line + "\n";
  }
  format1.replace(format1.find("format 2"), 8, "format 1");
  TraceReplay replay(Parse(format1));
  Send(replay, {{0xC0, 0}});
  EXPECT_EQ(replay.NextOutputTime(), kStart + 480'000);
  replay.TakeOutput(kStart + 480'000);
  Send(replay, {{0xC0, 500'000}, {0x26, 1'000'000}, {0x25, 1'000'000}});
  // Read 3 ms after the host's byte: halfway between, never before the byte it answers.
  EXPECT_EQ(replay.NextOutputTime(), kStart + 1'001'000);
}

TEST(TraceReplay, AHostThatSendsAnotherByteIsToldWhereAndTheDeviceFallsSilent) {
  TraceReplay replay(Parse(kTrace));
  Send(replay, {{0xC0, 0}});
  replay.TakeOutput(kStart + 250'000);
  Send(replay, {{0xC0, 500'000}, {0x26, 1'000'000}, {0x24, 1'000'000}});
  EXPECT_TRUE(replay.Departed());
  EXPECT_FALSE(replay.Followed());
  EXPECT_FALSE(replay.NextOutputTime());
  EXPECT_TRUE(replay.TakeOutput(kStart + 10'000'000).empty());
  EXPECT_EQ(replay.Verdict(kStart + 2'000'000),
            "the host departed from the trace at byte 4 of 6: it sent 24 '$' where the trace has "
            "25 '%' (trace line 7, 1100 ms, phase identification), 6.000 s into the replay");
  // Over once the host has been quiet a little while.
  Send(replay, {{0x26, 1'200'000}});
  EXPECT_FALSE(replay.Over(kStart + 1'200'000 + TraceReplay::kGraceUs - 1));
  EXPECT_TRUE(replay.Over(kStart + 1'200'000 + TraceReplay::kGraceUs));
}

TEST(TraceReplay, AHostThatSendsMoreOrStopsShortDidNotFollow) {
  {
    TraceReplay replay(Parse(kTrace));
    Send(replay, {{0xC0, 0},
                  {0xC0, 500'000},
                  {0x26, 1'000'000},
                  {0x25, 1'000'000},
                  {0x00, 1'100'000},
                  {0x01, 1'160'000},
                  {0x55, 1'170'000}});
    EXPECT_FALSE(replay.Followed());
    EXPECT_THAT(replay.Verdict(kStart + 1'170'000),
                HasSubstr("the host sent more than the trace: 55 'U' after its last byte (trace "
                          "line 12, 1260 ms, phase page 1 of 1)"));
  }
  {
    TraceReplay replay(Parse(kTrace));
    Send(replay, {{0xC0, 0}});
    // The next byte was 500 ms later in the trace; silence for kStallUs beyond that is a stop.
    const std::uint64_t stop = kStart + 500'000 + TraceReplay::kStallUs;
    EXPECT_EQ(replay.EndTime(), stop);
    replay.Tick(stop - 1);
    EXPECT_FALSE(replay.Departed());
    replay.Tick(stop);
    EXPECT_TRUE(replay.Departed());
    EXPECT_EQ(replay.Verdict(stop),
              "the host stopped: byte 2 of 6 (C0) did not come within 5.000 s of its time in the "
              "trace (trace line 5, 600 ms, phase waiting), 10.500 s into the replay");
  }
}

}  // namespace
