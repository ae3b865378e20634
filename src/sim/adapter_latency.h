// The receive side of a USB serial adapter: a byte that has come over the wire waits in the
// adapter's buffer until the next tick of its latency timer, or until a packet's worth of bytes
// (62, an FTDI packet less its two status bytes) is waiting, and then goes to the host together
// with everything else waiting. The timer ticks every `latency` from time 0, whether or not
// anything waits. A latency of 0 hands every byte on when it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class AdapterLatency {
 public:
  static constexpr std::size_t kPacketBytes = 62;

  explicit AdapterLatency(std::uint64_t latencyNs) : latencyNs_(latencyNs) {}

  // A byte whose last bit arrived at atNs; calls come in order of time.
  void Arrive(std::uint8_t value, std::uint64_t atNs);
  // The bytes the host has by nowNs, in order, each given once.
  std::vector<std::uint8_t> Release(std::uint64_t nowNs);
  // When the bytes still held go to the host (the next tick), nullopt when none is held.
  std::optional<std::uint64_t> NextReleaseNs() const;

 private:
  // Hands to the host what the ticks up to nowNs send.
  void Tick(std::uint64_t nowNs);

  struct Held {
    std::uint8_t value;
    std::uint64_t atNs;
  };
  std::uint64_t latencyNs_;
  std::deque<Held> held_;
  std::vector<std::uint8_t> sent_;  // on its way to the host
};
