// The boot loader transfer, run inside whole sessions against the device model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <sstream>

#include "engine_rig.h"
#include "serial/wire_trace.h"
#include "support/dialog_access.h"

namespace {

using namespace engine_test;
using Outcome = SessionResult;

// Runs whole update sessions on a virtual clock and then checks three records of each: the bytes
// the device model heard, the texts and boxes of the window, and the state left in the dialog, the
// port and the profile. Faults are set in a FaultPlan before the rig is built, or brought in
// during the session by a window dispatcher or by a change made while the session waits.
// ReadExchange sorts the recorded traffic into identification, page transmissions and end marker,
// so it is called once the session has ended. The sessions that end well and those that fail are
// held to opposite rules on the end marker and the remembered port.
constexpr char kFailed[] = "Firmware update failed";
constexpr char kErrorCaption[] = "Firmware Update Error";

// The start value 0u makes the running sum an unsigned int, so nothing is lost before the mask:
// 256 bytes of 0xFF give 65280, or 0xFF00, and the result is 0x00.
std::uint8_t SumOf(const std::vector<std::uint8_t>& data) {
  return static_cast<std::uint8_t>(std::accumulate(data.begin(), data.end(), 0u) & 0xFF);
}

// What each first transmission of a page showed: the progress text and how many full
// repaints the window had had by then.
struct PageShown {
  std::string progress;
  int repaints;
};

// The dispatcher keeps references to both arguments, so the rig and the vector must outlive the
// session. It must be set before the session starts, or the first pages go unseen.
void WatchPaints(EngineRig& s, std::vector<PageShown>& shown) {
  s.window().SetDispatcher([&s, &shown](const PostedMessage& m) {
    if (m.message == wm::kPaint) {
      // The snapshot comes before the message is handed on, so it holds what the window showed
      // when the paint was dispatched and nothing the dialog does in reply.
      shown.push_back({s.window().GetDlgItemText(ctl::kProgressLine), s.window().repaints()});
    }
    // Each message goes on to the dialog, paints included, so that watching does not swallow
    // anything the session relies on.
    s.dlg().WindowProc(m.message, m.wParam, m.lParam);
  });
}

// ---- Whole transfers of several sizes ----

class TransferSizes : public ::testing::TestWithParam<int> {};

TEST_P(TransferSizes, SendsEveryPageAtItsAddressPacedAndChecksummed) {
  const int pages = GetParam();
  EngineRig s({}, PatternImage(static_cast<std::size_t>(pages)));
  std::vector<PageShown> shown;
  WatchPaints(s, shown);
  ASSERT_TRUE(s.RunSession());

  EXPECT_TRUE(s.rig.device.Completed());
  EXPECT_EQ(s.rig.device.Image(), s.image());
  EXPECT_TRUE(s.rig.device.Complaints().empty());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);

  const Exchange ex = s.ReadExchange();
  ASSERT_EQ(ex.pages.size(), static_cast<std::size_t>(pages));
  for (int n = 0; n < pages; ++n) {
    const PageTransmission& p = ex.pages[static_cast<std::size_t>(n)];
    SCOPED_TRACE("page " + std::to_string(n));
    EXPECT_EQ(p.address, static_cast<std::uint32_t>(n) * 256u);
    // Four single-byte address writes, the data in one write, the checksum alone.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.calls[static_cast<std::size_t>(k)].size(), 1u);
    EXPECT_EQ(p.checksum, SumOf(p.data));
    // 20 ms after the address and 10 ms after the data, by the tick count.
    EXPECT_GE(s.rig.clock.TickAt(p.dataUs) - s.rig.clock.TickAt(p.lastAddressUs), 20u);
    EXPECT_LT(p.dataUs - p.lastAddressUs, 21500u);
    EXPECT_GE(s.rig.clock.TickAt(p.checksumUs) - s.rig.clock.TickAt(p.dataUs), 10u);
    EXPECT_LT(p.checksumUs - p.dataUs, 11500u);
    // The progress line and a full repaint before pages 1, 9, 17, ...
    EXPECT_EQ(shown.at(static_cast<std::size_t>(n)).progress,
              "Sending firmware page  " + std::to_string(n + 1) + "  of  " + std::to_string(pages));
    EXPECT_EQ(shown.at(static_cast<std::size_t>(n)).repaints, n / 8 + 1);
  }
  EXPECT_EQ(shown.size(), static_cast<std::size_t>(pages));
  ASSERT_TRUE(ex.endMarker);
}

