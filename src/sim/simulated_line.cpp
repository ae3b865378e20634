#include "sim/simulated_line.h"

#include <algorithm>

namespace {

// "\\.\COM<n>" with n a decimal number from 1 on; 0 for anything else.
int ParsePortName(const std::string& name) {
  static const std::string kPrefix = "\\\\.\\COM";
  if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  int number = 0;
  for (std::size_t i = kPrefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (c < '0' || c > '9' || number > 100000) return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

SimulatedLine::SimulatedLine(VirtualClock& clock, DeviceModel& device)
    : clock_(clock), device_(device) {}

void SimulatedLine::HoldPort(int number, bool held) {
  if (held) {
    held_.insert(number);
  } else {
    held_.erase(number);
  }
}

void SimulatedLine::SendToHost(std::uint8_t value, std::uint64_t handedOverNs) {
  const std::uint64_t start = std::max(handedOverNs, rxFreeAtNs_);
  rxFreeAtNs_ = start + kByteTimeNs;
  // A byte that has already arrived, with none ahead of it on the wire, goes straight to the
  // port: a flood read long after it was sent never queues twice.
  if (inFlightToHost_.empty() && rxFreeAtNs_ <= NowNs()) {
    Arrive(value, rxFreeAtNs_);
  } else {
    inFlightToHost_.push_back(OnWire{start, rxFreeAtNs_, value});
  }
}

void SimulatedLine::Arrive(std::uint8_t value, std::uint64_t arriveNs) {
  // Bytes that reach a closed port are lost.
  if (!open_) return;
  received_.push_back(value);
  if (keepDelivered_) delivered_.push_back({arriveNs / 1000, value});
}

void SimulatedLine::Sync() {
  const std::uint64_t now = NowNs();
  // Deliver the host's bytes and take the device's answers in time order: an answer may be
  // due only because of a byte that arrived a moment earlier.
  for (;;) {
    const bool hostByteDue = !toDevice_.empty() && toDevice_.front().arriveNs <= now;
    const std::optional<std::uint64_t> out = device_.NextOutputTime();
    const bool deviceByteDue = out && *out * 1000 <= now;
    if (hostByteDue && (!deviceByteDue || toDevice_.front().arriveNs <= *out * 1000)) {
      const OnWire b = toDevice_.front();
      toDevice_.pop_front();
      device_.Receive(b.value, b.arriveNs / 1000);
    } else if (deviceByteDue) {
      const std::optional<TimedByte> b = device_.TakeOutput(*out);
      SendToHost(b->value, b->atUs * 1000);
    } else {
      break;
    }
  }
  while (!inFlightToHost_.empty() && inFlightToHost_.front().arriveNs <= now) {
    Arrive(inFlightToHost_.front().value, inFlightToHost_.front().arriveNs);
    inFlightToHost_.pop_front();
  }
}

void SimulatedLine::Unplug(int number) {
  ports_.erase(number);
  if (open_ && openPort_ == number) vanished_ = true;
}

CommHandle SimulatedLine::CreateFile(const std::string& deviceName) {
  Sync();
  const int number = ParsePortName(deviceName);
  lastOpenError_ = {};
  lastOpenError_.device = number == 0 ? deviceName : "COM" + std::to_string(number);
  if (auto refused = refused_.find(number); refused != refused_.end()) {
    lastOpenError_ = refused->second;
    return kInvalidCommHandle;
  }
  if (number == 0 || !ports_.count(number)) {
    lastOpenError_.cause = CommOpenError::Cause::kGone;
    return kInvalidCommHandle;
  }
  if (held_.count(number) || open_) {
    lastOpenError_.cause = CommOpenError::Cause::kInUse;
    return kInvalidCommHandle;
  }
  lastOpenError_ = {};
  vanished_ = false;
  open_ = true;
  openPort_ = number;
  ++openCount_;
  received_.clear();
  return kHandle;
}

bool SimulatedLine::SetupComm(CommHandle h, std::uint32_t, std::uint32_t) {
  if (!Valid(h)) return false;
  Sync();
  return true;
}

bool SimulatedLine::SetCommTimeouts(CommHandle h, const CommTimeouts&) {
  if (!Valid(h)) return false;
  Sync();
  return true;
}

bool SimulatedLine::SetCommState(CommHandle h, const Dcb& dcb) {
  if (!Valid(h)) return false;
  Sync();
  lastState_ = dcb;
  return true;
}

bool SimulatedLine::SetCommMask(CommHandle h, std::uint32_t) {
  if (!Valid(h)) return false;
  Sync();
  return true;
}

bool SimulatedLine::WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                              std::uint32_t* written) {
  if (written) *written = 0;
  if (!Valid(h)) return false;
  Sync();
  if (!gone_ && failWritesWhen_ && failWritesWhen_(std::vector<std::uint8_t>(data, data + count))) gone_ = true;
  if (gone_) return false;
  const std::uint64_t now = NowNs();
  writes_.push_back(WriteCall{clock_.NowUs(), std::vector<std::uint8_t>(data, data + count)});
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t start = std::max(now, txFreeAtNs_);
    txFreeAtNs_ = start + kByteTimeNs;
    toDevice_.push_back(OnWire{start, txFreeAtNs_, data[i]});
  }
  if (written) *written = count;
  return true;
}

bool SimulatedLine::ClearCommError(CommHandle h, std::uint32_t* inQueue) {
  if (inQueue) *inQueue = 0;
  if (!Valid(h) || failQueries_) return false;
  Sync();
  if (inQueue) *inQueue = static_cast<std::uint32_t>(received_.size());
  return true;
}

bool SimulatedLine::ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                             std::uint32_t* read) {
  if (read) *read = 0;
  if (!Valid(h)) return false;
  Sync();
  const std::uint32_t n =
      std::min<std::uint32_t>(count, static_cast<std::uint32_t>(received_.size()));
  for (std::uint32_t i = 0; i < n; ++i) {
    buffer[i] = received_.front();
    received_.pop_front();
  }
  if (read) *read = n;
  return true;
}

