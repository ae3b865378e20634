// Reads a wire trace (see wire_trace.h for its layout) back into records: what vt36-devsim's
// --replay plays, and what a test holds against a session. It takes the file as the person
// who sends it has it: written by the window or the console, on Linux or Windows (CRLF line
// ends, a byte order mark from an editor), of format 1 or 2. Anything it cannot read is an
// error that names the line and what is wrong with it; it never guesses a byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TraceTag { kTx, kRx, kDrop, kPhase, kEvent, kNote };

// "tx", "rx", ...
const char* TraceTagName(TraceTag tag);

struct TraceRecord {
  int line = 0;          // in the file, from 1
  std::uint32_t ms = 0;  // since the trace began
  TraceTag tag = TraceTag::kNote;
  std::vector<std::uint8_t> bytes;  // tx, rx, drop
  // rx, drop (format 2): the last time before these bytes that the input was seen empty.
  std::optional<std::uint32_t> sinceMs;
  std::string text;  // phase, event, note
};

struct WireTraceFile {
  int format = 1;                     // from the first line; 1 when the trace has no such line
  std::vector<std::string> comments;  // the "# " lines, without "# "
  std::vector<TraceRecord> records;   // in the file's order
};

// The newest format this reader knows.
inline constexpr int kNewestTraceFormat = 2;

// Parses the whole text of a trace. nullopt with `error` set ("line 12: ...") when a line is
// not a record, a record's bytes are garbled (the text beside them does not match), times go
// backwards, or the format is newer than this reader. A trace that ends early (the program
// crashed) is read up to its end; a record cut in the middle is an error like any other.
std::optional<WireTraceFile> ParseWireTrace(const std::string& text, std::string& error);
