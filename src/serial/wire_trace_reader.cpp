#include "serial/wire_trace_reader.h"

#include <cstddef>

namespace {

constexpr const char* kTagNames[] = {"tx", "rx", "drop", "phase", "event", "note"};
constexpr char kTitle[] = "brisk-update wire trace, format ";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number at `at` that fits in 32 bits; moves `at` past it.
bool ReadNumber(const std::string& s, std::size_t& at, std::uint32_t& out) {
  const std::size_t start = at;
  std::uint64_t value = 0;
  while (at < s.size() && IsDigit(s[at])) {
    value = value * 10 + static_cast<unsigned>(s[at] - '0');
    if (value > 0xFFFFFFFFu) return false;
    ++at;
  }
  out = static_cast<std::uint32_t>(value);
  return at > start;
}

void SkipBlanks(const std::string& s, std::size_t& at) {
  while (at < s.size() && s[at] == ' ') ++at;
}

// "<hex pairs>  |<text>|[  since <ms>]": false with `why` set when it is not that.
bool ReadBytes(const std::string& s, std::size_t at, TraceRecord& r, std::string& why) {
  while (at < s.size() && s[at] != '|') {
    if (at + 1 >= s.size() || HexDigit(s[at]) < 0 || HexDigit(s[at + 1]) < 0 ||
        (at + 2 < s.size() && s[at + 2] != ' ')) {
      why = "not a byte in hex at column " + std::to_string(at + 1);
      return false;
    }
    r.bytes.push_back(static_cast<std::uint8_t>(HexDigit(s[at]) * 16 + HexDigit(s[at + 1])));
    at += 2;
    SkipBlanks(s, at);
  }
  if (r.bytes.empty()) {
    why = "no bytes";
    return false;
  }
  if (at >= s.size()) {
    why = "the bytes' |text| is missing (the line is cut short?)";
    return false;
  }
  ++at;  // the opening '|'
  const std::size_t n = r.bytes.size();
  if (s.size() < at + n + 1 || s[at + n] != '|') {
    why = "the |text| beside the bytes is not as long as the bytes (the line is cut short?)";
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = r.bytes[i];
    const char shown = (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    if (s[at + i] != shown) {
      why = "the |text| does not match the bytes at byte " + std::to_string(i + 1);
      return false;
    }
  }
  at += n + 1;
  if (at == s.size()) return true;
  constexpr char kSince[] = "  since ";
  std::uint32_t since = 0;
  if (s.compare(at, sizeof kSince - 1, kSince) != 0 ||
      !ReadNumber(s, at += sizeof kSince - 1, since) || at != s.size()) {
    why = "unexpected text after the bytes";
    return false;
  }
  if (r.tag == TraceTag::kTx) {
    why = "\"since\" on bytes written";
    return false;
  }
  if (since > r.ms) {
    why = "\"since\" is later than the record";
    return false;
  }
  r.sinceMs = since;
  return true;
}

// One record line; false with `why` set when it is not one.
bool ReadRecord(const std::string& s, TraceRecord& r, std::string& why) {
  std::size_t at = 0;
  SkipBlanks(s, at);
  if (!ReadNumber(s, at, r.ms) || at >= s.size() || s[at] != ' ') {
    why = "not a record (\"<ms> <tag> <data>\") nor a comment";
    return false;
  }
  ++at;
  const std::size_t tagStart = at;
  while (at < s.size() && s[at] != ' ') ++at;
  const std::string tag = s.substr(tagStart, at - tagStart);
  bool known = false;
  for (int i = 0; i < 6; ++i) {
    if (tag == kTagNames[i]) {
      r.tag = static_cast<TraceTag>(i);
      known = true;
    }
  }
  if (!known) {
    why = "unknown record \"" + tag + "\"";
    return false;
  }
  if (r.tag == TraceTag::kTx || r.tag == TraceTag::kRx || r.tag == TraceTag::kDrop) {
    SkipBlanks(s, at);
    return ReadBytes(s, at, r, why);
  }
  // The tag is padded to five characters and one blank; what follows is the text as written.
  const std::size_t textStart = tagStart + 6;
  for (; at < textStart && at < s.size(); ++at) {
    if (s[at] != ' ') {
      why = "unknown record \"" + tag + "\"";
      return false;
    }
  }
  r.text = at < s.size() ? s.substr(at) : std::string();
  return true;
}

}  // namespace

const char* TraceTagName(TraceTag tag) {
  return kTagNames[static_cast<int>(tag)];
}

std::optional<WireTraceFile> ParseWireTrace(const std::string& text, std::string& error) {
  WireTraceFile file;
  std::size_t at = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;  // an editor's byte order mark
  int lineNo = 0;
  bool first = true;
  std::uint32_t lastMs = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return std::nullopt;
    };
    for (const char c : line) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
        return fail("a control character (this is not a wire trace, or it is damaged)");
    }
    if (line.empty()) continue;
    if (line[0] == '#') {
      std::string comment = line.substr(line.compare(0, 2, "# ") == 0 ? 2 : 1);
      if (first && comment.compare(0, sizeof kTitle - 1, kTitle) == 0) {
        std::size_t n = sizeof kTitle - 1;
        std::uint32_t format = 0;
        if (!ReadNumber(comment, n, format) || n != comment.size() || format == 0)
          return fail("the format is not a number: " + comment);
        if (format > static_cast<std::uint32_t>(kNewestTraceFormat)) {
          return fail("the trace is of format " + std::to_string(format) +
                      ", newer than this program reads (up to " +
                      std::to_string(kNewestTraceFormat) + "); use a newer vt36-devsim");
        }
        file.format = static_cast<int>(format);
      }
      file.comments.push_back(std::move(comment));
      first = false;
      continue;
    }
    TraceRecord record;
    record.line = lineNo;
    std::string why;
    if (!ReadRecord(line, record, why)) {
      return fail(first ? why + " (is this a wire trace?)" : why);
    }
    first = false;
    if (record.ms < lastMs) {
      return fail("the time goes backwards (" + std::to_string(record.ms) + " ms after " +
                  std::to_string(lastMs) + " ms)");
    }
    if (record.sinceMs && file.format < 2) return fail("\"since\" in a trace of format 1");
    lastMs = record.ms;
    file.records.push_back(std::move(record));
  }
  return file;
}