// 1 page; 20 pages (repaints before pages 1, 9, 17); 257 pages (page 257 at 00 01 00 00).
INSTANTIATE_TEST_SUITE_P(Pages, TransferSizes, ::testing::Values(1, 20, 257));

TEST(Transfer, HappyPathOnTheWireAndAfterwards) {
  EngineRig s({}, PatternImage(3));
  ASSERT_TRUE(s.RunSession());
  const Exchange ex = s.ReadExchange();
  ASSERT_TRUE(ex.identified);
  ASSERT_TRUE(ex.endMarker);
  VirtualClock& clock = s.rig.clock;

  // The line settles 500 ms after the last poll before the host identifies itself.
  EXPECT_GE(clock.TickAt(ex.identificationUs) - clock.TickAt(ex.pollUs.back()), 500u);

  // The device heard the identification, three pages and the end marker, and nothing after.
  std::vector<std::uint8_t> heard;
  // This holds everything the device heard in the session, including what came before the
  // identification, which is why the identification has to be searched for.
  for (const TimedByte& b : s.rig.device.Heard()) heard.push_back(b.value);
  const std::string id = kIdentification;
  auto at = std::search(heard.begin(), heard.end(), id.begin(), id.end());
  ASSERT_NE(at, heard.end());
  // Comparing the whole remainder, not just its start, is what proves that nothing follows the end
  // marker. For three pages it is 3 * 261 + 4 = 787 bytes.
  const std::vector<std::uint8_t> rest(at + static_cast<std::ptrdiff_t>(id.size()), heard.end());
  std::vector<std::uint8_t> expected;
  for (std::uint32_t n = 0; n < 3; ++n) {
    const std::uint32_t a = n * 256;
    // The address goes out with its highest byte first: page index 2 is 512, sent as 00 00 02 00.
    expected.insert(expected.end(),
                    {static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
                     static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)});
    const auto first = s.image().begin() + static_cast<std::ptrdiff_t>(n * 256);
    expected.insert(expected.end(), first, first + 256);
    expected.push_back(SumOf(std::vector<std::uint8_t>(first, first + 256)));
  }
  // The end marker stands where the next address would be, with no data and no checksum behind it.
  expected.insert(expected.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(rest, expected);

  // The outcome, and the success box no sooner than 20 ms + 8000 ms after the end marker.
  RecordingWindow& w = s.window();
  EXPECT_EQ(w.GetDlgItemText(ctl::kStatusLine), kProduct + " firmware successfully updated");
  EXPECT_EQ(w.GetDlgItemText(ctl::kBootLoaderLine), "Boot loader version  =  TQ-PH36-2.00");
  EXPECT_EQ(w.GetDlgItemText(ctl::kProgressLine), "Sending firmware page  3  of  3");
  ASSERT_EQ(w.boxes().size(), 1u);
  const RecordedBox& box = w.boxes()[0];
  EXPECT_EQ(box.text, "The " + kProduct + " firmware has been successfully updated.     " +
                          build_texts::kSuccessNoteSuffix);
  EXPECT_EQ(box.caption, std::optional<std::string>("Firmware Update Complete"));
  EXPECT_EQ(box.style, mb::kIconInformation);
  // 8020 is the sum of the two waits; the upper bound leaves less than 80 ms for everything else
  // between the marker and the box.
  EXPECT_GE(box.tick - clock.TickAt(ex.endMarkerUs), 8020u);
  EXPECT_LT(box.tick - clock.TickAt(ex.endMarkerUs), 8100u);
  // The default of -1 would show up here if the port had not been stored. The failing sessions
  // below check that the entry is absent.
  EXPECT_EQ(s.rig.profile.GetProfileInt("Settings", "ComPort", -1), kPort);
  EXPECT_EQ(s.rig.profile.writes(), 1);
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_EQ(w.waitCursorDepth(), 0);
}

