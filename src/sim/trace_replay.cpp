/*
 * Plays a recorded serial trace back as the device: it checks the host's bytes one by one against
 * the recorded ones and hands out the recorded answers. The constructor turns the records into a
 * list of expected host bytes and a list of answer chunks, each tied to the number of host bytes
 * heard before it. Receive moves the position in the first list, which releases chunks for
 * TakeOutput, while Tick notices a host that has gone quiet. The first departure is kept and stops
 * both matching and output. EndTime, Over and Verdict read this shared state to say when the
 * replay is finished and how it went.
 */
#include "sim/trace_replay.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint32_t kFormat1LeadMs = 20;  // a format 1 answer goes out this much early

// Two hex digits, with the character behind them when it is printable ASCII: 0x41 gives "41 'A'",
// 0x0D just "0D".
std::string Hex(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b);
  std::string out = text;
  if (b >= 0x20 && b < 0x7F) out += std::string(" '") + static_cast<char>(b) + "'";
  return out;
}

std::string Seconds(std::uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
  return text;
}

}  // namespace

TraceReplay::TraceReplay(const WireTraceFile& trace) {
  // This entry keeps phases_.size() - 1 a valid index for host bytes recorded ahead of any phase
  // record.
  phases_.push_back("before the first phase");
  std::uint32_t lastHostMs = 0;
  std::optional<std::uint32_t> lastOutMs;  // when the host read the device's last bytes
  for (const TraceRecord& r : trace.records) {
    lastMs_ = r.ms;
    switch (r.tag) {
      case TraceTag::kPhase:
        phases_.push_back(r.text);
        break;
      case TraceTag::kNote:
        if (r.text.rfind("outcome: ", 0) == 0 || r.text.rfind("result: ", 0) == 0)
          recordedEnd_.push_back(r.text);
        break;
      case TraceTag::kEvent:
        if (r.text == "close") closeMs_ = r.ms;
        break;
      case TraceTag::kTx:
        for (const std::uint8_t b : r.bytes)
          host_.push_back(HostByte{b, r.ms, r.line, phases_.size() - 1});
        lastHostMs = r.ms;
        break;
      case TraceTag::kRx:
      case TraceTag::kDrop: {
        // Dropped bytes count too, since they are replayed like the others and Verdict compares
        // sent_ with this total.
        recordedOut_ += r.bytes.size();
        const bool drop = r.tag == TraceTag::kDrop;
        // Dropped bytes the host cannot have seen the input without: right behind the last.
        if (drop && !chunks_.empty() && lastOutMs && (!r.sinceMs || *r.sinceMs <= *lastOutMs)) {
          std::vector<std::uint8_t>& to = chunks_.back().bytes;
          to.insert(to.end(), r.bytes.begin(), r.bytes.end());
          break;
        }
        // The bytes came in somewhere between from and r.ms. With no recorded start the window is
        // 40 ms, cut off at 0, and its middle is taken: a read at 100 ms gives 60 to 100, so the
        // answer goes out at 80.
        std::uint32_t from =
            r.sinceMs ? *r.sinceMs : (r.ms > kFormat1LeadMs * 2 ? r.ms - kFormat1LeadMs * 2 : 0);
        // An answer must not be placed ahead of the host byte it follows. With that byte at 70 ms,
        // the window above shrinks to 70 to 100, at becomes 85 and the offset 15.
        from = std::max(from, host_.empty() ? 0u : lastHostMs);
        const std::uint32_t at = from + (r.ms - from) / 2;
        const std::int64_t offset = static_cast<std::int64_t>(at) -
                                    (host_.empty() ? 0 : static_cast<std::int64_t>(lastHostMs));
        if (!chunks_.empty() && chunks_.back().anchor == host_.size() &&
            chunks_.back().offsetMs >= offset) {
          // No later than bytes before it: one burst.
          chunks_.back().bytes.insert(chunks_.back().bytes.end(), r.bytes.begin(), r.bytes.end());
        } else {
          chunks_.push_back(Chunk{host_.size(), offset, r.bytes});
        }
        lastOutMs = r.ms;
        break;
      }
    }
  }
}

// The anchor is a count of host bytes, so the last of them sits at anchor - 1; anchor 0 means the
// start of the replay.
std::uint64_t TraceReplay::AnchorUs(std::size_t anchor) const {
  return anchor == 0 ? 0 : arrivedUs_[anchor - 1];
}

std::optional<std::uint64_t> TraceReplay::ChunkDue() const {
  if (departure_ || chunk_ >= chunks_.size()) return std::nullopt;
  const Chunk& c = chunks_[chunk_];
  // The host has not yet sent all that came before this chunk in the trace, so no time can be
  // given.
  if (c.anchor > next_) return std::nullopt;
  const std::int64_t due = static_cast<std::int64_t>(AnchorUs(c.anchor)) + c.offsetMs * 1000;
  const std::uint64_t at = due > 0 ? static_cast<std::uint64_t>(due) : 0;
  // Bytes of one chunk share a due time, so each waits at least a byte time after the one before
  // it, across chunks as well.
  return sent_ == 0 ? at : std::max(at, lastSentUs_ + kByteTimeUs);
}

