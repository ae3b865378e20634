#include <gtest/gtest.h>

#include "platform/clock.h"
#include "sim/virtual_clock.h"

namespace {

struct WaitCase {
  std::uint32_t tickAtStart;
  std::uint32_t ms;
};

class WaitMsTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitMsTest, WaitsAtLeastTheTimeAndNotMuchLonger) {
  VirtualClock clock(GetParam().tickAtStart, 100);
  const std::uint64_t before = clock.NowUs();
  WaitMs(clock, GetParam().ms);
  const std::uint64_t waitedUs = clock.NowUs() - before;
  // The first reading may fall just before a millisecond boundary, so the wait can end up to
  // one millisecond early in real terms but never by the tick count; it never runs a tick long.
  EXPECT_GE(waitedUs + 1000, std::uint64_t{GetParam().ms} * 1000);
  EXPECT_LE(waitedUs, std::uint64_t{GetParam().ms} * 1000 + 1100);
}

INSTANTIATE_TEST_SUITE_P(AcrossTheWrap, WaitMsTest,
                         ::testing::Values(WaitCase{1000, 20}, WaitCase{0xFFFFFFF0u, 20},
                                           WaitCase{0xFFFFFFFFu, 8000}, WaitCase{0, 1}));

TEST(WaitMs, ZeroReturnsWithoutReadingTheClock) {
  VirtualClock clock;
  WaitMs(clock, 0);
  EXPECT_EQ(clock.NowUs(), 0u);
}

}  // namespace