// The sums are 0xFF00, 0x0100 and 0x7F, so the first two pages show that the carry is dropped. The
// last tells a plain sum from a negated one, which would give 0x81. The second page also shows
// that the address is left out: its address is 00 00 01 00, and adding that would give 0x01.
TEST(Transfer, ChecksumIsTheLowByteOfTheDataSum) {
  struct Case {
    std::vector<std::uint8_t> page;
    std::uint8_t checksum;
  };
  std::vector<std::uint8_t> oneHigh(256, 0x00);
  oneHigh[131] = 0x7F;
  const std::vector<Case> cases = {
      {std::vector<std::uint8_t>(256, 0xFF), 0x00},
      {std::vector<std::uint8_t>(256, 0x01), 0x00},
      {oneHigh, 0x7F},
  };
  std::vector<std::uint8_t> image;
  for (const Case& c : cases) image.insert(image.end(), c.page.begin(), c.page.end());
  EngineRig s({}, image);
  ASSERT_TRUE(s.RunSession());
  const Exchange ex = s.ReadExchange();
  ASSERT_EQ(ex.pages.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ex.pages[i].data, cases[i].page);
    EXPECT_EQ(ex.pages[i].checksum, cases[i].checksum) << "page " << i;
  }
  EXPECT_TRUE(s.rig.device.Completed());
}

// ---- Rejected pages ----

struct RejectCase {
  // How many times the device turns down page index 1 before it takes it.
  int rejects;
  bool succeeds;
};

class PageRejects : public ::testing::TestWithParam<RejectCase> {};

// Cases print by name, not as bytes.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << std::to_string(c.rejects) + " rejects"; }

TEST_P(PageRejects, ResendsTheSamePageUpToFiveTimes) {
  FaultPlan plan;
  plan.rejectPage = 1;
  plan.rejectCount = GetParam().rejects;
  EngineRig s(plan, PatternImage(3));
  std::vector<PageShown> shown;
  WatchPaints(s, shown);
  ASSERT_TRUE(s.RunSession());

  const Exchange ex = s.ReadExchange();
  const std::size_t transmissions = GetParam().succeeds ? 3 + 4 : 1 + 5;
  ASSERT_EQ(ex.pages.size(), transmissions);
  // Every resend repeats the same 261 bytes in the same six writes with the same pauses.
  for (std::size_t k = 2; k < 1 + 5 && k < ex.pages.size(); ++k) {
    const PageTransmission& p = ex.pages[k];
    EXPECT_EQ(p.calls, ex.pages[1].calls);
    EXPECT_GE(s.rig.clock.TickAt(p.dataUs) - s.rig.clock.TickAt(p.lastAddressUs), 20u);
    EXPECT_GE(s.rig.clock.TickAt(p.checksumUs) - s.rig.clock.TickAt(p.dataUs), 10u);
  }
  // No progress update and no dispatch for a resend.
  EXPECT_EQ(shown.size(), GetParam().succeeds ? 3u : 2u);

  if (GetParam().succeeds) {
    EXPECT_TRUE(s.rig.device.Completed());
    EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);
  } else {
    EXPECT_FALSE(ex.endMarker);
    ASSERT_EQ(s.window().boxes().size(), 1u);
    EXPECT_EQ(s.window().boxes()[0].text,
              "Invalid ready response from the " + kProduct + ".     " + FailureDetails());
    EXPECT_EQ(s.dlg().Session().Result(), Outcome::kFailed);
  }
}

// The generated names must be made of letters, digits and underscores, which is why the count
// comes with a plain word.
INSTANTIATE_TEST_SUITE_P(Transfer, PageRejects,
                         ::testing::Values(RejectCase{4, true}, RejectCase{5, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.rejects) + "Rejects";
                         });

// ---- Failures of the exchange ----

struct FailureCase {
  const char* name;
  FaultPlan plan;
  const char* head;            // before the product text
  bool versionAccepted;        // line 1007 shows the version
  std::uint32_t minAfterIdMs;  // the failure comes no sooner than this after the identification
};

// Starts from a default plan and changes only what the edit touches, so that each table entry
// shows just its own fault. The parameter is a plain function pointer, so the lambdas passed in
// cannot capture anything.
FaultPlan Plan(void (*edit)(FaultPlan&)) {
  FaultPlan p;
  edit(p);
  return p;
}

class TransferFailures : public ::testing::TestWithParam<FailureCase> {};

// Cases print by name, not as bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

