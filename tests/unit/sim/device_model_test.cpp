#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "serial/crs232.h"
#include "unit/sim/scripted_host.h"

namespace {

std::vector<std::vector<std::uint8_t>> MakePages(int count) {
  std::vector<std::vector<std::uint8_t>> pages(count, std::vector<std::uint8_t>(256));
  for (int n = 0; n < count; ++n) {
    for (int i = 0; i < 256; ++i) pages[n][i] = static_cast<std::uint8_t>(i * 7 + n * 31 + 1);
  }
  return pages;
}

std::vector<std::uint8_t> Joined(const std::vector<std::vector<std::uint8_t>>& pages) {
  std::vector<std::uint8_t> all;
  for (const auto& p : pages) all.insert(all.end(), p.begin(), p.end());
  return all;
}

bool AnyComplaintHas(const DeviceModel& d, const std::string& words) {
  return std::any_of(d.Complaints().begin(), d.Complaints().end(),
                     [&](const std::string& c) { return c.find(words) != std::string::npos; });
}

// Index in Heard() of the first byte heard at or after atUs.
std::size_t HeardIndexFrom(const DeviceModel& d, std::uint64_t atUs) {
  const auto& h = d.Heard();
  return std::find_if(h.begin(), h.end(), [&](const TimedByte& b) { return b.atUs >= atUs; }) -
         h.begin();
}

TEST(DeviceModel, CleanTransferKeepsTheImageAndCompletes) {
  ScriptedHost host;
  HostScript script;
  script.pages = MakePages(3);
  const HostResult r = host.Run(script);

  ASSERT_EQ(r.outcome, HostOutcome::kCompleted);
  EXPECT_EQ(r.version, "TQ-PH36-2.00");
  EXPECT_EQ(r.polls, 2);  // the first poll was answered; one more on the tick that found it
  EXPECT_TRUE(r.beforeBootRequest.empty());
  EXPECT_EQ(host.device.Phase(), DevicePhase::kDone);
  EXPECT_TRUE(host.device.Completed());
  EXPECT_TRUE(host.device.Complaints().empty()) << host.device.Complaints().front();
  EXPECT_EQ(host.device.Image(), Joined(script.pages));
  EXPECT_EQ(host.device.PageTransmissions(), 3);
  EXPECT_EQ(host.device.AcceptedPages(), 3);
}

TEST(DeviceModel, EveryHostByteArrivesPacedBehindTheOneBefore) {
  ScriptedHost host;
  HostScript script;
  script.pages = MakePages(2);
  ASSERT_EQ(host.Run(script).outcome, HostOutcome::kCompleted);

  // Replay the host's writes through an ideal 57600 baud transmitter and compare with what the
  // device heard, byte for byte.
  std::vector<std::uint64_t> expectedNs;
  std::uint64_t freeAt = 0;
  for (const auto& w : host.line.Writes()) {
    for (std::size_t i = 0; i < w.bytes.size(); ++i) {
      freeAt = std::max(freeAt, w.atUs * 1000) + SimulatedLine::kByteTimeNs;
      expectedNs.push_back(freeAt);
    }
  }
  const auto& heard = host.device.Heard();
  ASSERT_EQ(heard.size(), expectedNs.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    ASSERT_EQ(heard[i].atUs, expectedNs[i] / 1000) << "byte " << i;
  }
}

TEST(DeviceModel, DeviceHearsThePagePausesAsTheHostMadeThem) {
  ScriptedHost host;
  HostScript script;
  script.pages = MakePages(1);
  ASSERT_EQ(host.Run(script).outcome, HostOutcome::kCompleted);

  // The address goes out as four one-byte writes, then 20 ms, then the data, 10 ms, checksum.
  const auto& w = host.line.Writes();
  const auto address =
      std::find_if(w.begin(), w.end(), [](const auto& c) { return c.bytes.size() == 256; }) - 4;
  const std::size_t a0 = HeardIndexFrom(host.device, address->atUs);
  const auto& heard = host.device.Heard();
  const std::uint64_t addressDone = heard[a0 + 3].atUs;
  const std::uint64_t dataFirst = heard[a0 + 4].atUs;
  const std::uint64_t dataLast = heard[a0 + 259].atUs;
  const std::uint64_t checksum = heard[a0 + 260].atUs;
  // Of the host's 20 ms pause (a tick-count wait, so 19 to 20 ms of real time), three byte times
  // went by while the address was still on the wire.
  EXPECT_GE(dataFirst - addressDone, 19000u - 521u - 1u);
  EXPECT_LE(dataFirst - addressDone, 20100u - 521u);
  // The data takes 44.4 ms on the wire, longer than the 10 ms pause: the checksum follows at once.
  EXPECT_NEAR(static_cast<double>(dataLast - dataFirst), 255 * 173.611, 1.0);
  EXPECT_NEAR(static_cast<double>(checksum - dataLast), 173.611, 1.0);
}

// ---- The device notices a host that breaks the protocol ----

struct BreachCase {
  const char* name;
  std::function<void(HostScript&)> breakIt;
  const char* complaint;  // words the complaint must contain
  DevicePhase phase;
};

class DeviceModelBreach : public ::testing::TestWithParam<BreachCase> {};

// Cases print by name, not as bytes.
void PrintTo(const BreachCase& c, std::ostream* os) { *os << c.name; }

TEST_P(DeviceModelBreach, IsComplainedAboutAndNeverCompletes) {
  ScriptedHost host;
  HostScript script;
  script.pages = MakePages(3);
  GetParam().breakIt(script);
  host.Run(script);
  EXPECT_TRUE(AnyComplaintHas(host.device, GetParam().complaint))
      << (host.device.Complaints().empty() ? "no complaint" : host.device.Complaints().front());
  EXPECT_EQ(host.device.Phase(), GetParam().phase);
  EXPECT_FALSE(host.device.Completed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceModelBreach,
    ::testing::Values(
        BreachCase{"NoWakeUp", [](HostScript& s) { s.skipWakeUp = true; }, "wake-up",
                   DevicePhase::kDone},
        BreachCase{"StrayByteBeforeIdentification",
                   [](HostScript& s) { s.strayWhileWaiting = {0x00}; },
                   "wrong identification: byte 1 is 0x00", DevicePhase::kFailed},
        BreachCase{"WrongIdentification",
                   [](HostScript& s) { s.identification = "&%*-TQ-PHH-VT36-2.01"; },
                   "wrong identification: byte 20", DevicePhase::kFailed},
        BreachCase{"AddressOutOfSequence", [](HostScript& s) { s.skipAddressFromPage = 1; },
                   "address 00000200 out of sequence: expected 00000100", DevicePhase::kFailed},
        BreachCase{"BadChecksum", [](HostScript& s) { s.badChecksumPage = 1; }, "page 1: checksum",
                   DevicePhase::kDone},
        BreachCase{"NoPauseAfterAddress", [](HostScript& s) { s.addressPauseMs = 0; },
                   "too soon", DevicePhase::kDone},
        BreachCase{"NextPageBeforeTheReply", [](HostScript& s) { s.ignoreReplies = true; },
                   "before the reply to page 0", DevicePhase::kFailed},
        BreachCase{"BytesAfterTheEndMarker", [](HostScript& s) { s.afterEndMarker = {0x00}; },
                   "after the end marker", DevicePhase::kDone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceModel, AStrayByteWhileWaitingCallsForTheWakeUpAgain) {
  FaultPlan plan;
  plan.pollsBeforeBootRequest = 2;
  ScriptedHost host(plan);
  HostScript script;
  script.pages = MakePages(1);
  script.strayWhileWaiting = {0x42};
  EXPECT_EQ(host.Run(script).outcome, HostOutcome::kCompleted);
  EXPECT_TRUE(AnyComplaintHas(host.device, "poll byte before the wake-up commands"));
  EXPECT_FALSE(host.device.Completed());
}

TEST(DeviceModel, ASessionBegunAnewWhileWaitingCompletes) {
  FaultPlan plan;
  plan.pollsBeforeBootRequest = 5;
  ScriptedHost host(plan);
  HostScript script;
  script.pages = MakePages(2);
  script.maxPolls = 3;
  ASSERT_EQ(host.Run(script).outcome, HostOutcome::kNoBootRequest);  // cancelled
  host.line.CloseHandle(host.h);
  script.maxPolls = 20;
  const HostResult r = host.Run(script);
  EXPECT_EQ(r.outcome, HostOutcome::kCompleted);
  EXPECT_EQ(r.polls, 7);  // the count starts again with the new wake-up
  EXPECT_TRUE(host.device.Completed());
}

TEST(DeviceModel, ABadChecksumIsAnsweredWithTheResendRequestAndTheResendAccepted) {
  ScriptedHost host;
  HostScript script;
  script.pages = MakePages(2);
  script.badChecksumPage = 0;
  EXPECT_EQ(host.Run(script).outcome, HostOutcome::kCompleted);
  EXPECT_EQ(host.device.PageTransmissions(), 3);
  EXPECT_EQ(host.device.Image(), Joined(script.pages));
}

TEST(DeviceModel, AShortIdentificationGetsNoAnswer) {
  ScriptedHost host;
  HostScript script;
  script.identification = "&%*-TQ-PHH-VT36-2.";
  EXPECT_EQ(host.Run(script).outcome, HostOutcome::kNoVersion);
  EXPECT_EQ(host.device.Phase(), DevicePhase::kIdentify);
}

TEST(DeviceModel, EndMarkerWithoutAnyPageDoesNotComplete) {
  ScriptedHost host;
  HostScript script;  // no pages
  EXPECT_EQ(host.Run(script).outcome, HostOutcome::kCompleted);
  EXPECT_EQ(host.device.Phase(), DevicePhase::kDone);
  EXPECT_FALSE(host.device.Completed());
}

// ---- The fault plan, as the host sees it ----

struct FaultCase {
  const char* name;
  std::function<void(FaultPlan&)> plan;
  HostOutcome outcome;
  int page;  // the page the host stopped at (-1 before the pages)
  DevicePhase phase;
  std::function<void(const ScriptedHost&, const HostResult&)> extra;
};

class DeviceModelFault : public ::testing::TestWithParam<FaultCase> {};

// Cases print by name, not as bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

TEST_P(DeviceModelFault, ShowsOnTheLineAsPlanned) {
  FaultPlan plan;
  GetParam().plan(plan);
  ScriptedHost host(plan);
  HostScript script;
  script.pages = MakePages(3);
  script.maxPolls = 8;
  const HostResult r = host.Run(script);
  host.line.Sync();
  EXPECT_EQ(r.outcome, GetParam().outcome);
  if (r.outcome != HostOutcome::kCompleted) {
    EXPECT_EQ(r.page, GetParam().page);
  }
  EXPECT_EQ(host.device.Phase(), GetParam().phase);
  EXPECT_TRUE(host.device.Complaints().empty()) << host.device.Complaints().front();
  EXPECT_EQ(host.device.Completed(), GetParam().outcome == HostOutcome::kCompleted);
  if (GetParam().extra) GetParam().extra(host, r);
}

using HR = HostResult;
using SH = ScriptedHost;
using O = HostOutcome;
using P = DevicePhase;

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceModelFault,
    ::testing::Values(
        FaultCase{"SilentBootRequest", [](FaultPlan& p) { p.silentBootRequest = true; },
                  O::kNoBootRequest, -1, P::kWaiting,
                  [](const SH& h, const HR&) {
                    EXPECT_EQ(h.device.Heard().size(), 8u + 8u);  // wake-up + 8 polls
                  }},
        FaultCase{"PollsBeforeBootRequest", [](FaultPlan& p) { p.pollsBeforeBootRequest = 3; },
                  O::kCompleted, 0, P::kDone,
                  [](const SH&, const HR& r) { EXPECT_EQ(r.polls, 5); }},
        FaultCase{"NoiseBeforeBootRequest",
                  [](FaultPlan& p) { p.noiseBeforeBootRequest = {0x11, 0xC0, 0x22}; },
                  O::kCompleted, 0, P::kDone,
                  [](const SH&, const HR& r) {
                    EXPECT_EQ(r.beforeBootRequest, (std::vector<std::uint8_t>{0x11, 0xC0, 0x22}));
                  }},
        FaultCase{"FloodDuringWakeUp",
                  [](FaultPlan& p) {
                    p.floodDuringWakeUpMs = 1500;
                    p.floodIntervalUs = 300;
                  },
                  O::kCompleted, 0, P::kDone,
                  [](const SH&, const HR& r) {
                    // The drain after "<#:P" lasts until the flood stops.
                    EXPECT_GE(r.wakeUpUs, 1500000u + 100000u + 2800000u);
                    EXPECT_TRUE(r.beforeBootRequest.empty());
                  }},
        FaultCase{"SilentVersion", [](FaultPlan& p) { p.silentVersion = true; }, O::kNoVersion,
                  -1, P::kHungUp, nullptr},
        FaultCase{"ShortVersion", [](FaultPlan& p) { p.versionText = "TQ-PH36-2.0"; },
                  O::kBadVersion, -1, P::kPages, nullptr},
        FaultCase{"LongVersion", [](FaultPlan& p) { p.versionText = "TQ-PH36-2.000"; },
                  O::kBadVersion, -1, P::kPages, nullptr},
        FaultCase{"WrongVersion", [](FaultPlan& p) { p.versionText = "TQ-PH36-2.01"; },
                  O::kBadVersion, -1, P::kPages, nullptr},
        FaultCase{"LineFeedBeforeCr", [](FaultPlan& p) { p.lineFeedBeforeCr = true; },
                  O::kBadVersion, -1, P::kPages, nullptr},
        FaultCase{"LineFeedAfterCr", [](FaultPlan& p) { p.lineFeedAfterCr = true; },
                  O::kBadReady, -1, P::kPages, nullptr},
        FaultCase{"VersionTrickles", [](FaultPlan& p) { p.versionCharGapMs = 260; },
                  O::kNoVersion, -1, P::kPages,
                  [](const SH&, const HR& r) { EXPECT_EQ(r.version, "TQ-PH36-2.00"); }},
        FaultCase{"VersionLate", [](FaultPlan& p) { p.versionDelayMs = 3000; }, O::kNoVersion,
                  -1, P::kPages, nullptr},
        FaultCase{"VersionLateButInTime", [](FaultPlan& p) { p.versionDelayMs = 2900; },
                  O::kCompleted, 0, P::kDone, nullptr},
        FaultCase{"SilentReady", [](FaultPlan& p) { p.silentReady = true; }, O::kNoReady, -1,
                  P::kHungUp, nullptr},
        FaultCase{"OtherReadyByte", [](FaultPlan& p) { p.readyByte = '?'; }, O::kBadReady, -1,
                  P::kPages, nullptr},
        FaultCase{"ReadyLate", [](FaultPlan& p) { p.readyDelayMs = 2010; }, O::kNoReady, -1,
                  P::kPages, nullptr},
        FaultCase{"ReadyLateButInTime", [](FaultPlan& p) { p.readyDelayMs = 1900; },
                  O::kCompleted, 0, P::kDone, nullptr},
        FaultCase{"RejectedFourTimes",
                  [](FaultPlan& p) {
                    p.rejectPage = 1;
                    p.rejectCount = 4;
                  },
                  O::kCompleted, 0, P::kDone,
                  [](const SH& h, const HR&) {
                    EXPECT_EQ(h.device.PageTransmissions(), 3 + 4);
                    EXPECT_EQ(h.device.Image(), Joined(MakePages(3)));
                  }},
        FaultCase{"RejectedFiveTimes",
                  [](FaultPlan& p) {
                    p.rejectPage = 1;
                    p.rejectCount = 5;
                  },
                  O::kGaveUp, 1, P::kPages,
                  [](const SH& h, const HR&) {
                    EXPECT_EQ(h.device.PageTransmissions(), 1 + 5);
                    EXPECT_EQ(h.device.AcceptedPages(), 1);
                  }},
        FaultCase{"OtherReply",
                  [](FaultPlan& p) {
                    p.otherReplyPage = 2;
                    p.otherReplyByte = '#';
                  },
                  O::kBadReply, 2, P::kPages, nullptr},
        FaultCase{"HangUp", [](FaultPlan& p) { p.hangUpPage = 1; }, O::kNoReply, 1,
                  P::kHungUp,
                  [](const SH& h, const HR&) { EXPECT_EQ(h.device.AcceptedPages(), 1); }},
        FaultCase{"SlowWrite", [](FaultPlan& p) { p.pageWriteMs = 2900; }, O::kCompleted, 0,
                  P::kDone, nullptr},
        FaultCase{"TooSlowWrite", [](FaultPlan& p) { p.pageWriteMs = 3000; }, O::kNoReply, 0,
                  P::kPages, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The line ----

TEST(SimulatedLine, BytesTakeTheirWireTimeAndReadsSeeOnlyArrivedOnes) {
  FaultPlan plan;
  plan.wakeUpRequired = false;
  plan.noiseBeforeBootRequest = std::vector<std::uint8_t>(9, 0x33);
  ScriptedHost host(plan);
  host.Open();
  host.Write(std::vector<std::uint8_t>(100, 'x'));  // wake-up chatter, which the device ignores
  const std::uint64_t t0 = host.clock.NowUs();
  host.clock.AdvanceUs(100 * 173611 / 1000 + 1);
  host.line.Sync();
  ASSERT_EQ(host.device.Heard().size(), 100u);
  EXPECT_EQ(host.device.Heard().front().atUs - t0, 173u);
  EXPECT_EQ(host.device.Heard().back().atUs - t0, 100u * 173611 / 1000);

  // A poll, heard 173 us later, is answered 200 us after that by 9 noise bytes and the boot
  // request, back to back; they land one byte time apart.
  host.Write(std::vector<std::uint8_t>{0xC0});
  const std::uint64_t t1 = host.clock.NowUs();
  const std::uint64_t firstLandsNs = (t1 + 173 + 200) * 1000 + SimulatedLine::kByteTimeNs;
  for (std::uint32_t n = 1; n <= 10; ++n) {
    const std::uint64_t landsNs = firstLandsNs + (n - 1) * SimulatedLine::kByteTimeNs;
    // Just before the n-th byte lands, n-1 are readable; just after, n.
    while ((host.clock.NowUs() + 1) * 1000 < landsNs) host.clock.AdvanceUs(1);
    EXPECT_EQ(host.Waiting(), n - 1) << "byte " << n;
    host.clock.AdvanceUs(2);
    EXPECT_EQ(host.Waiting(), n) << "byte " << n;
  }
  const std::vector<std::uint8_t> got = host.ReadAll();
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got.back(), 0xD0);
  EXPECT_EQ(host.Waiting(), 0u);
}

TEST(SimulatedLine, PurgeDropsUnsentOutputAndTheReceiveQueueOnly) {
  FaultPlan plan;
  plan.wakeUpRequired = false;
  plan.noiseBeforeBootRequest = std::vector<std::uint8_t>(20, 0x33);
  ScriptedHost host(plan);
  host.Open();
  host.Write(std::vector<std::uint8_t>{0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0});
  // 3.5 byte times later: three bytes have arrived, the fourth is on the wire.
  host.clock.AdvanceUs(3 * 174 + 87);
  host.line.PurgeComm(host.h, comm::kPurgeTxClear);
  host.clock.AdvanceUs(2000);
  host.line.Sync();
  EXPECT_EQ(host.device.Heard().size(), 4u);

  // The answer to the first poll: 21 bytes from 373.6 us on. Purge the receive queue part way.
  const std::uint32_t before = host.Waiting();
  ASSERT_GT(before, 0u);
  ASSERT_LT(before, 21u);
  host.line.PurgeComm(host.h, comm::kPurgeRxClear);
  EXPECT_EQ(host.Waiting(), 0u);
  host.clock.AdvanceUs(10000);
  EXPECT_EQ(host.Waiting(), 21u - before);  // bytes still on the wire arrive after the purge
}

TEST(SimulatedLine, OpensOnlyListedFreePortsAndOnlyOnce) {
  VirtualClock clock;
  DeviceModel device;
  SimulatedLine line(clock, device);
  line.AddPort(3);
  line.AddPort(4);
  line.HoldPort(4, true);
  for (const char* name : {"COM3", "\\\\.\\COM", "\\\\.\\COM3x", "\\\\.\\COM5", "\\\\.\\COM4",
                           "\\\\.\\COM03x", "//./COM3"}) {
    EXPECT_EQ(line.CreateFile(name), kInvalidCommHandle) << name;
  }
  const CommHandle h = line.CreateFile("\\\\.\\COM3");
  ASSERT_NE(h, kInvalidCommHandle);
  EXPECT_EQ(line.OpenedPort(), 3);
  EXPECT_EQ(line.CreateFile("\\\\.\\COM3"), kInvalidCommHandle);  // exclusive
  std::uint32_t n = 0;
  EXPECT_FALSE(line.ClearCommError(h + 1, &n));
  Dcb dcb;
  dcb.BaudRate = 57600;
  EXPECT_TRUE(line.SetCommState(h, dcb));
  EXPECT_EQ(line.LastState().BaudRate, 57600u);
  EXPECT_TRUE(line.CloseHandle(h));
  EXPECT_FALSE(line.CloseHandle(h));
  EXPECT_FALSE(line.ClearCommError(h, &n));

  line.HoldPort(4, false);
  const CommHandle h4 = line.CreateFile("\\\\.\\COM4");
  EXPECT_NE(h4, kInvalidCommHandle);
  EXPECT_EQ(line.OpenedPort(), 4);
  EXPECT_EQ(line.OpenCount(), 2);
  EXPECT_EQ(line.CloseCount(), 1);
}

TEST(SimulatedLine, BytesThatReachAClosedPortAreLost) {
  FaultPlan plan;
  plan.wakeUpRequired = false;
  ScriptedHost host(plan);
  host.Open();
  host.Write(std::vector<std::uint8_t>{0xC0});
  host.line.CloseHandle(host.h);  // the poll still goes out; the boot request comes back
  host.clock.AdvanceUs(5000);
  host.Open();
  EXPECT_EQ(host.device.Phase(), DevicePhase::kIdentify);
  EXPECT_EQ(host.Waiting(), 0u);
}

TEST(SimulatedLine, TheWaitForInputEndsAtTheMicrosecondEachByteLandsOrAtItsLimit) {
  FaultPlan plan;
  plan.wakeUpRequired = false;
  plan.noiseBeforeBootRequest = std::vector<std::uint8_t>(9, 0x33);
  ScriptedHost host(plan);
  host.Open();
  // Nothing is coming: the wait takes exactly its limit.
  std::uint64_t before = host.clock.NowUs();
  host.line.WaitForInput(host.h, 50);
  EXPECT_EQ(host.clock.NowUs() - before, 50000u);
  EXPECT_EQ(host.Waiting(), 0u);

  // A poll: the device hears it, answers 200 us later with 10 bytes back to back. Each wait
  // ends at the first microsecond its byte is readable.
  host.Write(std::vector<std::uint8_t>{0xC0});
  const std::uint64_t t1 = host.clock.NowUs();
  const std::uint64_t firstLandsNs = (t1 + 173 + 200) * 1000 + SimulatedLine::kByteTimeNs;
  for (std::uint32_t n = 1; n <= 10; ++n) {
    const std::uint64_t landsNs = firstLandsNs + (n - 1) * SimulatedLine::kByteTimeNs;
    host.line.WaitForInput(host.h, 3000);
    EXPECT_EQ(host.clock.NowUs(), (landsNs + 999) / 1000) << "byte " << n;
    EXPECT_EQ(host.ReadAll().size(), 1u) << "byte " << n;
  }
  before = host.clock.NowUs();
  host.line.WaitForInput(host.h, 3);
  EXPECT_EQ(host.clock.NowUs() - before, 3000u);
  EXPECT_EQ(host.Waiting(), 0u);
}

// The line as the port sees it, counting the reads that reach it.
class ReadCountingLine : public SimulatedLine {
 public:
  using SimulatedLine::SimulatedLine;
  bool ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* read) override {
    ++reads;
    return SimulatedLine::ReadFile(h, buffer, count, read);
  }
  int reads = 0;
};

// A handheld that chatters for a second after "<#:P": the drain throws all of it away and ends
// once the line has been quiet, a little after the chatter stops, with reads every few
// milliseconds rather than one for each of the 2000 bytes.
TEST(SimulatedLine, ADrainThroughAFloodReadsInBlocksAndEndsSoonAfterTheFloodStops) {
  FaultPlan plan;
  plan.floodDuringWakeUpMs = 1000;
  plan.floodIntervalUs = 500;
  VirtualClock clock;
  DeviceModel device(plan);
  ReadCountingLine line(clock, device);
  line.AddPort(3);
  CRS232 port(line, clock);
  ASSERT_EQ(port.Open(3, 57600, 'N', 8, 1), 1);
  ASSERT_EQ(port.WriteString("<#:P"), 1);
  const std::uint64_t floodStartsUs = 4 * SimulatedLine::kByteTimeNs / 1000;
  line.reads = 0;
  port.DrainUntilQuiet(100);

  EXPECT_EQ(port.BytesWaiting(), 0u);
  EXPECT_EQ(line.Delivered().size(), 2000u);
  const std::uint64_t lastArrivedUs = line.Delivered().back().atUs;
  EXPECT_GE(lastArrivedUs, floodStartsUs + 999000);
  // Quiet for the 100 ms counted from the read that found the last bytes, which came at most
  // one gathering pause after them.
  EXPECT_GT(clock.NowUs(), lastArrivedUs + 100000);
  EXPECT_LE(clock.NowUs(), lastArrivedUs + (100 + CRS232::kDrainGatherMs + 2) * 1000);
  EXPECT_LE(line.reads, 2 * 1000 / static_cast<int>(CRS232::kDrainGatherMs) + 10);
}

class CountingHook : public WaitIdleHook {
 public:
  void OnWaitIdle() override { ++calls; }
  int calls = 0;
};

TEST(SimulatedLine, APortDrainingAQuietLineGivesTheIdleHookItsTurnsAndKeepsItsTime) {
  FaultPlan plan;
  plan.wakeUpRequired = false;
  ScriptedHost host(plan);
  CRS232 port(host.line, host.clock);
  ASSERT_EQ(port.Open(3, 57600, 'N', 8, 1), 1);
  CountingHook hook;
  host.clock.SetIdleHook(&hook);
  const std::uint64_t before = host.clock.NowUs();
  port.DrainUntilQuiet(100);
  const std::uint64_t tookUs = host.clock.NowUs() - before;
  // Quiet for just over 100 ms, in 15 ms slices: a turn after each slice that left more to wait.
  EXPECT_GE(tookUs, 100000u);
  EXPECT_LE(tookUs, 102000u);
  EXPECT_EQ(hook.calls, 6);

  // Without the hook the slices are long and nothing is called.
  host.clock.SetIdleHook(nullptr);
  hook.calls = 0;
  port.DrainUntilQuiet(100);
  EXPECT_EQ(hook.calls, 0);
}

}  // namespace
