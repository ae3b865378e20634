// What the wire trace costs the program per page, apart from the line: a page's worth of
// calls (address, data, checksum, the reply, its phase note) through the trace into a real file,
// against the same calls straight to the comm calls. Prints the added time per page and its
// ratio to the page's floor on the line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "serial/wire_trace.h"

namespace {

// Comm calls that take every byte and always have the reply "!" waiting.
class NullComm : public CommApi {
 public:
  CommHandle CreateFile(const std::string&) override { return 1; }
  bool SetupComm(CommHandle, std::uint32_t, std::uint32_t) override { return true; }
  bool SetCommTimeouts(CommHandle, const CommTimeouts&) override { return true; }
  bool SetCommState(CommHandle, const Dcb&) override { return true; }
  bool SetCommMask(CommHandle, std::uint32_t) override { return true; }
  bool WriteFile(CommHandle, const std::uint8_t* data, std::uint32_t count,
                 std::uint32_t* written) override {
    sum_ += data[0];
    *written = count;
    return true;
  }
  bool ClearCommError(CommHandle, std::uint32_t* inQueue) override {
    *inQueue = 1;
    return true;
  }
  bool ReadFile(CommHandle, std::uint8_t* buffer, std::uint32_t, std::uint32_t* read) override {
    buffer[0] = '!';
    *read = 1;
    return true;
  }
  bool PurgeComm(CommHandle, std::uint32_t) override { return true; }
  bool EscapeCommFunction(CommHandle, std::uint32_t) override { return true; }
  bool CloseHandle(CommHandle) override { return true; }
  unsigned sum_ = 0;
};

// A clock that moves 1 ms a call, so that records fall on many different milliseconds.
class SteppingClock : public Clock {
 public:
  std::uint32_t GetTickCount() override { return ++tick_; }
  void Sleep(std::uint32_t ms) override { tick_ += ms; }
  std::uint32_t tick_ = 0;
};

// One page as the transfer makes it: four address bytes, the data, the checksum, the reply.
void SendPages(CommApi& comm, SessionListener* listener, int pages) {
  std::vector<std::uint8_t> data(256);
  for (int n = 0; n < pages; ++n) {
    if (listener) listener->OnPage({n + 1, pages, 0, 0});
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
      std::uint32_t written = 0;
      comm.WriteFile(1, &b, 1, &written);
    }
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + n);
    std::uint32_t written = 0;
    comm.WriteFile(1, data.data(), 256, &written);
    std::uint8_t checksum = 0x5A;
    comm.WriteFile(1, &checksum, 1, &written);
    std::uint32_t waiting = 0;
    comm.ClearCommError(1, &waiting);
    std::uint8_t reply = 0;
    std::uint32_t read = 0;
    comm.ReadFile(1, &reply, 1, &read);
  }
}

template <typename F>
double SecondsOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "/tmp/vt36-trace-cost.trace";
  constexpr int kPages = 20000;
  constexpr double kFloorMs = 66.99;  // a page on the line: see bench/transfer_vs_floor.sh
  NullComm comm;
  SteppingClock clock;
  double best = 1e9;
  double bestPlain = 1e9;
  for (int round = 0; round < 3; ++round) {
    bestPlain = std::min(bestPlain, SecondsOf([&] { SendPages(comm, nullptr, kPages); }));
    best = std::min(best, SecondsOf([&] {
                      std::ofstream file(path, std::ios::trunc | std::ios::binary);
                      WireTrace trace(comm, clock, file);
                      SendPages(trace, &trace, kPages);
                    }));
  }
  std::remove(path.c_str());
  const double addedUs = (best - bestPlain) * 1e6 / kPages;
  std::printf("wire trace: %.1f us added per page (%d pages through the trace into a file)\n",
              addedUs, kPages);
  std::printf("wire trace: added time / page floor (%.2f ms): %.5f\n", kFloorMs,
              addedUs / 1000.0 / kFloorMs);
  return comm.sum_ == 0xFFFFFFFF ? 1 : 0;
}