TEST_P(TransferFailures, EndWithTheirBoxAndGiveThePortBack) {
  const FailureCase& c = GetParam();
  EngineRig s(c.plan, PatternImage(4));
  ASSERT_TRUE(s.RunSession());
  RecordingWindow& w = s.window();

  ASSERT_EQ(w.boxes().size(), 1u);
  const RecordedBox& box = w.boxes()[0];
  EXPECT_EQ(box.text, c.head + kProduct + ".     " + FailureDetails());
  EXPECT_EQ(box.caption, std::optional<std::string>(kErrorCaption));
  EXPECT_EQ(box.style, mb::kIconExclamation);
  EXPECT_EQ(w.GetDlgItemText(ctl::kStatusLine), kFailed);
  EXPECT_EQ(w.GetDlgItemText(ctl::kBootLoaderLine),
            c.versionAccepted ? "Boot loader version  =  TQ-PH36-2.00" : "");
  const Exchange ex = s.ReadExchange();
  EXPECT_GE(box.tick - s.rig.clock.TickAt(ex.identificationUs), c.minAfterIdMs);

  EXPECT_FALSE(ex.endMarker);
  EXPECT_FALSE(s.rig.device.Completed());
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_FALSE(s.rig.profile.Has("Settings", "ComPort"));
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kFailed);
  for (int id : {ctl::kFirstPortButton, ctl::kFirstPortButton + 1, ctl::kFirstPortButton + 2}) {
    EXPECT_TRUE(w.IsDlgItemEnabled(id)) << id;
  }
  EXPECT_TRUE(w.IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_FALSE(s.rig.tempDir.Exists("Hex.tmp"));
}

// The accepted version is exactly the 12 characters TQ-PH36-2.00, so the entries try one fewer,
// one more, far more, and the right length with another last digit. A line feed before the
// carriage return spoils the version itself. One after it leaves the version good and is taken for
// the ready byte, so the version line is already filled when that case fails.
const FailureCase kFailureCases[] = {
    {"NoVersion", Plan([](FaultPlan& p) { p.silentVersion = true; }), "No response from the ",
     false, 3000},
    {"ElevenCharacters", Plan([](FaultPlan& p) { p.versionText = "TQ-PH36-2.0"; }),
     "Invalid version response from the ", false, 0},
    {"ThirteenCharacters", Plan([](FaultPlan& p) { p.versionText = "TQ-PH36-2.001"; }),
     "Invalid version response from the ", false, 0},
    {"LongReply", Plan([](FaultPlan& p) { p.versionText = std::string(40, 'X'); }),
     "Invalid version response from the ", false, 0},
    {"OtherVersion", Plan([](FaultPlan& p) { p.versionText = "TQ-PH36-2.01"; }),
     "Invalid version response from the ", false, 0},
    {"LineFeedBeforeCr", Plan([](FaultPlan& p) { p.lineFeedBeforeCr = true; }),
     "Invalid version response from the ", false, 0},
    {"LineFeedAfterCr", Plan([](FaultPlan& p) { p.lineFeedAfterCr = true; }),
     "Invalid ready response from the ", true, 0},
    // 13 characters 250 ms apart: the carriage return comes at 3000 ms or later.
    {"CarriageReturnTooLate", Plan([](FaultPlan& p) { p.versionCharGapMs = 250; }),
     "No response from the ", false, 3000},
    {"NoReady", Plan([](FaultPlan& p) { p.silentReady = true; }), "No ready response from the ",
     true, 2000},
    {"WrongReady", Plan([](FaultPlan& p) { p.readyByte = '?'; }),
     "Invalid ready response from the ", true, 0},
    {"SilenceAfterAPage", Plan([](FaultPlan& p) { p.hangUpPage = 2; }), "No response from the ",
     true, 3000},
    {"OtherPageReply", Plan([](FaultPlan& p) {
       p.otherReplyPage = 1;
       p.otherReplyByte = 'x';
     }),
     "Invalid ready response from the ", true, 0},
};

