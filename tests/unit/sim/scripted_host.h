// A tiny host for the device model's tests: it speaks the update exchange through the
// simulated line in virtual time, with the program's pauses and limits, and can break the
// protocol on purpose to see that the device notices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/device_model.h"
#include "sim/simulated_line.h"
#include "sim/virtual_clock.h"

enum class HostOutcome {
  kCompleted,
  kNoBootRequest,
  kNoVersion,
  kBadVersion,
  kNoReady,
  kBadReady,
  kNoReply,   // a page got no reply within 3000 ms
  kBadReply,  // a page got a reply other than "!" or "@"
  kGaveUp,    // fifth "@" for the same page
};

struct HostScript {
  std::vector<std::vector<std::uint8_t>> pages;  // 256 bytes each
  // Ways to break the protocol.
  bool skipWakeUp = false;
  std::vector<std::uint8_t> strayWhileWaiting;  // written right after the first poll
  std::string identification = "&%*-TQ-PHH-VT36-2.00";
  int badChecksumPage = -1;      // first transmission of this page carries a wrong checksum
  int skipAddressFromPage = -1;  // from this page on, the address is one page too far
  std::uint32_t addressPauseMs = 20;  // the pause between the address and the data
  bool ignoreReplies = false;  // sends every page without waiting for its reply
  std::vector<std::uint8_t> afterEndMarker;
  int maxPolls = 20;
};

struct HostResult {
  HostOutcome outcome = HostOutcome::kCompleted;
  int page = -1;  // the page the host stopped at
  int polls = 0;
  std::string version;
  std::vector<std::uint8_t> beforeBootRequest;  // bytes the poll scan discarded
  std::uint64_t wakeUpUs = 0;                   // from "<#:P" to the first poll
};

class ScriptedHost {
 public:
  explicit ScriptedHost(FaultPlan plan = {}) : device(std::move(plan)), line(clock, device) {
    line.AddPort(3);
  }

  HostResult Run(const HostScript& s);

