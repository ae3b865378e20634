// The wire trace's reader, as vt36-devsim --replay reads a file a customer sent, and the replay
// built from what it read. Whatever the file holds: it is read or refused with a reason that
// names a line; what is read has times that never go backwards and bytes only where bytes
// belong; and a host that sends exactly the trace's host bytes follows the replay to its end,
// having been sent every byte the trace's device sent, in order.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "serial/wire_trace_reader.h"
#include "sim/trace_replay.h"

namespace {

void Require(bool holds, const char* what) {
  if (!holds) FuzzFailure(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto trace = ParseWireTrace(text, error);
  if (!trace) {
    Require(error.rfind("line ", 0) == 0, "a refusal names the line");
    return 0;
  }
  Require(trace->format >= 1 && trace->format <= kNewestTraceFormat, "a known format");
  std::uint32_t last = 0;
  std::vector<std::uint8_t> host;
  std::vector<std::uint8_t> device;
  for (const TraceRecord& r : trace->records) {
    Require(r.ms >= last, "times in order");
    last = r.ms;
    const bool bytes = r.tag == TraceTag::kTx || r.tag == TraceTag::kRx || r.tag == TraceTag::kDrop;
    Require(bytes != r.bytes.empty(), "bytes exactly where bytes belong");
    Require(!r.sinceMs || (r.tag != TraceTag::kTx && *r.sinceMs <= r.ms), "since fits");
    if (r.tag == TraceTag::kTx) host.insert(host.end(), r.bytes.begin(), r.bytes.end());
    if (r.tag == TraceTag::kRx || r.tag == TraceTag::kDrop)
      device.insert(device.end(), r.bytes.begin(), r.bytes.end());
  }

  // The host sends each byte 1 ms after the one before; the device's bytes are taken as they
  // fall due.
  TraceReplay replay(*trace);
  std::vector<std::uint8_t> sent;
  std::uint64_t now = 0;
  for (const std::uint8_t b : host) {
    now += 1000;
    for (const std::uint8_t out : replay.TakeOutput(now)) sent.push_back(out);
    replay.Receive(b, now);
    replay.Tick(now);
  }
  for (int i = 0; i < 4 && replay.NextOutputTime(); ++i) {
    now = std::max(now, *replay.NextOutputTime()) + 1'000'000'000;
    for (const std::uint8_t out : replay.TakeOutput(now)) sent.push_back(out);
  }
  Require(sent == device, "every byte of the trace's device, in order");
  Require(replay.Followed(), "a host that sends the trace's bytes follows it");
  const auto end = replay.EndTime();
  Require(host.empty() || end.has_value(), "an end once the host has begun");
  if (end) Require(replay.Over(std::max(now, *end)), "over at its end");
  return 0;
}