INSTANTIATE_TEST_SUITE_P(Transfer, TransferFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Counterpart of the CarriageReturnTooLate case. Twelve gaps of 200 ms make 2400 ms and pass,
// twelve of 250 ms make 3000 ms and fail, so the limit covers the whole reply and not the gap
// between two characters.
TEST(Transfer, SlowVersionReplyWithinTheLimitIsAccepted) {
  FaultPlan plan;
  plan.versionCharGapMs = 200;  // the carriage return about 2400 ms after the identification
  EngineRig s(plan, PatternImage(1));
  ASSERT_TRUE(s.RunSession());
  EXPECT_TRUE(s.rig.device.Completed());
}

// ---- The page image at transfer time ----

// Runs a session to the waiting state, lets `change` act on the page image, then to the end.
template <typename F>
void RunWithPageImage(EngineRig& s, F change) {
  // The ASSERT macros need a function that returns void, and a failure leaves only this helper,
  // not the test that called it. The change falls after the session has begun and before the
  // transfer opens its files.
  s.Press();
  ASSERT_TRUE(s.RunUntilWaiting());
  change();
  ASSERT_TRUE(s.RunUntilIdle());
}

struct ImageCase {
  const char* name;
  // The length given to the page image; its content does not matter, as no page may be sent.
  std::uint64_t bytes;
  const char* head;
};

class UnsendableImages : public ::testing::TestWithParam<ImageCase> {};

// Cases print by name, not as bytes.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

TEST_P(UnsendableImages, AreRefusedBeforeTheFirstPage) {
  FaultPlan plan;
  plan.pollsBeforeBootRequest = 1;
  EngineRig s(plan, PatternImage(1));
  RunWithPageImage(s, [&] {
    std::vector<std::uint8_t> bytes(GetParam().bytes, 0x5A);
    s.rig.tempDir.Write("Hex.tmp", bytes);
  });
  const Exchange ex = s.ReadExchange();
  EXPECT_TRUE(ex.identified);
  EXPECT_TRUE(ex.pages.empty());
  EXPECT_FALSE(ex.endMarker);
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].text, GetParam().head + kProduct + ".     " + FailureDetails());
  EXPECT_EQ(s.window().boxes()[0].style, mb::kIconExclamation);
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kStatusLine), kFailed);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kFailed);
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_FALSE(s.rig.profile.Has("Settings", "ComPort"));
}

// The cases sit just outside both limits. 255 bytes hold no whole page and count as empty; 65536
// pages, or 16777216 bytes, are one page more than allowed.
INSTANTIATE_TEST_SUITE_P(
    Transfer, UnsendableImages,
    ::testing::Values(
        ImageCase{"Empty", 0, "The firmware image is empty; nothing was sent to the "},
        ImageCase{"LessThanAPage", 255, "The firmware image is empty; nothing was sent to the "},
        ImageCase{"MoreThan65535Pages", 65536ull * 256,
                  "The firmware image is larger than the boot loader can address (more than "
                  "65535 pages); nothing was sent to the "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transfer, PageImageHeldElsewhereEndsWithItsOwnBox) {
  EngineRig s({}, PatternImage(2));
  std::unique_ptr<File> holder;
  RunWithPageImage(s, [&] {
    holder = s.rig.files.Open(s.rig.PageImagePath(), FileMode::kReadExclusive);
    ASSERT_NE(holder, nullptr);
  });
  ASSERT_EQ(s.window().boxes().size(), 1u);
  const RecordedBox& box = s.window().boxes()[0];
  EXPECT_EQ(box.text, "Unable to open the temporary firmware file.               ");
  EXPECT_EQ(box.caption, std::optional<std::string>(kErrorCaption));
  EXPECT_EQ(box.style, mb::kOk);
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kStatusLine), "");
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kBootLoaderLine),
            "Boot loader version  =  TQ-PH36-2.00");
  EXPECT_TRUE(s.ReadExchange().pages.empty());
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kFailed);
}

TEST(Transfer, FirmwareImageGoneAtTransferTimeStillGivesThePortBack) {
  FaultPlan plan;
  plan.pollsBeforeBootRequest = 1;
  EngineRig s(plan, PatternImage(2));
  ReleasingTestTool tool(s.rig.line);
  s.UseTopWindows(tool);
  s.rig.line.HoldPort(kPort, true);
  RunWithPageImage(s, [&] { std::remove((s.rig.programDir.folder() + kFirmwareName).c_str()); });

  // The check told the user; nothing was said to the boot loader, and the session ended
  // as every transfer ends: port closed, port buttons back, the lent port returned.
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].caption, std::optional<std::string>(kProduct + " Update"));
  EXPECT_FALSE(s.ReadExchange().identified);
  EXPECT_FALSE(s.rig.line.IsOpen());
  for (int id : {ctl::kFirstPortButton, ctl::kFirstPortButton + 2}) {
    EXPECT_TRUE(s.window().IsDlgItemEnabled(id)) << id;
  }
  ASSERT_FALSE(tool.posts.empty());
  EXPECT_EQ(tool.posts.back().wParam, 1002u);
  EXPECT_EQ(tool.posts.back().lParam, kPort);
  EXPECT_EQ(DialogAccess(s.dlg()).m_nLentPort, -1);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kFailed);
  EXPECT_FALSE(s.rig.tempDir.Exists("Hex.tmp"));
}

