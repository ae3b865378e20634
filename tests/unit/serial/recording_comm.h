// A CommApi that records every call in order and plays a receive queue: bytes can be queued
// at once, arrive at scripted virtual times, or flood in (one new byte at every status query).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/comm_api.h"
#include "sim/virtual_clock.h"

class RecordingComm : public CommApi {
 public:
  explicit RecordingComm(VirtualClock& clock) : clock_(clock) {}

  // ---- Script ----
  bool openSucceeds = true;
  bool writeSucceeds = true;
  bool readSucceeds = true;
  bool purgeSucceeds = true;
  bool querySucceeds = true;  // ClearCommError
  bool flood = false;
  std::deque<std::uint8_t> rx;
  struct Arrival {
    std::uint64_t atUs;
    std::uint8_t value;
  };
  std::deque<Arrival> arrivals;  // in time order
  // WaitForInput sleeps as poll() does, until the next arrival or its time-out; left false it
  // returns at once (the base version), and the callers poll.
  bool waitsForArrivals = false;

  // ---- Record ----
  std::vector<std::string> calls;
  std::vector<std::uint8_t> sent;
  std::vector<Dcb> states;
  CommTimeouts timeouts{};
  std::uint32_t inQueueAsked = 0, outQueueAsked = 0, mask = 0;
  std::vector<CommHandle> closedHandles;
  std::uint64_t lastByteReadAtUs = 0;

  CommHandle CreateFile(const std::string& deviceName) override {
    calls.push_back("CreateFile " + deviceName);
    return openSucceeds ? ++lastHandle_ : kInvalidCommHandle;
  }
  bool SetupComm(CommHandle, std::uint32_t in, std::uint32_t out) override {
    calls.push_back("SetupComm");
    inQueueAsked = in;
    outQueueAsked = out;
    return true;
  }
  bool SetCommTimeouts(CommHandle, const CommTimeouts& t) override {
    calls.push_back("SetCommTimeouts");
    timeouts = t;
    return true;
  }
  bool SetCommState(CommHandle, const Dcb& dcb) override {
    calls.push_back("SetCommState");
    states.push_back(dcb);
    return true;
  }
  bool SetCommMask(CommHandle, std::uint32_t m) override {
    calls.push_back("SetCommMask");
    mask = m;
    return true;
  }
  bool WriteFile(CommHandle, const std::uint8_t* data, std::uint32_t count,
                 std::uint32_t* written) override {
    calls.push_back("WriteFile");
    if (writeSucceeds) sent.insert(sent.end(), data, data + count);
    *written = writeSucceeds ? count : 0;
    return writeSucceeds;
  }
  bool ClearCommError(CommHandle, std::uint32_t* inQueue) override {
    calls.push_back("ClearCommError");
    while (!arrivals.empty() && arrivals.front().atUs <= clock_.NowUs()) {
      rx.push_back(arrivals.front().value);
      arrivals.pop_front();
    }
    if (flood) rx.push_back(0x55);
    *inQueue = querySucceeds ? static_cast<std::uint32_t>(rx.size()) : 0u;
    return querySucceeds;
  }
  bool ReadFile(CommHandle, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* read) override {
    calls.push_back("ReadFile");
    *read = 0;
    if (!readSucceeds) return false;
    while (*read < count && !rx.empty()) {
      buffer[(*read)++] = rx.front();
      rx.pop_front();
      lastByteReadAtUs = clock_.NowUs();
    }
    return true;
  }
  bool PurgeComm(CommHandle, std::uint32_t flags) override {
    calls.push_back("PurgeComm " + std::to_string(flags));
    if (flags & comm::kPurgeRxClear) rx.clear();
    return purgeSucceeds;
  }
  bool EscapeCommFunction(CommHandle, std::uint32_t function) override {
    calls.push_back("Escape " + std::to_string(function));
    return true;
  }
  bool CloseHandle(CommHandle h) override {
    calls.push_back("CloseHandle");
    closedHandles.push_back(h);
    return true;
  }

  void WaitForInput(CommHandle, std::uint32_t timeoutMs) override {
    if (!waitsForArrivals || !rx.empty()) return;
    const std::uint64_t untilUs = clock_.NowUs() + std::uint64_t{timeoutMs} * 1000;
    const std::uint64_t wakeUs =
        arrivals.empty() ? untilUs : std::min(untilUs, arrivals.front().atUs);
    if (wakeUs > clock_.NowUs()) clock_.AdvanceUs(wakeUs - clock_.NowUs());
  }

  CommHandle lastHandle() const { return lastHandle_; }

 private:
  VirtualClock& clock_;
  CommHandle lastHandle_ = 100;
};
