/*
 * Reads INI text into entries that remember where their lines lie, and changes one key while
 * leaving the rest of the text alone where it can. Parse splits the text with ReadLine, decodes
 * names with UnescapeKey and values with UnescapeValue and ToValue, and fills entries_ and
 * sections_. Set first tries EditInPlace, has Reads compare the outcome with the values from
 * before, and falls back on WriteWhole. The entries and sections hold byte offsets into text_, so
 * each change of text_ must be followed by Parse before they are used again. EscapeKey and
 * EscapeValue are the writing side and must match what the decoding functions accept.
 */
#include "platform/posix/ini_text.h"

#include <cstdint>
#include <map>
#include <string_view>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsHexDigit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that IsHexDigit accepted; others give a meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only the letters A to Z, so the result does not depend on the locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Packs six bits into each following byte: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // half of a pair: no character of its own
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A byte that is no part of valid UTF-8 stands for itself: kept as it is when written, so that
// such a value or key reads back as it was.
constexpr char32_t kRawByte = 0x110000;
// Unicode ends at U+10FFFF, so the numbers above are free for this: a stray byte E9 travels as
// 0x1100E9.
bool IsRawByte(char32_t c) {
  return c >= kRawByte;
}

// The characters of UTF-8 text; a byte that starts no valid sequence as kRawByte + the byte.
std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The leading bits give the length: 110 means two bytes, 1110 three, 11110 four. A
    // continuation byte or F8 and above gets 0 and is invalid.
    int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = length > 0 && i + length <= s.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont >> 6) != 2) valid = false;
      c = (c << 6) | (cont & 0x3F);
    }
    // Only what is written back the same is a character: no code point beyond U+10FFFF (it
    // would be taken for a raw byte), no half of a surrogate pair, no overlong form.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // For example C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach, so both bytes
    // are kept raw.
    if (valid && length > 1 && (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c < kLeast[length])) {
      valid = false;
    }
    if (!valid) {
      // Gives up only this one byte; the bytes after it are looked at afresh and may still form
      // characters.
      out += kRawByte + b;
      ++i;
      continue;
    }
    out += c;
    i += length;
  }
  return out;
}

const char kHexUpper[] = "0123456789ABCDEF";

// One logical line from `pos` on, as the toolkit splits them: leading blanks are skipped,
// comment lines passed over, a quoted or '\'-continued line break belongs to the line, and an
// unquoted ';' ends it. False when no line is left.
bool ReadLine(std::string_view data, std::size_t& pos, std::size_t& lineStart,
              std::size_t& lineLength, std::size_t& equalsPos) {
  const std::size_t n = data.size();
  bool inQuotes = false;
  equalsPos = std::string_view::npos;
  lineStart = pos;
  while (lineStart < n && IsBlank(data[lineStart])) ++lineStart;
  std::size_t i = lineStart;
  while (i < n) {
    const char ch = data[i];
    ++i;
    if (ch == '=') {
      // Only the first '=' outside quotes separates key and value; later ones belong to the value.
      if (!inQuotes && equalsPos == std::string_view::npos) equalsPos = i - 1;
    } else if (ch == '\n' || ch == '\r') {
      if (i == lineStart + 1) {
        ++lineStart;
      } else if (!inQuotes) {
        // Leaves the line break unread; the next call skips it as a leading blank.
        --i;
        break;
      }
    } else if (ch == '\\') {
      // Steps over the escaped character, so that \" does not switch the quotes and an escaped
      // line break does not end the line. A two-character break is passed as one.
      if (i < n) {
        const char next = data[i++];
        if (i < n) {
          const char after = data[i];
          if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n')) ++i;
        }
      }
    } else if (ch == '"') {
      inQuotes = !inQuotes;
    } else if (ch == ';') {
      // A ';' that starts a line makes it a comment, and the search for a line begins again after
      // it.
      if (i == lineStart + 1) {
        while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < n && IsBlank(data[i])) ++i;
        lineStart = i;
      } else if (!inQuotes) {
        // Leaves the ';' for the next call, which then finds it at the start and passes over the
        // comment: "a=1;note" gives the line "a=1", and "note" is skipped.
        --i;
        break;
      }
    }
  }
  // A quote that is never closed lets the line run on to the end of the text.
  pos = i;
  lineLength = i - lineStart;
  return lineLength > 0;
}

