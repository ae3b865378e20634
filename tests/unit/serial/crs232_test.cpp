#include "serial/crs232.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording_comm.h"
#include "sim/virtual_clock.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t kMs = 1000;  // virtual microseconds per millisecond

// Declaration order matters: comm needs the clock and port needs both. Destruction runs in
// reverse, so a port still open at the end of a test makes its closing calls on a comm that is
// still alive.
struct PortFixture : ::testing::Test {
  VirtualClock clock{1000, 20};
  RecordingComm comm{clock};
  CRS232 port{comm, clock};

  // ASSERT_EQ needs a void function and returns only from this helper, so after a failed open the
  // calling test carries on.
  void OpenDefault(int number = 3) { ASSERT_EQ(port.Open(number, 57600, 'N', 8, 1), 1); }
};

// ---- Line settings ----

struct BaudCase {
  int asked;
  // Open and Reconfigure map the same request through different lists, so each row holds both
  // results: 300 stays 300 on opening but becomes 9600 on reconfiguring.
  std::uint32_t byOpen;
  std::uint32_t byReconfigure;
};

std::ostream& operator<<(std::ostream& os, const BaudCase& c) {
  return os << c.asked;
}

class BaudTable : public PortFixture, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(BaudTable, OpenAndReconfigureKeepTheirOwnLists) {
  ASSERT_EQ(port.Open(1, GetParam().asked, 'N', 8, 1), 1);
  EXPECT_EQ(port.dcb().BaudRate, GetParam().byOpen);
  EXPECT_EQ(comm.states.back().BaudRate, GetParam().byOpen);
  // The data size is the character '8' here, while Open takes the number 8. The port is still open
  // from above, so this changes the block that Open filled.
  port.Reconfigure(GetParam().asked, 'N', '8');
  EXPECT_EQ(port.dcb().BaudRate, GetParam().byReconfigure);
  EXPECT_EQ(comm.states.back().BaudRate, GetParam().byReconfigure);
}

// A rate missing from a list falls back to 9600 and is not an error. 14400 is known to Open only;
// 110, 56000, 230400, zero and the negative rate are known to neither.
INSTANTIATE_TEST_SUITE_P(
    Rates, BaudTable,
    ::testing::Values(BaudCase{300, 300, 9600}, BaudCase{600, 600, 9600},
                      BaudCase{1200, 1200, 1200}, BaudCase{2400, 2400, 2400},
                      BaudCase{4800, 4800, 4800}, BaudCase{9600, 9600, 9600},
                      BaudCase{14400, 14400, 9600}, BaudCase{19200, 19200, 19200},
                      BaudCase{38400, 38400, 38400}, BaudCase{57600, 57600, 57600},
                      BaudCase{115200, 115200, 115200}, BaudCase{0, 9600, 9600},
                      BaudCase{-57600, 9600, 9600}, BaudCase{110, 9600, 9600},
                      BaudCase{56000, 9600, 9600}, BaudCase{230400, 9600, 9600}));

struct ParityCase {
  char letter;
  std::uint8_t byOpen;
  std::uint8_t byReconfigure;
};

std::ostream& operator<<(std::ostream& os, const ParityCase& c) {
  // Printed as a number because one case is the NUL character, which would not show in a failure
  // message.
  return os << "letter " << static_cast<int>(c.letter);
}

class ParityTable : public PortFixture, public ::testing::WithParamInterface<ParityCase> {};

TEST_P(ParityTable, OnlyUpperCaseLettersCountAndReconfigureKnowsOnlyEvenAndOdd) {
  ASSERT_EQ(port.Open(1, 57600, GetParam().letter, 8, 1), 1);
  EXPECT_EQ(port.dcb().Parity, GetParam().byOpen);
  // An unknown letter must reset the parity and not keep it: 'M' leaves mark parity in the block
  // after Open, and this call has to turn it into no parity.
  port.Reconfigure(57600, GetParam().letter, '8');
  EXPECT_EQ(port.dcb().Parity, GetParam().byReconfigure);
}

INSTANTIATE_TEST_SUITE_P(Letters, ParityTable,
                         ::testing::Values(ParityCase{'N', comm::kNoParity, comm::kNoParity},
                                           ParityCase{'E', comm::kEvenParity, comm::kEvenParity},
                                           ParityCase{'O', comm::kOddParity, comm::kOddParity},
                                           ParityCase{'M', comm::kMarkParity, comm::kNoParity},
                                           ParityCase{'S', comm::kSpaceParity, comm::kNoParity},
                                           ParityCase{'e', comm::kNoParity, comm::kNoParity},
                                           ParityCase{'o', comm::kNoParity, comm::kNoParity},
                                           ParityCase{'m', comm::kNoParity, comm::kNoParity},
                                           ParityCase{'s', comm::kNoParity, comm::kNoParity},
                                           ParityCase{'X', comm::kNoParity, comm::kNoParity},
                                           ParityCase{'\0', comm::kNoParity, comm::kNoParity}));

