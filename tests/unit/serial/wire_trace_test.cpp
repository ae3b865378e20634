// The wire trace of whole sessions in virtual time, read back as a script would read it and
// held against what the simulated line and the device saw.
#include "serial/wire_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "serial/wire_trace_reader.h"
#include "unit/engine/engine_rig.h"

namespace engine_test {
namespace {

struct TraceRecord {
  std::uint32_t ms = 0;
  std::string tag;
  std::string data;
  std::vector<std::uint8_t> bytes;  // tx, rx, drop
};

// Parses the trace the way the file's header describes it; a line that fits no record fails.
std::vector<TraceRecord> ParseTrace(const std::string& text) {
  static const std::regex kRecord(R"(^ *([0-9]+) (tx|rx|drop|phase|event|note) +(.*)$)");
  static const std::regex kBytes(R"(^((?:[0-9A-F]{2} ?)+) +\|(.*)\|(?:  since [0-9]+)?$)");
  std::vector<TraceRecord> records;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kRecord)) << "not a record: " << line;
    if (m.empty()) continue;
    TraceRecord r{static_cast<std::uint32_t>(std::stoul(m[1])), m[2], m[3], {}};
    if (r.tag == "tx" || r.tag == "rx" || r.tag == "drop") {
      std::smatch b;
      const std::string data = r.data;
      EXPECT_TRUE(std::regex_match(data, b, kBytes)) << "bad bytes: " << line;
      std::istringstream hex(b[1]);
      unsigned value = 0;
      while (hex >> std::hex >> value) r.bytes.push_back(static_cast<std::uint8_t>(value));
      EXPECT_EQ(b[2].length(), r.bytes.size()) << line;
    }
    records.push_back(std::move(r));
  }
  return records;
}

struct TraceCase {
  const char* name;
  FaultPlan plan;
  std::vector<std::string> phases;  // every phase record, in order
};

FaultPlan FloodAndReject() {
  FaultPlan plan;
  plan.floodDuringWakeUpMs = 300;  // read and thrown away while the wake-up drains the line
  plan.rejectPage = 1;
  plan.rejectCount = 2;
  return plan;
}

const TraceCase kTraceCases[] = {
    {"Clean",
     {},
     {"wake-up", "waiting", "identification", "version", "ready", "page 1 of 3", "page 2 of 3",
      "page 3 of 3", "end marker"}},
    {"FloodAndRejectedPage",
     FloodAndReject(),
     {"wake-up", "waiting", "identification", "version", "ready", "page 1 of 3", "page 2 of 3",
      "page 2 of 3 (sent again, 1)", "page 2 of 3 (sent again, 2)", "page 3 of 3", "end marker"}},
};

class WireTraceSessions : public ::testing::TestWithParam<TraceCase> {};