TEST(Transfer, StopRequestEndsTheTransferBetweenPages) {
  EngineRig s({}, PatternImage(6));
  int paints = 0;
  s.window().SetDispatcher([&](const PostedMessage& m) {
    if (m.message == wm::kPaint && ++paints == 3) s.dlg().Session().RequestStop();
    s.dlg().WindowProc(m.message, m.wParam, m.lParam);
  });
  ASSERT_TRUE(s.RunSession());
  // Page 3 was on its way when the request came; its reply wait saw it.
  EXPECT_EQ(s.ReadExchange().pages.size(), 3u);
  EXPECT_FALSE(s.ReadExchange().endMarker);
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].text, "The firmware update was stopped by the user; the " +
                                            kProduct + " may hold incomplete firmware.     " +
                                            FailureDetails());
  EXPECT_EQ(s.window().boxes()[0].style, mb::kIconExclamation);
  EXPECT_EQ(s.window().GetDlgItemText(ctl::kStatusLine), kFailed);
  EXPECT_FALSE(s.dlg().Session().StopRequested());
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kStopped);
}

// ---- A stray byte behind a page's answer ----

// Line noise, a flaky adapter or an echo puts a byte right behind the "!" for page 1, while
// the boot loader then takes 800 ms to write page 2. The stray byte is already waiting when
// page 2 goes out; were it read as page 2's answer, the host would send a frame while the
// boot loader is still writing, and could report success with the device out of step.
class StrayByteBehindAnAnswer : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(StrayByteBehindAnAnswer, IsDroppedAndNeverTakenForTheNextPagesAnswer) {
  FaultPlan plan;
  plan.strayAfterPage = 1;
  plan.strayByte = GetParam();
  plan.pageWriteMs = 800;
  EngineRig s(plan, PatternImage(4));
  std::ostringstream out;
  WireTrace trace(s.rig.line, s.rig.clock, out);
  s.UseComm(trace);
  ASSERT_TRUE(s.RunSession());
  trace.Flush();

  // The device heard every frame after its answer to the last one, and holds the image.
  EXPECT_TRUE(s.rig.device.Complaints().empty())
      << ::testing::PrintToString(s.rig.device.Complaints());
  EXPECT_TRUE(s.rig.device.Completed());
  EXPECT_EQ(s.rig.device.Image(), s.image());
  EXPECT_EQ(s.rig.device.PageTransmissions(), 4);
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated);
  // The trace shows the byte thrown away, once, and the input purged behind it.
  char dropped[8];
  std::snprintf(dropped, sizeof dropped, " %02X ", GetParam());
  const std::string text = out.str();
  const std::size_t drop = text.find(" drop ");
  ASSERT_NE(drop, std::string::npos) << text;
  EXPECT_EQ(text.find(" drop ", drop + 1), std::string::npos) << text;
  EXPECT_EQ(text.substr(drop + 6, 4), dropped) << text;
  const std::size_t lineEnd = text.find('\n', drop);
  EXPECT_EQ(text.substr(lineEnd + 1).find(" event purge input\n"), 8u) << text;
}

// A reject, an accept and noise: each would be read as the next page's answer.
INSTANTIATE_TEST_SUITE_P(Transfer, StrayByteBehindAnAnswer,
                         ::testing::Values(std::uint8_t{'@'}, std::uint8_t{'!'},
                                           std::uint8_t{0x55}),
                         [](const auto& info) {
                           return info.param == '@'   ? std::string("Reject")
                                  : info.param == '!' ? std::string("Accept")
                                                      : std::string("Noise");
                         });

}  // namespace
