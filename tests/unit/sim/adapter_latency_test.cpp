// The USB adapter's latency timer as the simulator plays it, in nanoseconds of virtual time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/adapter_latency.h"

namespace {

constexpr std::uint64_t kMs = 1000000;
using Bytes = std::vector<std::uint8_t>;

TEST(AdapterLatency, HoldsEachByteUntilTheTimersNextTick) {
  AdapterLatency adapter(16 * kMs);
  adapter.Arrive(0x21, 3 * kMs);
  EXPECT_EQ(adapter.Release(3 * kMs), Bytes{});
  EXPECT_EQ(adapter.NextReleaseNs(), 16 * kMs);
  EXPECT_EQ(adapter.Release(16 * kMs - 1), Bytes{});
  adapter.Arrive(0x22, 15 * kMs);  // comes with the first at the same tick
  EXPECT_EQ(adapter.Release(16 * kMs), (Bytes{0x21, 0x22}));
  EXPECT_EQ(adapter.NextReleaseNs(), std::nullopt);

  // A byte that arrives on a tick waits for the next one; the timer keeps its own beat.
  adapter.Arrive(0x40, 32 * kMs);
  EXPECT_EQ(adapter.NextReleaseNs(), 48 * kMs);
  // Looked at late, after the next byte came: the tick at 48 ms took the first one only.
  adapter.Arrive(0x41, 50 * kMs);
  EXPECT_EQ(adapter.Release(60 * kMs), Bytes{0x40});
  EXPECT_EQ(adapter.Release(70 * kMs), Bytes{0x41});
}

TEST(AdapterLatency, APacketsWorthGoesAtOnce) {
  AdapterLatency adapter(16 * kMs);
  Bytes sent;
  for (int i = 0; i < 70; ++i) {
    const std::uint64_t at = 1 * kMs + static_cast<std::uint64_t>(i) * 100000;  // 0.1 ms apart
    adapter.Arrive(static_cast<std::uint8_t>(i), at);
    const Bytes now = adapter.Release(at);
    EXPECT_EQ(now.size(), i == 61 ? AdapterLatency::kPacketBytes : 0u) << i;
    sent.insert(sent.end(), now.begin(), now.end());
  }
  EXPECT_EQ(sent.size(), 62u);
  const Bytes rest = adapter.Release(16 * kMs);
  EXPECT_EQ(rest.size(), 8u);
  sent.insert(sent.end(), rest.begin(), rest.end());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], i) << i;  // in order
}

TEST(AdapterLatency, NoLatencyHandsEveryByteOnAtOnce) {
  AdapterLatency adapter(0);
  adapter.Arrive(0x21, 5);
  EXPECT_EQ(adapter.NextReleaseNs(), 0u);
  EXPECT_EQ(adapter.Release(5), Bytes{0x21});
  EXPECT_EQ(adapter.NextReleaseNs(), std::nullopt);
}

}  // namespace
