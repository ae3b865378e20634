#include "pause_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

PauseLoggingClock::PauseLoggingClock(std::string path) : path_(std::move(path)) {
  pauses_.reserve(4096);
}

PauseLoggingClock::~PauseLoggingClock() {
  FILE* out = std::fopen(path_.c_str(), "w");
  if (!out) return;
  for (const Pause& p : pauses_) {
    std::fprintf(out, "%u %.1f\n", p.ms, static_cast<double>(p.lateNs) / 1000.0);
  }
  std::fclose(out);
}

std::unique_ptr<PauseLoggingClock> PauseLoggingClock::FromEnvironment() {
  const char* path = std::getenv("BRISK_UPDATE_PAUSE_LOG");
  if (!path || path[0] == '\0') return nullptr;
  return std::make_unique<PauseLoggingClock>(path);
}

void PauseLoggingClock::WaitElapsed(std::uint32_t start, std::uint32_t ms) {
  // The tick count is the monotonic clock in whole milliseconds, so the earliest instant at
  // which the pause may end is the start of millisecond `start + ms`.
  const std::int64_t entryNs = MonotonicNs();
  const std::int64_t entryMs = entryNs / 1000000;
  const auto sinceStart = static_cast<std::uint32_t>(static_cast<std::uint32_t>(entryMs) - start);
  const std::int64_t deadlineNs = (entryMs - sinceStart + ms) * 1000000;
  inner_.SetIdleHook(IdleHook());
  inner_.WaitElapsed(start, ms);
  const std::int64_t endNs = MonotonicNs();
  if (recording_) pauses_.push_back({ms, endNs - deadlineNs});
}