TEST_F(PortFixture, StopBitsTwoGivesTwoAndEverythingElseOne) {
  const std::pair<int, std::uint8_t> cases[] = {{1, comm::kOneStopBit},
                                                {2, comm::kTwoStopBits},
                                                {3, comm::kOneStopBit},
                                                {0, comm::kOneStopBit},
                                                {-2, comm::kOneStopBit}};
  // Each round reopens the port without closing it, relying on Open to do that. Odd stop bit
  // counts are not refused: -2 still opens the port, with one stop bit.
  for (const auto& [asked, expected] : cases) {
    ASSERT_EQ(port.Open(1, 57600, 'N', 8, asked), 1);
    EXPECT_EQ(port.dcb().StopBits, expected) << "stop bits " << asked;
  }
}

TEST_F(PortFixture, OpenFillsTheWholeDeviceControlBlockAndHandsItOverInOrder) {
  ASSERT_EQ(port.Open(12, 57600, 'N', 7, 1), 1);
  const Dcb& d = port.dcb();
  EXPECT_EQ(d.DCBlength, sizeof(Dcb));
  EXPECT_EQ(d.BaudRate, 57600u);
  EXPECT_EQ(d.ByteSize, 7);  // unchanged, not a digit character
  EXPECT_EQ(d.Parity, comm::kNoParity);
  EXPECT_EQ(d.StopBits, comm::kOneStopBit);
  EXPECT_EQ(d.fBinary, 1u);
  EXPECT_EQ(d.fParity, 1u);
  EXPECT_EQ(d.fOutxCtsFlow, 0u);
  EXPECT_EQ(d.fOutxDsrFlow, 0u);
  EXPECT_EQ(d.fDtrControl, comm::kDtrControlEnable);
  EXPECT_EQ(d.fDsrSensitivity, 0u);
  EXPECT_EQ(d.fTXContinueOnXoff, 1u);
  EXPECT_EQ(d.fOutX, 0u);
  EXPECT_EQ(d.fInX, 0u);
  EXPECT_EQ(d.fErrorChar, 0u);
  EXPECT_EQ(d.fNull, 0u);
  EXPECT_EQ(d.fRtsControl, comm::kRtsControlEnable);
  EXPECT_EQ(d.fAbortOnError, 0u);
  EXPECT_EQ(d.wReserved, 0);
  EXPECT_EQ(d.wReserved1, 0);
  EXPECT_EQ(d.XonLim, 100);
  EXPECT_EQ(d.XoffLim, 100);
  EXPECT_EQ(d.XonChar, 0x11);
  EXPECT_EQ(d.XoffChar, 0x13);
  // Without the cast, a signed char holding 0xFF would be promoted to -1 and could not equal 255.
  EXPECT_EQ(static_cast<std::uint8_t>(d.ErrorChar), 0xFF);
  EXPECT_EQ(d.EofChar, 0x0D);
  EXPECT_EQ(static_cast<std::uint8_t>(d.EvtChar), 0xFF);

  // Unescaped, the name is \\.\COM12; Windows needs that prefix for port numbers above 9. The
  // exact list also proves that no further driver call is made.
  EXPECT_THAT(comm.calls, ElementsAre("CreateFile \\\\.\\COM12", "SetupComm", "SetCommTimeouts",
                                      "SetCommState", "SetCommMask"));
  EXPECT_EQ(comm.inQueueAsked, 32768u);
  EXPECT_EQ(comm.outQueueAsked, 32768u);
  // On Windows the maximum interval together with two zero read totals makes a read return at once
  // with whatever is queued. The zero write totals mean that writes have no total time-out.
  EXPECT_EQ(comm.timeouts.ReadIntervalTimeout, 0xFFFFFFFFu);
  EXPECT_EQ(comm.timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(comm.timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(comm.timeouts.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(comm.timeouts.WriteTotalTimeoutConstant, 0u);
  EXPECT_EQ(comm.mask, 5u);
  EXPECT_EQ(port.GetPortNumber(), 12);
}

TEST_F(PortFixture, ReconfigureTakesTheDigitCharacterKeepsTheRestAndReportsTheInputPurge) {
  // Rate, parity and size all differ from what is asked for next, so each must really change.
  // Reconfigure takes no stop bits, so the 2 given here has to survive.
  ASSERT_EQ(port.Open(1, 9600, 'E', 8, 2), 1);
  comm.rx = {1, 2, 3};
  comm.calls.clear();
  EXPECT_EQ(port.Reconfigure(57600, 'N', '7'), 1);
  EXPECT_THAT(comm.calls, ElementsAre("SetCommState", "PurgeComm 8"));
  EXPECT_THAT(comm.rx, IsEmpty());
  const Dcb& d = comm.states.back();
  EXPECT_EQ(d.ByteSize, 7);
  EXPECT_EQ(d.BaudRate, 57600u);
  EXPECT_EQ(d.Parity, comm::kNoParity);
  EXPECT_EQ(d.StopBits, comm::kTwoStopBits);
  EXPECT_EQ(d.fDtrControl, comm::kDtrControlEnable);
  EXPECT_EQ(d.fRtsControl, comm::kRtsControlEnable);

  // Only the purge fails now. The result turns to 0 although the block already holds the new size,
  // so a 0 from Reconfigure does not mean that the old settings are still in force.
  comm.purgeSucceeds = false;
  EXPECT_EQ(port.Reconfigure(57600, 'N', '8'), 0);
  EXPECT_EQ(port.dcb().ByteSize, 8);
}

// ---- Open, close and the closed state ----

TEST_F(PortFixture, OpeningAnOpenPortClosesItFirstEvenForTheSamePort) {
  OpenDefault(3);
  // Taken before the second open, which moves lastHandle on; the check at the end needs the handle
  // that was replaced.
  const CommHandle first = comm.lastHandle();
  comm.calls.clear();
  OpenDefault(3);
  // Guards begin() + 4 below, which would run past the end if fewer calls had been recorded.
  ASSERT_GE(comm.calls.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(comm.calls.begin(), comm.calls.begin() + 4),
              ElementsAre("Escape 6", "Escape 4", "CloseHandle", "CreateFile \\\\.\\COM3"));
  EXPECT_THAT(comm.closedHandles, ElementsAre(first));
}

TEST_F(PortFixture, FailedOpenLeavesTheObjectClosedButKeepsTheNewSettings) {
  OpenDefault(3);
  comm.openSucceeds = false;
  EXPECT_EQ(port.Open(7, 14400, 'O', 8, 2), 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetPortNumber(), -1);
  EXPECT_EQ(comm.closedHandles.size(), 1u);  // the first port was closed on the way
  // The block is filled even though no port was opened, so after a failure it describes the
  // request and not a working line.
  EXPECT_EQ(port.dcb().BaudRate, 14400u);
  EXPECT_EQ(port.dcb().Parity, comm::kOddParity);
  EXPECT_EQ(comm.calls.back(), "CreateFile \\\\.\\COM7");  // nothing configured after it
  comm.calls.clear();
  // The earlier handle has already been released on the way into the failed open, so closing again
  // must not release it twice.
  port.Close();
  EXPECT_THAT(comm.calls, IsEmpty());
}

TEST_F(PortFixture, CloseDropsDtrThenRtsThenReleasesAndIsSafeToRepeat) {
  OpenDefault(4);
  comm.calls.clear();
  port.Close();
  port.Close();
  EXPECT_THAT(comm.calls, ElementsAre("Escape 6", "Escape 4", "CloseHandle"));
  EXPECT_EQ(port.GetPortNumber(), -1);
}

TEST(CRS232Lifetime, DestroyingAnOpenPortClosesIt) {
  VirtualClock clock;
  RecordingComm comm(clock);
  {
    // The inner block ends the port's life while comm lives on, so the calls made by the
    // destructor can still be read.
    CRS232 port(comm, clock);
    ASSERT_EQ(port.Open(2, 57600, 'N', 8, 1), 1);
    comm.calls.clear();
  }
  EXPECT_THAT(comm.calls, ElementsAre("Escape 6", "Escape 4", "CloseHandle"));
}

// Every operation on a port that was never opened, or was closed, touches nothing.
TEST_F(PortFixture, ClosedPortOperationsDoNothingAndReportFailure) {
  // Round 0 uses a port that was never opened, round 1 one that was opened and closed; both must
  // behave alike.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      OpenDefault();
      port.Close();
    }
    // Two bytes are waiting, so the zeros from BytesWaiting and Read below come from the closed
    // state and not from an empty queue.
    comm.rx = {9, 9};
    comm.calls.clear();
    const std::uint64_t before = clock.NowUs();
    std::uint8_t buffer[4] = {};
    const std::uint8_t data[2] = {1, 2};
    EXPECT_EQ(port.Reconfigure(57600, 'N', '8'), 0);
    EXPECT_EQ(port.WriteByte(0xC0), 0);
    EXPECT_EQ(port.WriteBuffer(data, 2), 0);
    EXPECT_EQ(port.WriteString("<#:P"), 0);
    EXPECT_EQ(port.BytesWaiting(), 0u);
    EXPECT_EQ(port.PurgeInput(), 0);
    EXPECT_EQ(port.Read(buffer, 4), 0);
    EXPECT_EQ(port.EscapeFunction(comm::kClrDtr), 0);
    // The results of these two are not checked, so the untouched call list and clock are the
    // evidence that they return at once.
    port.DrainUntilQuiet(100);
    port.PurgeAndWait(10);
    EXPECT_EQ(port.GetPortNumber(), -1);
    EXPECT_THAT(comm.calls, IsEmpty()) << "round " << round;
    EXPECT_EQ(clock.NowUs(), before) << "round " << round;
  }
}

// ---- Writes and reads ----

TEST_F(PortFixture, WritesSendExactlyTheirBytes) {
  OpenDefault();
  // Only the low eight bits go out: 0x1C0 & 0xFF is 0xC0.
  EXPECT_EQ(port.WriteByte(0x1C0), 1);
  EXPECT_THAT(comm.sent, ElementsAre(0xC0));
  comm.sent.clear();
  port.WriteString("");
  EXPECT_THAT(comm.sent, IsEmpty());
  EXPECT_EQ(port.WriteString("<#:Z"), 1);
  EXPECT_THAT(comm.sent, ElementsAre('<', '#', ':', 'Z'));
  comm.sent.clear();
  // The leading zero would end a string, so all three bytes arrive only if WriteBuffer goes by the
  // count.
  const std::uint8_t data[3] = {0x00, 0xFF, 0x0D};
  EXPECT_EQ(port.WriteBuffer(data, 3), 1);
  EXPECT_THAT(comm.sent, ElementsAre(0x00, 0xFF, 0x0D));
  comm.sent.clear();
  comm.calls.clear();
  // A negative count must be stopped before the driver call, where an unsigned length would turn
  // it into a huge one.
  EXPECT_EQ(port.WriteBuffer(data, -1), 0);
  EXPECT_THAT(comm.calls, IsEmpty());
  comm.writeSucceeds = false;
  EXPECT_EQ(port.WriteByte(0x41), 0);
}

// The system never said the device went; failures in a row say it, and a success or a new
// open starts the count again.
TEST_F(PortFixture, FailedWritesOrQueueLooksInARowMeanTheDeviceHasGone) {
  for (const bool writes : {true, false}) {
    SCOPED_TRACE(writes ? "writes" : "queue looks");
    OpenDefault();
    bool& succeeds = writes ? comm.writeSucceeds : comm.querySucceeds;
    const auto attempt = [&] { writes ? (void)port.WriteByte(0x3F) : (void)port.BytesWaiting(); };
    succeeds = false;
    for (int i = 1; i < CRS232::kGoneAfterFailures; ++i) attempt();
    EXPECT_FALSE(port.DeviceVanished());
    succeeds = true;
    attempt();
    succeeds = false;
    for (int i = 1; i < CRS232::kGoneAfterFailures; ++i) attempt();
    EXPECT_FALSE(port.DeviceVanished());  // the success between started the count again
    attempt();
    EXPECT_TRUE(port.DeviceVanished());
    succeeds = true;
    OpenDefault();
    EXPECT_FALSE(port.DeviceVanished());
    port.Close();
    EXPECT_FALSE(port.DeviceVanished());
  }
}

TEST_F(PortFixture, ReadTakesAtMostWhatWaitsAndLeavesTheRestQueued) {
  OpenDefault();
  std::uint8_t buffer[8] = {};
  comm.calls.clear();
  EXPECT_EQ(port.Read(buffer, 0), 0);  // no driver query at all
  EXPECT_THAT(comm.calls, IsEmpty());

  EXPECT_EQ(port.Read(buffer, 8), 0);  // nothing waiting: no read call
  EXPECT_THAT(comm.calls, ElementsAre("ClearCommError"));

  comm.rx = {10, 11, 12, 13, 14};
  EXPECT_EQ(port.BytesWaiting(), 5u);
  EXPECT_EQ(port.Read(buffer, 1), 1);
  EXPECT_EQ(buffer[0], 10);
  EXPECT_EQ(port.BytesWaiting(), 4u);
  // Eight are asked for and four are left, so the return value, not the request, tells how much of
  // the buffer is valid.
  EXPECT_EQ(port.Read(buffer, 8), 4);
  EXPECT_THAT(std::vector<std::uint8_t>(buffer, buffer + 4), ElementsAre(11, 12, 13, 14));

  // A byte is waiting, so the driver read is really tried. Its failure gives 0, the same result as
  // an empty queue, and a caller cannot tell the two apart.
  comm.rx = {1};
  comm.readSucceeds = false;
  EXPECT_EQ(port.Read(buffer, 1), 0);
}

TEST_F(PortFixture, PurgeInputEmptiesTheReceiveQueue) {
  OpenDefault();
  comm.rx = {1, 2};
  EXPECT_EQ(port.PurgeInput(), 1);
  EXPECT_EQ(port.BytesWaiting(), 0u);
}

// ---- The two timed operations ----

TEST_F(PortFixture, DrainRestartsTheQuietTimeOnEveryByte) {
  OpenDefault();
  const std::uint64_t start = clock.NowUs();
  // The gaps are 50, 90, 90 and 90 ms, each below the quiet time of 100. A drain that did not
  // restart its count would stop near 100 ms, before the second byte, and leave arrivals behind.
  for (std::uint64_t atMs : {50, 140, 230, 320}) comm.arrivals.push_back({start + atMs * kMs, 7});
  port.DrainUntilQuiet(100);
  EXPECT_THAT(comm.rx, IsEmpty());
  EXPECT_TRUE(comm.arrivals.empty());
  // The last byte came at 320 ms; the drain ends once just over 100 ms more have passed.
  const std::uint64_t endedMs = (clock.NowUs() - start) / kMs;
  EXPECT_GE(endedMs, 420u);
  EXPECT_LE(endedMs, 422u);
}

TEST_F(PortFixture, DrainOnAQuietLineEndsJustAfterTheQuietTime) {
  OpenDefault();
  const std::uint64_t start = clock.NowUs();
  port.DrainUntilQuiet(10);
  const std::uint64_t endedUs = clock.NowUs() - start;
  EXPECT_GE(endedUs, 10 * kMs);
  EXPECT_LE(endedUs, 12 * kMs);
}

TEST_F(PortFixture, DrainOfZeroMsReturnsAtOnceAndLeavesTheBytes) {
  OpenDefault();
  // Bytes are queued on purpose: zero must mean no drain at all, not one pass that empties the
  // queue.
  comm.rx = {1, 2, 3};
  comm.calls.clear();
  const std::uint64_t before = clock.NowUs();
  port.DrainUntilQuiet(0);
  EXPECT_THAT(comm.calls, IsEmpty());
  EXPECT_EQ(comm.rx.size(), 3u);
  EXPECT_EQ(clock.NowUs(), before);
}

TEST_F(PortFixture, DrainGivesUpAtItsLimitUnderAFlood) {
  OpenDefault();
  // With bytes always coming the 100 ms of quiet is never reached, so only the limit can end the
  // loop.
  comm.flood = true;
  const std::uint64_t start = clock.NowUs();
  port.DrainUntilQuiet(100);
  const std::uint64_t endedUs = clock.NowUs() - start;
  EXPECT_GE(endedUs + kMs, CRS232::kDrainLimitMs * kMs);  // the tick may turn just after start
  EXPECT_LE(endedUs, (CRS232::kDrainLimitMs + 1) * kMs);
  // It kept reading right up to the end.
  EXPECT_GE(comm.lastByteReadAtUs + kMs, clock.NowUs());
}

TEST_F(PortFixture, PurgeAndWaitEmptiesTransmitThenReceiveThenWaits) {
  OpenDefault();
  comm.rx = {1, 2};
  comm.calls.clear();
  const std::uint64_t before = clock.NowUs();
  port.PurgeAndWait(10);
  EXPECT_THAT(comm.calls, ElementsAre("PurgeComm 4", "PurgeComm 8"));
  EXPECT_THAT(comm.rx, IsEmpty());
  const std::uint64_t waitedUs = clock.NowUs() - before;
  // A wait counted in whole ticks can begin partway through one, so 9 to 11 ms pass for the 10
  // asked. Adding kMs on the left avoids an unsigned subtraction that could wrap.
  EXPECT_GE(waitedUs + kMs, 10 * kMs);
  EXPECT_LE(waitedUs, 11 * kMs);
}

}  // namespace