void TraceReplay::Receive(std::uint8_t byte, std::uint64_t atUs) {
  // Noted even after a departure, because EndTime counts its grace from the last byte heard.
  lastHeardUs_ = atUs;
  if (departure_) return;
  if (next_ >= host_.size()) {
    departure_ = Departure{Departure::Kind::kExtra, next_, byte, atUs};
  } else if (host_[next_].value != byte) {
    departure_ = Departure{Departure::Kind::kOther, next_, byte, atUs};
  } else {
    // Holds one entry per matched byte, so its size equals next_; AnchorUs, Tick and EndTime rely
    // on that.
    arrivedUs_.push_back(atUs);
    ++next_;
  }
}

std::optional<std::uint64_t> TraceReplay::NextOutputTime() const {
  return ChunkDue();
}

std::vector<std::uint8_t> TraceReplay::TakeOutput(std::uint64_t upToUs) {
  std::vector<std::uint8_t> out;
  for (auto due = ChunkDue(); due && *due <= upToUs; due = ChunkDue()) {
    out.push_back(chunks_[chunk_].bytes[chunkByte_]);
    // The due time, not upToUs: a caller that asks late gets the whole backlog at once and the
    // pacing does not slip.
    lastSentUs_ = *due;
    ++sent_;
    if (++chunkByte_ == chunks_[chunk_].bytes.size()) {
      ++chunk_;
      chunkByte_ = 0;
    }
  }
  return out;
}

void TraceReplay::Tick(std::uint64_t nowUs) {
  // Before the first byte there is no arrival to measure from, so a host that has yet to start is
  // not taken as stopped.
  if (departure_ || next_ == 0 || next_ >= host_.size()) return;
  // The recorded gap is added to the real arrival, so earlier delays do not pile up: with 30 ms
  // between the two bytes in the trace and the last heard at 1000000 us, the next is due at
  // 1030000.
  const std::uint64_t due =
      arrivedUs_.back() + std::uint64_t{host_[next_].ms - host_[next_ - 1].ms} * 1000;
  if (nowUs >= due + kStallUs) departure_ = Departure{Departure::Kind::kStopped, next_, 0, nowUs};
}

std::optional<std::uint64_t> TraceReplay::EndTime() const {
  if (departure_) return std::max(lastHeardUs_, departure_->atUs) + kGraceUs;
  // No end can be told until the host begins.
  if (next_ == 0 && !host_.empty()) return std::nullopt;
  if (next_ < host_.size()) {
    // The host's next byte, or the time it has stopped.
    return arrivedUs_.back() + std::uint64_t{host_[next_].ms - host_[next_ - 1].ms} * 1000 +
           kStallUs;
  }
  const std::uint64_t lastUs = host_.empty() ? 0 : arrivedUs_.back();
  const std::uint32_t lastHostMs = host_.empty() ? 0 : host_.back().ms;
  // A close recorded before the last host byte is passed over, which also keeps the subtraction
  // below from wrapping.
  const std::uint32_t endMs = closeMs_ && *closeMs_ >= lastHostMs ? *closeMs_ : lastMs_;
  std::uint64_t end = lastUs + std::uint64_t{endMs - lastHostMs} * 1000 + kEndGraceUs;
  // ChunkDue knows only the next byte's time, so the end moves on as output is taken.
  if (auto due = ChunkDue()) end = std::max(end, *due + kEndGraceUs);
  return end;
}

bool TraceReplay::Over(std::uint64_t nowUs) const {
  const auto end = EndTime();
  return end && nowUs >= *end;
}

bool TraceReplay::Followed() const {
  return !departure_ && next_ == host_.size() && chunk_ == chunks_.size();
}

std::string TraceReplay::Verdict(std::uint64_t nowUs) const {
  const std::string of = " of " + std::to_string(host_.size());
  if (Followed()) {
    return "the host followed the trace to its end (" + std::to_string(host_.size()) +
           " bytes from the host, " + std::to_string(sent_) + " from the device)";
  }
  auto where = [&](std::size_t i) {
    const HostByte& h = host_[i];
    return " (trace line " + std::to_string(h.line) + ", " + std::to_string(h.ms) + " ms, phase " +
           phases_[h.phase] + ")";
  };
  if (!departure_) {
    // Reached when Verdict is asked before Tick has recorded a stop. Over turns true at the same
    // moment Tick would do so, so calling Tick first gives the fuller message.
    if (next_ < host_.size()) {
      return "the host stopped short: byte " + std::to_string(next_ + 1) + of + " (" +
             Hex(host_[next_].value) + ") never came" + where(next_) + "; " + Seconds(nowUs) +
             " into the replay";
    }
    return "the replay ended before the device sent all it recorded (" + std::to_string(sent_) +
           " of " + std::to_string(recordedOut_) + " bytes)";
  }
  const Departure& d = *departure_;
  switch (d.kind) {
    case Departure::Kind::kOther:
      return "the host departed from the trace at byte " + std::to_string(d.index + 1) + of +
             ": it sent " + Hex(d.got) + " where the trace has " + Hex(host_[d.index].value) +
             where(d.index) + ", " + Seconds(d.atUs) + " into the replay";
    case Departure::Kind::kExtra:
      return "the host sent more than the trace: " + Hex(d.got) + " after its last byte" +
             (host_.empty() ? std::string() : where(host_.size() - 1)) + ", " + Seconds(d.atUs) +
             " into the replay";
    case Departure::Kind::kStopped:
      break;
  }
  return "the host stopped: byte " + std::to_string(d.index + 1) + of + " (" +
         Hex(host_[d.index].value) + ") did not come within " + Seconds(kStallUs) +
         " of its time in the trace" + where(d.index) + ", " + Seconds(d.atUs) + " into the replay";
}
