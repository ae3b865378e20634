#include "sim/adapter_latency.h"

void AdapterLatency::Arrive(std::uint8_t value, std::uint64_t atNs) {
  if (latencyNs_ == 0) {
    sent_.push_back(value);
    return;
  }
  // Ticks before this byte came take what was waiting then.
  Tick(atNs);
  held_.push_back(Held{value, atNs});
  if (held_.size() >= kPacketBytes) {
    for (const Held& h : held_) sent_.push_back(h.value);
    held_.clear();
  }
}

std::vector<std::uint8_t> AdapterLatency::Release(std::uint64_t nowNs) {
  Tick(nowNs);
  std::vector<std::uint8_t> out;
  out.swap(sent_);
  return out;
}

void AdapterLatency::Tick(std::uint64_t nowNs) {
  // Each tick that has come since the oldest byte waiting sends everything that arrived
  // before it; a byte that arrives on the tick itself waits for the next.
  while (!held_.empty()) {
    const std::uint64_t tick = (held_.front().atNs / latencyNs_ + 1) * latencyNs_;
    if (tick > nowNs) break;
    while (!held_.empty() && held_.front().atNs < tick) {
      sent_.push_back(held_.front().value);
      held_.pop_front();
    }
  }
}

std::optional<std::uint64_t> AdapterLatency::NextReleaseNs() const {
  if (!sent_.empty()) return 0;
  if (held_.empty()) return std::nullopt;
  return (held_.front().atNs / latencyNs_ + 1) * latencyNs_;
}
