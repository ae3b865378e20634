// Opt-in measurement of the dialog's pauses, for the benchmark: with BRISK_UPDATE_PAUSE_LOG set
// to a file name, the console runs on a clock that notes how late each pause returned, and
// writes one line per pause ("<asked ms> <late µs>") when the program ends. Without the variable
// the console uses the plain clock, so the measurement costs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/monotonic_clock.h"

class PauseLoggingClock : public Clock {
 public:
  explicit PauseLoggingClock(std::string path);
  ~PauseLoggingClock() override;  // writes the log

  // The log file from the environment, or nothing when measurement is off.
  static std::unique_ptr<PauseLoggingClock> FromEnvironment();

  std::uint32_t GetTickCount() override { return inner_.GetTickCount(); }
  void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }
  void WaitElapsed(std::uint32_t start, std::uint32_t ms) override;

  // Only pauses made while recording is on are logged (the console turns it on for the transfer).
  void SetRecording(bool on) { recording_ = on; }

 private:
  struct Pause {
    std::uint32_t ms;
    std::int64_t lateNs;  // return time minus the first instant the tick count allowed
  };
  MonotonicClock inner_;
  std::string path_;
  bool recording_ = false;
  std::vector<Pause> pauses_;
};