// Turns '\' into '/', and %XX or %UXXXX into the character with that number: "a%20b" becomes "a
// b".
std::string UnescapeKey(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size();) {
    const char ch = key[i];
    if (ch == '\\') {
      out += '/';
      ++i;
      continue;
    }
    if (ch != '%' || i + 1 == key.size()) {
      out += ch;
      ++i;
      continue;
    }
    std::size_t first = i + 1;
    std::size_t digits = 2;
    if (key[i + 1] == 'U') {
      ++first;
      digits = 4;
    }
    bool ok = first + digits <= key.size();
    char32_t c = 0;
    for (std::size_t k = 0; ok && k < digits; ++k) {
      if (!IsHexDigit(static_cast<unsigned char>(key[first + k])))
        ok = false;
      else
        c = c * 16 + HexValue(key[first + k]);
    }
    // A '%' without enough hex digits stands for itself, and reading goes on right after it, so
    // "%zz" stays "%zz".
    if (!ok) {
      out += '%';
      ++i;
      continue;
    }
    AppendUtf8(out, c);
    i = first + digits;
  }
  return out;
}

// For a list, `text` holds just the item after the last comma; callers go by isList and use the
// raw text instead.
struct ParsedValue {
  bool isList = false;
  std::string text;
};

// Walks the raw value once, resolving escapes and quotes. Blanks at the end of an unquoted item
// are cut, but never below chopLimit, the length reached by the last escape or closing quote. So
// for "a\t" followed by two spaces the limit is 2: the spaces go and the escaped tab stays.
ParsedValue UnescapeValue(std::string_view s) {
  static const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                     {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                     {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
  ParsedValue out;
  std::string& result = out.text;
  bool inQuotes = false;
  bool currentQuoted = false;
  bool chopAtEnd = true;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto skipSpaces = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  auto chop = [&](std::size_t limit) {
    while (result.size() > limit && (result.back() == ' ' || result.back() == '\t')) {
      result.pop_back();
    }
  };
  skipSpaces();
  std::size_t chopLimit = 0;
  while (i < n) {
    const char ch = s[i];
    if (ch == '\\') {
      ++i;
      // A value ending in a lone '\' stops here and keeps its trailing blanks.
      if (i >= n) {
        chopAtEnd = false;
        break;
      }
      const char e = s[i++];
      bool simple = false;
      for (const auto& code : kEscapes) {
        if (e == code[0]) {
          result += code[1];
          simple = true;
          break;
        }
      }
      if (!simple) {
        if (e == 'x') {
          if (i >= n) {
            chopAtEnd = false;
            break;
          }
          if (IsHexDigit(static_cast<unsigned char>(s[i]))) {
            std::uint16_t value = 0;
            // Takes all the hex digits that follow, not just two, and keeps the low 16 bits.
            // EscapeValue therefore has to guard a digit that comes after such an escape.
            while (i < n && IsHexDigit(static_cast<unsigned char>(s[i]))) {
              value = static_cast<std::uint16_t>((value << 4) + HexValue(s[i]));
              ++i;
            }
            AppendUtf8(result, value);
          }
        } else if (e >= '0' && e <= '7') {
          // Octal digits are read in the same greedy way; the "\0" that EscapeValue writes for a
          // zero character comes through here.
          std::uint16_t value = static_cast<std::uint16_t>(e - '0');
          while (i < n && s[i] >= '0' && s[i] <= '7') {
            value = static_cast<std::uint16_t>((value << 3) + (s[i] - '0'));
            ++i;
          }
          AppendUtf8(result, value);
        } else if (e == '\n' || e == '\r') {
          // An escaped line break joins two lines and adds nothing; CR LF or LF CR counts as one
          // break.
          if (i < n && (s[i] == '\n' || s[i] == '\r') && s[i] != e) ++i;
        }
        // any other escaped character is dropped
      }
      chopLimit = result.size();
      continue;
    }
    if (ch == '"') {
      ++i;
      currentQuoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) {
        // Blanks after a closing quote are dropped and later text is joined on: "a" b in the file
        // reads as ab.
        skipSpaces();
        chopLimit = result.size();
      }
      continue;
    }
    // An unquoted comma makes the value a list, and each further item starts from an empty text
    // and its own quote state.
    if (ch == ',' && !inQuotes) {
      if (!currentQuoted) chop(chopLimit);
      out.isList = true;
      result.clear();
      currentQuoted = false;
      ++i;
      skipSpaces();
      chopLimit = 0;
      continue;
    }
    // Copies a run of ordinary characters at once. Starting at i + 1 takes in a quoted comma,
    // which the test above let through, and makes sure that the loop moves on.
    std::size_t j = i + 1;
    while (j < n && s[j] != '\\' && s[j] != '"' && s[j] != ',') ++j;
    result.append(s.substr(i, j - i));
    i = j;
  }
  if (chopAtEnd && !currentQuoted) chop(chopLimit);
  return out;
}

// Sorts out the values that begin with '@': "@String(abc)" is the text "abc", "@@x" is the text
// "@x", and the typed forms below are present but no text. Other text, such as "@x", is taken as
// it stands.
IniText::Value ToValue(ParsedValue parsed) {
  IniText::Value v;
  v.present = true;
  if (parsed.isList) return v;
  std::string& s = parsed.text;
  if (!s.empty() && s[0] == '@') {
    if (s.back() == ')') {
      for (std::string_view text : {"@String(", "@ByteArray("}) {
        if (s.compare(0, text.size(), text) == 0) {
          v.isText = true;
          // For "@String(abc)" that is 12 - 8 - 1 = 3 characters, without the closing bracket.
          v.text = s.substr(text.size(), s.size() - text.size() - 1);
          return v;
        }
      }
      for (std::string_view typed :
           {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point(", "@Invalid()"}) {
        if (s.compare(0, typed.size(), typed) == 0) return v;
      }
    }
    if (s.compare(0, 2, "@@") == 0) s.erase(0, 1);
  }
  v.isText = true;
  v.text = std::move(s);
  return v;
}

// Past the line break that ends the physical line `pos` is on (a comment after a value
// belongs to its line).
std::size_t PastLineBreak(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') ++pos;
  if (pos < text.size()) {
    if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') return pos + 2;
    return pos + 1;
  }
  return pos;
}

// Only the first '/' counts: "Ports/COM3" gives "Ports", "a/b/c" gives "a", and a key without one
// belongs to the unnamed section.
std::string SectionOf(const std::string& key) {
  const std::size_t slash = key.find('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

}  // namespace

IniText::IniText(std::string text) : text_(std::move(text)) {
  Parse();
}

void IniText::Parse() {
  entries_.clear();
  sections_.clear();
  const std::string_view data(text_);
  const std::size_t lf = data.find('\n');
  const std::size_t cr = data.find('\r');
  static const std::string kLf = "\n", kCrLf = "\r\n", kCr = "\r";
  // The first line break in the text decides which one is used for added lines, so that an edit
  // keeps the file's style.
  if (cr != std::string_view::npos && (lf == std::string_view::npos || cr < lf)) {
    eol_ = cr + 1 == lf ? kCrLf : kCr;
  } else {
    eol_ = kLf;
  }

  std::size_t pos = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // Entry 0 is the part before any header; it is always there, and EditInPlace relies on it to
  // place keys that have no section.
  sections_.push_back({"", pos, pos});
  std::string prefix;
  std::size_t lineStart = 0, lineLength = 0, equalsPos = 0;
  while (ReadLine(data, pos, lineStart, lineLength, equalsPos)) {
    const std::string_view line = data.substr(lineStart, lineLength);
    if (line[0] == '[') {
      // A header without ']' is accepted, and the rest of the line is its name.
      const std::size_t close = line.find(']');
      const std::string_view raw =
          Trimmed(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
      std::string name;
      // "[General]" holds the keys without a section, so a section really called General is
      // written "[%General]" and loses only the '%' here.
      if (EqualsIgnoringCase(raw, "general")) {
        name.clear();
      } else if (EqualsIgnoringCase(raw, "%general")) {
        name = std::string(raw.substr(1));
      } else {
        name = UnescapeKey(raw);
      }
      prefix = name.empty() ? std::string() : name + "/";
      sections_.push_back({name, lineStart, PastLineBreak(data, lineStart + lineLength)});
      continue;
    }
    // A line without '=' makes no entry; it stays in the text through an edit in place but is lost
    // when the file is written whole.
    if (equalsPos == std::string_view::npos) continue;
    const std::string_view rawKey = Trimmed(data.substr(lineStart, equalsPos - lineStart));
    Entry e;
    e.key = prefix + UnescapeKey(rawKey);
    // An index, not a name, because the same section may have several headers.
    e.section = sections_.size() - 1;
    const std::string_view rawValue =
        data.substr(equalsPos + 1, lineStart + lineLength - equalsPos - 1);
    e.raw = std::string(Trimmed(rawValue));
    e.value = ToValue(UnescapeValue(rawValue));
    e.lineBegin = lineStart;
    e.lineEnd = lineStart + lineLength;
    // Works because ReadLine starts a line at a character that is not blank, so trimming the key
    // shortened it only at its end.
    e.keyEnd = lineStart + rawKey.size();
    // Unlike lineEnd, this lies past a comment behind the value, so that text inserted here does
    // not split the line.
    e.lineBreakEnd = PastLineBreak(data, e.lineEnd);
    entries_.push_back(std::move(e));
  }
}

const IniText::Entry* IniText::Find(const std::string& key) const {
  // Searched from the back, so the last line of a key counts. The pointer is valid only until the
  // next Parse.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

IniText::Value IniText::Get(const std::string& key) const {
  const Entry* e = Find(key);
  return e ? e->value : Value{};
}

std::vector<std::pair<std::string, IniText::Value>> IniText::SectionEntries(
    const std::string& section) const {
  std::vector<std::pair<std::string, Value>> out;
  const std::string prefix = section + "/";
  for (const Entry& e : entries_) {
    if (e.key.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string name = e.key.substr(prefix.size());
    // Only direct keys of the section: for "Ports", the key "Ports/a/b" is left out.
    if (name.empty() || name.find('/') != std::string::npos) continue;
    if (Find(e.key) != &e) continue;  // a later line with the same key counts
    out.emplace_back(name, e.value);
  }
  return out;
}

void IniText::Set(const std::string& key, const std::string& value) {
  // What every other setting reads now, to hold the edited text against.
  std::vector<std::pair<std::string, Value>> others;
  for (const Entry& e : entries_) {
    if (e.key != key && Find(e.key) == &e) others.emplace_back(e.key, e.value);
  }
  const std::string old = text_;
  // Rebuilds the entries, which is why `others` holds copies and no pointers.
  EditInPlace(key, value);
  if (Reads(key, value, others)) return;
  // A file that the edit would make read otherwise (a quote left open before the new line,
  // say) is written whole instead, as the toolkit writes every file.
  text_ = old;
  // The entries still describe the edited text, and WriteWhole builds the file from them.
  Parse();
  WriteWhole(key, value);
}

bool IniText::Reads(const std::string& key, const std::string& value,
                    const std::vector<std::pair<std::string, Value>>& others) const {
  const Value now = Get(key);
  if (!now.isText || now.text != value) return false;
  std::size_t keys = 0;
  for (const Entry& e : entries_) {
    if (Find(e.key) == &e) ++keys;
  }
  // The count, with one for the key itself, catches keys that the edit brought up; the loop below
  // catches those that vanished or changed.
  if (keys != others.size() + 1) return false;
  for (const auto& [otherKey, was] : others) {
    const Value is = Get(otherKey);
    if (is.present != was.present || is.isText != was.isText || is.text != was.text) return false;
  }
  return true;
}

namespace {

// A value that is no text, as written, made safe to be followed by other lines: a quote left
// open is closed and a '\' that would join the next line is dropped; it reads as before.
std::string Closed(std::string raw) {
  bool inQuotes = false;
  bool pendingEscape = false;
  for (char c : raw) {
    if (pendingEscape) {
      pendingEscape = false;
    } else if (c == '\\') {
      pendingEscape = true;
    } else if (c == '"') {
      inQuotes = !inQuotes;
    }
  }
  // Must come before the closing quote is added, which the '\' would otherwise escape.
  if (pendingEscape) raw.pop_back();
  if (inQuotes) raw += '"';
  return raw;
}

}  // namespace

void IniText::WriteWhole(const std::string& key, const std::string& value) {
  // Built from the entries alone, so comments, lines without '=' and earlier duplicates are not
  // carried over. The unnamed section has the smallest name and comes first.
  std::map<std::string, std::map<std::string, std::string>> sections;  // sorted, as written
  for (const Entry& e : entries_) {
    if (Find(e.key) != &e) continue;
    const std::string section = SectionOf(e.key);
    const std::string name = section.empty() ? e.key : e.key.substr(section.size() + 1);
    // Lists and typed values were not fully decoded, so their raw text is carried over instead.
    sections[section][name] = e.value.isText ? EscapeValue(e.value.text) : Closed(e.raw);
  }
  const std::string section = SectionOf(key);
  // Comes after the loop, so that it replaces the old value of the key.
  sections[section][section.empty() ? key : key.substr(section.size() + 1)] = EscapeValue(value);
  std::string out = text_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? "\xEF\xBB\xBF" : "";
  bool first = true;
  for (const auto& [name, lines] : sections) {
    if (!first) out += eol_;
    first = false;
    std::string header = EscapeKey(name);
    if (name.empty())
      header = "General";
    else if (EqualsIgnoringCase(header, "general"))
      header = "%General";
    out += "[" + header + "]" + eol_;
    for (const auto& [entry, escaped] : lines) out += EscapeKey(entry) + "=" + escaped + eol_;
  }
  text_ = std::move(out);
  Parse();
}

void IniText::EditInPlace(const std::string& key, const std::string& value) {
  const std::string escaped = EscapeValue(value);
  if (const Entry* e = Find(key)) {
    // Keeps the key as the file spells it, and a comment behind the value: "ComPort = 3 ;x" set to
    // 5 becomes "ComPort=5;x".
    text_.replace(e->lineBegin, e->lineEnd - e->lineBegin,
                  text_.substr(e->lineBegin, e->keyEnd - e->lineBegin) + "=" + escaped);
    Parse();
    return;
  }
  const std::string section = SectionOf(key);
  const std::string name = section.empty() ? key : key.substr(section.size() + 1);
  const std::string line = EscapeKey(name) + "=" + escaped + eol_;

  auto lineStartOf = [&](std::size_t pos) {
    while (pos > 0 && text_[pos - 1] != '\n' && text_[pos - 1] != '\r') --pos;
    return pos;
  };
  // Before the first key of the section that sorts after it.
  for (const Entry& e : entries_) {
    const std::string& of = sections_[e.section].name;
    if (of != section) continue;
    const std::string entryName = of.empty() ? e.key : e.key.substr(of.size() + 1);
    // Compares the decoded names byte by byte, so COM10 sorts before COM3.
    if (entryName > name) {
      // Goes back to the start of the physical line, so that the new line does not land inside the
      // indentation.
      text_.insert(lineStartOf(e.lineBegin), line);
      Parse();
      return;
    }
  }
  // Else after the last key of the section, or right after its header when it has none.
  std::size_t at = std::string::npos;
  for (const Entry& e : entries_) {
    if (sections_[e.section].name == section) at = e.lineBreakEnd;
  }
  if (at == std::string::npos) {
    // Entry 0 matches the unnamed section, so `at` is always found for it and the code that adds a
    // header deals with named sections only.
    for (std::size_t s = 0; s < sections_.size(); ++s) {
      if (sections_[s].name == section && (s > 0 || section.empty())) at = sections_[s].headerEnd;
    }
  }
  auto endsLine = [&](std::size_t pos) {
    return pos == 0 || text_[pos - 1] == '\n' || text_[pos - 1] == '\r';
  };
  if (at != std::string::npos) {
    // The last line of a file may lack its line break; without one put in first, the new key would
    // join that line.
    text_.insert(at, (endsLine(at) ? "" : eol_) + line);
    Parse();
    return;
  }
  std::string header = EscapeKey(section);
  if (EqualsIgnoringCase(header, "general")) header = "%General";
  // Puts a new section before the first one whose name sorts after it, with an empty line between
  // them.
  for (std::size_t s = 1; s < sections_.size(); ++s) {
    if (sections_[s].name > section) {
      text_.insert(lineStartOf(sections_[s].headerBegin), "[" + header + "]" + eol_ + line + eol_);
      Parse();
      return;
    }
  }
  std::string block;
  const std::size_t start = sections_[0].headerEnd;  // past a byte order mark
  // An empty file, or one with only a byte order mark, gets no empty line ahead of its first
  // section.
  if (text_.size() > start) {
    if (!endsLine(text_.size())) block += eol_;
    block += eol_;
  }
  block += "[" + header + "]" + eol_ + line;
  text_ += block;
  Parse();
}

std::string IniText::EscapeKey(const std::string& key) {
  std::string out;
  for (char32_t c : CodePoints(key)) {
    if (IsRawByte(c)) {
      out += static_cast<char>(c - kRawByte);
    } else if (c >= 0x10000) {  // written as the two halves of its UTF-16 pair
      const char32_t v = c - 0x10000;
      for (char32_t half : {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)}) {
        out += "%U";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHexUpper[(half >> shift) & 0xF];
      }
    } else if (c == '/') {
      // The first '/' of a full key was taken off as the section separator; those left in a name
      // become '\', which UnescapeKey turns back.
      out += '\\';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else if (c <= 0xFF) {
      // Writes the character's number, not its UTF-8 bytes: U+00E9 becomes "%E9". A '%' in a name
      // also comes here, as "%25", so it is not read as an escape.
      out += '%';
      out += kHexUpper[c >> 4];
      out += kHexUpper[c & 0xF];
    } else {
      out += "%U";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHexUpper[(c >> shift) & 0xF];
    }
  }
  return out;
}

std::string IniText::EscapeValue(const std::string& value) {
  const std::u32string chars = CodePoints(value);
  std::string out;
  if (!chars.empty() && chars[0] == '@') out += '@';  // "@..." is a typed value
  bool needsQuotes = false;
  // Set after a numeric escape, whose reader would swallow a following digit. A zero character
  // before "12" is written "\0\x31\x32"; the flag stays set through the digits, since each of them
  // now follows an escape itself.
  bool escapeNextIfDigit = false;
  auto hex = [&](char32_t c) {
    static const char kHexLower[] = "0123456789abcdef";
    std::string digits;
    do {
      digits.insert(digits.begin(), kHexLower[c & 0xF]);
      c >>= 4;
    } while (c != 0);
    out += "\\x" + digits;
  };
  for (char32_t c : chars) {
    // Unquoted, a ';' would end the line and a ',' would make the value a list.
    if (c == ';' || c == ',' || c == '=') needsQuotes = true;
    if (escapeNextIfDigit && IsHexDigit(c)) {
      hex(c);
      continue;
    }
    escapeNextIfDigit = false;
    switch (c) {
      case U'\0':
        out += "\\0";
        escapeNextIfDigit = true;
        break;
      case U'\a':
        out += "\\a";
        break;
      case U'\b':
        out += "\\b";
        break;
      case U'\f':
        out += "\\f";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\v':
        out += "\\v";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      default:
        if (IsRawByte(c)) {
          out += static_cast<char>(c - kRawByte);
        } else if (c <= 0x1F) {
          // Control characters without a letter escape are written by number.
          hex(c);
          escapeNextIfDigit = true;
        } else {
          AppendUtf8(out, c);
        }
    }
  }
  // Blanks at the ends are trimmed on reading unless quoted. Testing for spaces is enough, as a
  // tab was already written as "\t".
  if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
    out = "\"" + out + "\"";
  }
  return out;
}