bool SimulatedLine::PurgeComm(CommHandle h, std::uint32_t flags) {
  if (!Valid(h)) return false;
  Sync();
  const std::uint64_t now = NowNs();
  if (flags & comm::kPurgeTxClear) {
    // A byte whose first bit has left goes out whole; the rest of the queue is dropped.
    while (!toDevice_.empty() && toDevice_.back().startNs > now) toDevice_.pop_back();
    txFreeAtNs_ = toDevice_.empty() ? now : toDevice_.back().arriveNs;
  }
  if (flags & comm::kPurgeRxClear) received_.clear();
  return true;
}

bool SimulatedLine::EscapeCommFunction(CommHandle h, std::uint32_t) {
  if (!Valid(h)) return false;
  Sync();
  return true;
}

bool SimulatedLine::CloseHandle(CommHandle h) {
  if (!Valid(h)) return false;
  Sync();
  open_ = false;
  ++closeCount_;
  received_.clear();
  return true;
}

void SimulatedLine::WaitForInput(CommHandle h, std::uint32_t timeoutMs) {
  if (!Valid(h)) return;
  Sync();
  const std::uint64_t deadlineUs = clock_.NowUs() + std::uint64_t{timeoutMs} * 1000;
  while (received_.empty() && clock_.NowUs() < deadlineUs) {
    // The next moment the line can change: a host byte reaching the device, the device
    // sending, or a byte reaching the host. Sync has handled everything up to now, so each
    // of these lies ahead and every step moves time on.
    std::uint64_t nextNs = deadlineUs * 1000;
    if (!toDevice_.empty()) nextNs = std::min(nextNs, toDevice_.front().arriveNs);
    if (const std::optional<std::uint64_t> out = device_.NextOutputTime()) {
      nextNs = std::min(nextNs, *out * 1000);
    }
    if (!inFlightToHost_.empty()) nextNs = std::min(nextNs, inFlightToHost_.front().arriveNs);
    const std::uint64_t nextUs = std::max((nextNs + 999) / 1000, clock_.NowUs() + 1);
    clock_.AdvanceUs(std::min(nextUs, deadlineUs) - clock_.NowUs());
    Sync();
  }
}
