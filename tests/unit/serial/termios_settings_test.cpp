// The line settings as termios flags. (A pseudo-terminal forces 8 data bits and no parity, so
// these are checked here rather than on a real terminal.)
#include "platform/posix/termios_settings.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
  const char* name;
  std::uint8_t byteSize;
  std::uint8_t parity;
  std::uint8_t stopBits;
  std::uint32_t baud;
  tcflag_t size;
  tcflag_t parityFlags;  // among PARENB | PARODD | CMSPAR
  bool twoStopBits;
  speed_t speed;  // B0: left as it was
};

// Lets a failing case print its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const LineCase& c) {
  return os << c.name;
}

class LineSettings : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSettings, GiveRawModeWithTheRequestedFraming) {
  const LineCase& c = GetParam();
  Dcb dcb;
  dcb.ByteSize = c.byteSize;
  dcb.Parity = c.parity;
  dcb.StopBits = c.stopBits;
  dcb.BaudRate = c.baud;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  // Start from a cooked terminal with flow control and a speed of its own.
  termios t{};
  // Each input flag set here must be cleared by the conversion. Starting from zeroed flags would
  // let a FromDcb that merely adds flags pass.
  t.c_iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNCR | INLCR | PARMRK;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  // Parity, the second stop bit and hardware flow control all start on, so a case that wants them
  // off proves that they are removed.
  t.c_cflag = CS5 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  cfsetispeed(&t, B2400);
  cfsetospeed(&t, B2400);

  ASSERT_TRUE(termios_settings::FromDcb(dcb, t));

  EXPECT_EQ(t.c_cflag & CSIZE, c.size);
  // CMSPAR makes the parity bit constant: with PARODD it is mark, without it space. Comparing the
  // whole group catches a flag left over from the start state.
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parityFlags);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  // CREAD enables the receiver and CLOCAL ignores the modem control lines; neither is set in the
  // start state.
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
  EXPECT_EQ(
      t.c_iflag & (ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNCR | INLCR | PARMRK | IGNPAR),
      0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  // With VMIN and VTIME both 0, a read returns at once with whatever has arrived, possibly
  // nothing.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  // B0 in the table marks a rate without a termios constant. For 14400 the conversion still
  // succeeds and both speeds stay at the B2400 set above.
  const speed_t expected = c.speed == B0 ? B2400 : c.speed;
  EXPECT_EQ(cfgetospeed(&t), expected);
  EXPECT_EQ(cfgetispeed(&t), expected);
}

// Between them the cases cover data sizes 5 to 8 and no, even, odd, mark and space parity.
INSTANTIATE_TEST_SUITE_P(
    Framing, LineSettings,
    ::testing::Values(
        LineCase{"Boot8N1", 8, comm::kNoParity, comm::kOneStopBit, 57600, CS8, 0, false, B57600},
        LineCase{"Seven", 7, comm::kEvenParity, comm::kTwoStopBits, 9600, CS7, PARENB, true, B9600},
        LineCase{"Odd", 8, comm::kOddParity, comm::kOneStopBit, 115200, CS8, PARENB | PARODD, false,
                 B115200},
        LineCase{"Mark", 6, comm::kMarkParity, comm::kOneStopBit, 300, CS6,
                 PARENB | PARODD | CMSPAR, false, B300},
        LineCase{"Space", 5, comm::kSpaceParity, comm::kTwoStopBits, 600, CS5, PARENB | CMSPAR,
                 true, B600},
        LineCase{"NoConstantFor14400", 8, comm::kNoParity, comm::kOneStopBit, 14400, CS8, 0, false,
                 B0}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(LineSettings, RefuseWhatALineCannotCarry) {
  termios t{};
  Dcb dcb;
  dcb.Parity = comm::kNoParity;
  // The parity is a valid one here, so the size alone causes the refusal. 4 and 9 lie just outside
  // the range of 5 to 8 that termios can express.
  for (std::uint8_t size : {0, 4, 9, 56}) {
    dcb.ByteSize = size;
    EXPECT_FALSE(termios_settings::FromDcb(dcb, t)) << int{size};
  }
  dcb.ByteSize = 8;
  // The size is valid again, which leaves the parity value as the reason to refuse.
  dcb.Parity = 5;
  EXPECT_FALSE(termios_settings::FromDcb(dcb, t));
}

}  // namespace
