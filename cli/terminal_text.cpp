#include "terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at text[i] and its code point; 0 when the byte
// there does not start one.
std::size_t Utf8Sequence(const std::string& text, std::size_t i, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  return length;
}

std::string Escape(const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string TerminalSafe(const std::string& text, std::size_t lineLimit) {
  std::string out;
  out.reserve(text.size() < lineLimit ? text.size() : lineLimit);
  std::size_t lineStart = 0;  // where the current line began in `text`
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += '\n';
      lineStart = ++i;
      continue;
    }
    if (i - lineStart >= lineLimit) {
      // Cut: skip to the end of this line and say how much was left out.
      std::size_t end = text.find('\n', i);
      if (end == std::string::npos) end = text.size();
      out += " [... " + std::to_string(end - i) + " more bytes]";
      i = end;
      continue;
    }
    if (c == '\t' || (c >= 0x20 && c < 0x7F)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::uint32_t codePoint = 0;
    const std::size_t length = c >= 0x80 ? Utf8Sequence(text, i, codePoint) : 0;
    if (length == 0) {
      out += Escape("\\x%02X", c);
      ++i;
    } else if (codePoint < 0xA0) {
      out += Escape("\\u%04X", codePoint);  // a C1 control, such as the one-byte CSI
      i += length;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}