TEST_P(WireTraceSessions, RecordEveryByteInOrderWithItsTimeAndPhase) {
  EngineRig s(GetParam().plan, PatternImage(3));
  std::ostringstream out;
  const std::uint32_t startTick = s.rig.clock.TickAt(s.rig.clock.NowUs());
  WireTrace trace(s.rig.line, s.rig.clock, out, {"test run"});
  s.UseComm(trace);
  s.dlg().AnnounceSessionsTo(&trace);
  ASSERT_TRUE(s.RunSession());
  ASSERT_EQ(s.dlg().Session().Result(), SessionResult::kUpdated);
  trace.Flush();

  const std::vector<TraceRecord> records = ParseTrace(out.str());
  ASSERT_FALSE(records.empty());
  EXPECT_NE(out.str().find("# test run\n"), std::string::npos);

  std::vector<std::string> phases;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> sent;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> received;  // read or thrown away
  std::uint32_t last = 0;
  for (const TraceRecord& r : records) {
    EXPECT_GE(r.ms, last) << "time went backwards at " << r.tag << ' ' << r.data;
    last = r.ms;
    if (r.tag == "phase") phases.push_back(r.data);
    for (std::uint8_t b : r.bytes) (r.tag == "tx" ? sent : received).push_back({r.ms, b});
  }
  EXPECT_EQ(phases, GetParam().phases);

  // Every byte the device heard was written, in order, before it arrived, and not long before.
  const std::vector<TimedByte>& heard = s.rig.device.Heard();
  ASSERT_EQ(sent.size(), heard.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    ASSERT_EQ(sent[i].second, heard[i].value) << "byte " << i;
    const std::uint32_t arrived = s.rig.clock.TickAt(heard[i].atUs) - startTick;
    EXPECT_LE(sent[i].first, arrived) << "byte " << i;
    EXPECT_LE(arrived - sent[i].first, 100u) << "byte " << i;
  }
  // Every byte that reached the port was read or thrown away, in order, after it arrived.
  const auto& delivered = s.rig.line.Delivered();
  ASSERT_EQ(received.size(), delivered.size());
  for (std::size_t i = 0; i < delivered.size(); ++i) {
    ASSERT_EQ(received[i].second, delivered[i].value) << "byte " << i;
    EXPECT_GE(received[i].first, s.rig.clock.TickAt(delivered[i].atUs) - startTick) << i;
  }

  // The reader of --replay reads the same records, and the bytes read or thrown away came after
  // the time their record says the input was last seen empty (or, where a wait for input ended
  // on them, within the millisecond before it).
  std::string error;
  const auto read = ParseWireTrace(out.str(), error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->format, 2);
  ASSERT_EQ(read->records.size(), records.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ::TraceRecord& r = read->records[i];
    EXPECT_EQ(r.ms, records[i].ms);
    EXPECT_EQ(TraceTagName(r.tag), records[i].tag);
    EXPECT_EQ(r.bytes, records[i].bytes);
    if (r.bytes.empty()) {
      EXPECT_EQ(r.text, records[i].data);
    }
    if (r.tag == TraceTag::kTx) continue;
    EXPECT_EQ(r.sinceMs.has_value(),
              r.tag != TraceTag::kPhase && r.tag != TraceTag::kEvent && r.tag != TraceTag::kNote);
    for (std::size_t b = 0; b < r.bytes.size(); ++b, ++next) {
      ASSERT_LT(next, delivered.size());
      EXPECT_GE(s.rig.clock.TickAt(delivered[next].atUs) - startTick + 1, *r.sinceMs)
          << "byte " << next;
    }
  }

  // The port's own events frame the bytes.
  EXPECT_EQ(records.front().tag, "phase");
  EXPECT_EQ(records[1].data, "open \\\\.\\COM3");
  EXPECT_EQ(records.back().data, "close");
}

INSTANTIATE_TEST_SUITE_P(Transfer, WireTraceSessions, ::testing::ValuesIn(kTraceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WireTrace, PurgedInputIsShownAsDropped) {
  VirtualClock clock;
  FaultPlan plan;
  plan.floodDuringWakeUpMs = 20;
  plan.floodByte = 0x55;
  DeviceModel device(plan);
  SimulatedLine line(clock, device);
  line.AddPort(3);
  std::ostringstream out;
  WireTrace trace(line, clock, out);
  const CommHandle h = trace.CreateFile("\\\\.\\COM3");
  ASSERT_NE(h, kInvalidCommHandle);
  std::uint32_t written = 0;
  const std::uint8_t wakeUp[] = {'<', '#', ':', 'P'};
  ASSERT_TRUE(trace.WriteFile(h, wakeUp, 4, &written));
  clock.Sleep(100);
  ASSERT_TRUE(trace.PurgeComm(h, comm::kPurgeRxClear));
  std::uint32_t waiting = 1;
  ASSERT_TRUE(line.ClearCommError(h, &waiting));
  EXPECT_EQ(waiting, 0u);
  trace.Flush();

  std::size_t dropped = 0;
  for (const TraceRecord& r : ParseTrace(out.str())) {
    if (r.tag != "drop") continue;
    for (std::uint8_t b : r.bytes) EXPECT_EQ(b, 0x55);
    dropped += r.bytes.size();
  }
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(dropped, line.Delivered().size());
  EXPECT_NE(out.str().find(" event purge input\n"), std::string::npos);
}

TEST(WireTrace, NotesAreOneRecordPerLineWithoutControlCharacters) {
  VirtualClock clock;
  DeviceModel device;
  SimulatedLine line(clock, device);
  std::ostringstream out;
  WireTrace trace(line, clock, out);
  trace.Note("message box \"Caption\":\nfirst line     \nfile \x1b[2Jname");
  const std::vector<TraceRecord> records = ParseTrace(out.str());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].data, "message box \"Caption\":");
  EXPECT_EQ(records[1].data, "first line     ");
  EXPECT_EQ(records[2].data, "file \\x1B[2Jname");
}

}  // namespace
}  // namespace engine_test
