// The text of the user's settings file, in the INI dialect the window program's toolkit writes
// (and every earlier version of both programs wrote), read and edited without that toolkit.
//
// What is read as that toolkit reads it:
//  - "[Section]" headers, "key=value" lines; ';' starts a comment (at the start of a line, or
//    after a value outside quotes); lines without '=' are passed over; a UTF-8 byte order mark
//    at the start is skipped; lines end in LF, CR LF or CR; '\' at a line's end continues it.
//  - Keys and section names: "%XX" and "%UXXXX" stand for a character, '\' for '/' (a key
//    "a\b" in [S] is the same setting as "b" in a section "S/a"); keys before any header,
//    and "[General]" (any case), are the general section; "[%General]" is a section "General".
//  - Values: surrounding blanks dropped unless quoted; "..." quotes (kept blanks, ';', ',' and
//    '='); escapes \a \b \f \n \r \t \v \" \? \' \\ \xHH.. \ooo; an unquoted ',' makes a list,
//    which no setting of this program is; "@@" stands for a leading '@'; "@String(...)" and
//    "@ByteArray(...)" are text; "@Invalid()" and other "@Type(...)" values are no text.
//  - The last of several lines with the same key counts.
//
// What is written: one line changes. A new value replaces the line of its key in place
// ("key=value", the key spelt as in the file); a new key goes before the first key of its
// section that sorts after it (else after the last one); a new section likewise before the
// first section that sorts after it, with a blank line between. The toolkit writes its files
// with sections and keys sorted (COM10 before COM2), one blank line between sections, and
// escapes values and keys as done here, so a file it wrote comes out byte for byte as it would
// rewrite it; the comments, blank lines, order and line endings (LF or CR LF) of a file
// written by hand stay, where the toolkit dropped or normalised them. Should the edited text
// read otherwise than meant (a quote left open before the new line, say), the file is written
// whole instead, sorted, as the toolkit writes every file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class IniText {
 public:
  explicit IniText(std::string text = {});

  // The value of a setting: "Section/key" ("key" alone for the general section). Empty when
  // the file has no such setting or its value is no text (a list or a typed value): a value
  // that is there but no text gives "" (`present` tells the two apart).
  struct Value {
    bool present = false;
    bool isText = false;
    std::string text;
  };
  Value Get(const std::string& key) const;

  // The direct keys of a section with their values as Get gives them, in the file's order.
  std::vector<std::pair<std::string, Value>> SectionEntries(const std::string& section) const;

  // Sets "Section/key" to a text value, editing the text as described above.
  void Set(const std::string& key, const std::string& value);

  const std::string& Text() const { return text_; }

  // The toolkit's spelling of a key or section name, and of a text value.
  static std::string EscapeKey(const std::string& key);
  static std::string EscapeValue(const std::string& value);

 private:
  struct Entry {
    std::string key;  // "Section/name", unescaped
    Value value;
    std::string raw;            // the value as written, for a value that is no text
    std::size_t section = 0;    // index into sections_ of the header it is under
    std::size_t lineBegin = 0;  // the logical line "key = value" in text_
    std::size_t lineEnd = 0;
    std::size_t keyEnd = 0;        // end of the key as written (trimmed)
    std::size_t lineBreakEnd = 0;  // past the line's own line break, where a new line may go
  };
  struct Section {
    std::string name;  // unescaped; "" for the general section
    std::size_t headerBegin = 0;
    std::size_t headerEnd = 0;  // past the header's line break
  };
  void Parse();
  const Entry* Find(const std::string& key) const;
  // The one-line edit Set makes; whether the text then reads `key` as `value` and every other
  // setting as before; the whole file written anew, sorted as the toolkit writes it.
  void EditInPlace(const std::string& key, const std::string& value);
  bool Reads(const std::string& key, const std::string& value,
             const std::vector<std::pair<std::string, Value>>& others) const;
  void WriteWhole(const std::string& key, const std::string& value);

  std::string text_;
  std::string eol_ = "\n";
  std::vector<Entry> entries_;
  std::vector<Section> sections_;
};
