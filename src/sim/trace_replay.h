// The device's side of a recorded session, played again: the host is expected to send what the
// trace's host sent (its tx records), and the device answers what the trace's host read (rx)
// and what it threw away unread (drop), each as long after the host's matching byte as it was
// in the trace. Where the host departs from the recording (another byte, a byte more, or
// silence where the trace goes on), the device falls silent and the replay says where. It
// knows nothing of terminals or clocks: vt36-devsim --replay hands it each host byte with its
// arrival time and asks it when it next wants to send, as it does the device model.
//
// When an answer goes out: the trace tells when the host read the bytes and, from format 2 on,
// the last time before that it found the input empty ("since"); the bytes came in between. They
// are sent in the middle of that span, no sooner than the host's last byte before them. So an
// answer the host waited for comes when it came, and one the host picked up on its next timer
// tick comes well before that tick. A format 1 trace has no "since": the bytes go out 20 ms
// before the host read them (halfway after its last byte, when that was nearer). Dropped bytes
// follow right behind the device's bytes before them, unless the host saw the input empty in
// between.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/wire_trace_reader.h"

class TraceReplay {
 public:
  // The line's byte time at 57600 baud: the bytes of one answer go out at this pace.
  static constexpr std::uint64_t kByteTimeUs = 174;
  // The host has stopped when it sends nothing this long after the trace's host sent its next
  // byte.
  static constexpr std::uint64_t kStallUs = 5'000'000;
  // Listening on after the trace's host closed the port (its last "close" event; its last
  // record when it has none): for bytes the host still sends, and so that a host a little
  // slower than the recording does not find its line gone before it closes it.
  static constexpr std::uint64_t kEndGraceUs = 1'000'000;
  // Listening on after a departure, once the host has been quiet this long.
  static constexpr std::uint64_t kGraceUs = 500'000;

  explicit TraceReplay(const WireTraceFile& trace);

  // A byte from the host arrived at atUs (since the replay began). Calls come in time order.
  void Receive(std::uint8_t byte, std::uint64_t atUs);
  // When the device next has a byte to send, if it has one it can send (its host byte came).
  std::optional<std::uint64_t> NextOutputTime() const;
  // The bytes due by upToUs.
  std::vector<std::uint8_t> TakeOutput(std::uint64_t upToUs);
  // Looks at the clock: notes a host that stopped short. Call it whenever time passes.
  void Tick(std::uint64_t nowUs);
  // When the replay will be over if no byte comes in between (after Tick), or nullopt while it
  // waits for the host's first byte.
  std::optional<std::uint64_t> EndTime() const;
  bool Over(std::uint64_t nowUs) const;

  // True when the host sent every byte of the trace and no other, and the device sent all it
  // recorded.
  bool Followed() const;
  bool Departed() const { return departure_.has_value(); }
  std::size_t HostBytesExpected() const { return host_.size(); }
  std::size_t HostBytesFollowed() const { return next_; }
  std::size_t DeviceBytesSent() const { return sent_; }
  std::size_t DeviceBytesRecorded() const { return recordedOut_; }
  // What the trace says the program told the user at the end ("outcome: ...", "result: ...").
  const std::vector<std::string>& RecordedEnd() const { return recordedEnd_; }
  // One line: followed to the end, or where and how the host departed.
  std::string Verdict(std::uint64_t nowUs) const;

 private:
  struct HostByte {
    std::uint8_t value;
    std::uint32_t ms;
    int line;
    std::size_t phase;  // index into phases_
  };
  struct Chunk {
    std::size_t anchor;     // host bytes that must have come first
    std::int64_t offsetMs;  // after the last of them (after the replay's start when none)
    std::vector<std::uint8_t> bytes;
  };
  struct Departure {
    enum class Kind { kOther, kExtra, kStopped } kind;
    std::size_t index;  // the host byte expected
    std::uint8_t got;
    std::uint64_t atUs;
  };
  std::uint64_t AnchorUs(std::size_t anchor) const;
  std::optional<std::uint64_t> ChunkDue() const;

  std::vector<HostByte> host_;
  std::vector<Chunk> chunks_;
  std::vector<std::string> phases_;
  std::vector<std::string> recordedEnd_;
  std::uint32_t lastMs_ = 0;              // the trace's last record
  std::optional<std::uint32_t> closeMs_;  // its last close of the port
  std::size_t recordedOut_ = 0;

  std::vector<std::uint64_t> arrivedUs_;  // of the host bytes that followed
  std::size_t next_ = 0;                  // the next host byte expected
  std::size_t chunk_ = 0;                 // the next chunk to send
  std::size_t chunkByte_ = 0;             // its next byte
  std::uint64_t lastSentUs_ = 0;
  std::size_t sent_ = 0;
  std::optional<Departure> departure_;
  std::uint64_t lastHeardUs_ = 0;
};