  // Low-level steps, for the tests of the line itself.
  void Write(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t written = 0;
    line.WriteFile(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
  }
  void Write(const std::string& text) {
    Write(std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  std::uint32_t Waiting() {
    std::uint32_t n = 0;
    line.ClearCommError(h, &n);
    return n;
  }
  std::vector<std::uint8_t> ReadAll() {
    std::vector<std::uint8_t> out(Waiting());
    std::uint32_t got = 0;
    if (!out.empty()) line.ReadFile(h, out.data(), static_cast<std::uint32_t>(out.size()), &got);
    out.resize(got);
    return out;
  }
  // The next byte, or -1 when none came within limitMs.
  int ReadByte(std::uint32_t limitMs) {
    const std::uint32_t start = clock.GetTickCount();
    while (static_cast<std::uint32_t>(clock.GetTickCount() - start) < limitMs) {
      if (Waiting() > 0) {
        std::uint8_t b = 0;
        std::uint32_t got = 0;
        line.ReadFile(h, &b, 1, &got);
        return got == 1 ? b : 0;
      }
    }
    return -1;
  }
  void DrainUntilQuiet(std::uint32_t quietMs) {
    std::uint32_t last = clock.GetTickCount();
    for (;;) {
      if (!ReadAll().empty()) {
        last = clock.GetTickCount();
      } else if (static_cast<std::uint32_t>(clock.GetTickCount() - last) > quietMs) {
        return;
      }
    }
  }
  void Purge() { line.PurgeComm(h, comm::kPurgeTxClear | comm::kPurgeRxClear); }
  void Open() { h = line.CreateFile("\\\\.\\COM3"); }

  VirtualClock clock;
  DeviceModel device;
  SimulatedLine line;
  CommHandle h = kInvalidCommHandle;
};

inline HostResult ScriptedHost::Run(const HostScript& s) {
  HostResult r;
  Open();
  // Wake-up, with the program's pauses.
  const std::uint64_t wakeStart = clock.NowUs();
  if (!s.skipWakeUp) {
    Write("<#:P");
    WaitMs(clock, 500);
    DrainUntilQuiet(100);
    Purge();
    WaitMs(clock, 10);
    WaitMs(clock, 100);
    WaitMs(clock, 2000);
    Write("<#:Z");
    WaitMs(clock, 500);
    DrainUntilQuiet(10);
    Purge();
    WaitMs(clock, 10);
    WaitMs(clock, 200);
  }
  r.wakeUpUs = clock.NowUs() - wakeStart;
  // Poll every 500 ms until the boot request; one more poll on the tick that finds it.
  bool found = false;
  while (!found) {
    if (r.polls == s.maxPolls) {
      r.outcome = HostOutcome::kNoBootRequest;
      return r;
    }
    for (std::uint8_t b : ReadAll()) {
      if (found) break;  // bytes behind the boot request stay for the transfer, which drops them
      if (b == 0xD0) {
        found = true;
      } else {
        r.beforeBootRequest.push_back(b);
      }
    }
    Write(std::vector<std::uint8_t>{0xC0});
    if (r.polls++ == 0 && !s.strayWhileWaiting.empty()) Write(s.strayWhileWaiting);
    if (!found) WaitMs(clock, 500);
  }
  // Identification and version reply.
  WaitMs(clock, 500);
  line.PurgeComm(h, comm::kPurgeRxClear);
  Write(s.identification);
  const std::uint32_t t0 = clock.GetTickCount();
  for (;;) {
    const std::uint32_t spent = clock.GetTickCount() - t0;
    const int b = spent >= 3000 ? -1 : ReadByte(3000 - spent);
    if (b < 0) {
      r.outcome = HostOutcome::kNoVersion;
      return r;
    }
    if (b == '\r') {
      if (r.version != "TQ-PH36-2.00") {
        r.outcome = HostOutcome::kBadVersion;
        return r;
      }
      break;
    }
    r.version.push_back(static_cast<char>(b));
  }
  const int ready = ReadByte(2000);
  if (ready != '!') {
    r.outcome = ready < 0 ? HostOutcome::kNoReady : HostOutcome::kBadReady;
    return r;
  }
  // Pages.
  for (int n = 0; n < static_cast<int>(s.pages.size()); ++n) {
    r.page = n;
    for (int tries = 0;; ++tries) {
      const int slot = (s.skipAddressFromPage >= 0 && n >= s.skipAddressFromPage) ? n + 1 : n;
      const std::uint32_t a = static_cast<std::uint32_t>(slot) * 256;
      for (int shift = 24; shift >= 0; shift -= 8) {
        Write(std::vector<std::uint8_t>{static_cast<std::uint8_t>(a >> shift)});
      }
      WaitMs(clock, s.addressPauseMs);
      Write(s.pages[n]);
      WaitMs(clock, 10);
      std::uint8_t sum = 0;
      for (std::uint8_t b : s.pages[n]) sum = static_cast<std::uint8_t>(sum + b);
      if (n == s.badChecksumPage && tries == 0) sum = static_cast<std::uint8_t>(sum + 1);
      Write(std::vector<std::uint8_t>{sum});
      if (s.ignoreReplies) break;
      const int reply = ReadByte(3000);
      if (reply == '!') break;
      if (reply < 0) {
        r.outcome = HostOutcome::kNoReply;
        return r;
      }
      if (reply != '@') {
        r.outcome = HostOutcome::kBadReply;
        return r;
      }
      if (tries + 1 == 5) {
        r.outcome = HostOutcome::kGaveUp;
        return r;
      }
    }
  }
  Write(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});
  if (!s.afterEndMarker.empty()) Write(s.afterEndMarker);
  WaitMs(clock, 20);
  line.CloseHandle(h);
  r.outcome = HostOutcome::kCompleted;
  return r;
}
