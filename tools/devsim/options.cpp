/*
 * Turns the command line into a DevsimOptions, including the FaultPlan that steers the simulated
 * device. Two tables map option names to small handlers, one for bare flags and one for options
 * with a value; a single loop looks up each argument, runs its handler and steps over the value.
 * The handlers write straight into the result being built, through references. The number and hex
 * parsers refuse bad input instead of clamping it, and the first refusal ends parsing with a
 * message in error and no options. Rules that involve two options are checked after the loop, so
 * their order on the command line does not matter.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

// main prints this as it stands, so the ranges and defaults quoted here are plain text: a change
// to a handler's limits or to a default has to be repeated here by hand.
const char kDevsimUsage[] =
    R"(Usage: vt36-devsim [options]

Plays the handheld and the base's boot loader behind a pseudo-terminal, in real time at
57600 baud (10 bits a byte). Prints the path of the terminal to open as its first line, then,
when it ends, any complaints about the host and a one-line summary.

Ends after the end marker (plus 500 ms), on --timeout, on SIGINT/SIGTERM, or when it drops the
line (--hang-up-page). Exit status 0 only when the host completed a transfer that the device
accepted without complaint (and, with --expect, the image matches); 1 otherwise; 2 for a
mistake on the command line; 3 when the pseudo-terminal cannot be set up.

With --replay, plays the device's side of a wire trace (brisk-update-cli --trace, or
VT36_TRACE) in place of the device model: when the host sends what the trace's host sent, it
answers what the trace's host read, as long after the host's bytes as in the trace. At the end
it says whether the host followed the trace, or where it departed (the first byte that
differs, its time, the phase), and what the trace's program told its user at the end. It ends
1 s after the trace's host closed the port (counted from the host's last byte), or 0.5 s after
a host that departed fell quiet. Exit status 0 when the host followed the trace to its end; 1 when it
departed, stopped short or sent more; 2 when the trace cannot be read. Only --link and
--timeout go with --replay.

General:
  --replay TRACE            play the device's side of this wire trace
  --link PATH               also make PATH a symbolic link to the terminal (removed at the end)
  --image-out FILE          write the accepted pages to FILE at the end
  --expect FILE             compare the accepted pages with FILE, padded to whole 256-byte
                            pages with 0xFF
  --timeout SEC             give up after SEC seconds (default 300)
  --adapter-latency MS      play a USB serial adapter with an MS-millisecond latency timer:
                            every byte the device sends waits for the timer's next tick (or
                            until 62 bytes wait) before the host can read it (default 0: none;
                            FTDI adapters hold bytes for 16 ms unless told otherwise)
  --help                    this text

Faults (pages are numbered from 0; HEX is hexadecimal, e.g. 21 or 0x21):
  --no-wake-up-check        accept polls without "<#:P" and "<#:Z" first
  --flood-ms N              after "<#:P", send a byte every --flood-interval-us for N ms
  --flood-interval-us N     interval of the flood (default 500)
  --silent-boot-request     never answer the poll byte 0xC0 with the boot request 0xD0
  --polls-before-boot N     ignore N polls, answer the next one
  --noise HEX               send these bytes (e.g. 11C022) right before the boot request
  --silent-version          no version reply to the identification
  --version-text TEXT       reply TEXT in place of "TQ-PH36-2.00"
  --lf-before-cr            a line feed before the reply's carriage return
  --lf-after-cr             a line feed after the reply's carriage return
  --version-gap-ms N        pause N ms between the reply's characters
  --version-delay-ms N      pause N ms before the reply
  --silent-ready            no ready byte after the reply
  --ready-byte HEX          send this byte in place of "!"
  --ready-delay-ms N        pause N ms before the ready byte
  --reject-page N           answer page N with "@" ...
  --reject-count K          ... the first K times it comes (default 1)
  --other-reply-page N      answer page N once with --other-reply-byte in place of "!"
  --other-reply-byte HEX    (default 3F, "?")
  --hang-up-page N          stop answering when page N begins and drop the line
  --page-write-ms N         time to write a page before the reply (default 2)
  --stray-after-page N      send a stray byte right behind the answer to page N, once
  --stray-byte HEX          (default 40, "@")
)";

namespace {

// Accepts text only if all of it is one decimal number from min to max, both included; "5s" fails
// on the leftover "s". out keeps its old value on failure.
bool ParseNumber(const std::string& text, long min, long max, long& out) {
  // strtol would give 0 for an empty string and leave end at the terminator, so it would pass the
  // checks below as a zero.
  if (text.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success; an old error left there would
  // make a good number fail.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex bytes: tokens separated by blanks, commas or colons, each with an optional "0x" and
// either one digit or pairs of digits ("11C022", "0x11,0xC0", "7").
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& out) {
  // A repeated option thus replaces the earlier bytes instead of adding to them.
  out.clear();
  std::string token;
  // Converts the collected token, appends its bytes to out and empties it for the next one. The
  // digits are all checked before any byte of the token is appended.
  auto flush = [&]() {
    if (token.compare(0, 2, "0x") == 0 || token.compare(0, 2, "0X") == 0) token.erase(0, 2);
    // An odd length above one is refused, because "11C" does not say which digit stands alone.
    if (token.size() != 1 && token.size() % 2 != 0) return false;
    for (char c : token) {
      if (HexDigit(c) < 0) return false;
    }
    if (token.size() == 1) out.push_back(static_cast<std::uint8_t>(HexDigit(token[0])));
    // "11C022" gives 0x11, 0xC0 and 0x22, the second as 12 * 16 + 0 = 192. A one-digit token never
    // enters this loop, since 0 + 1 < 1 is false.
    for (std::size_t i = 0; i + 1 < token.size(); i += 2) {
      out.push_back(static_cast<std::uint8_t>(HexDigit(token[i]) * 16 + HexDigit(token[i + 1])));
    }
    token.clear();
    return true;
  };
  for (char c : text) {
    if (c == ' ' || c == ',' || c == ':') {
      // Separators in a row, as in "11, C0", leave the token empty and are skipped.
      if (!token.empty() && !flush()) return false;
    } else {
      token.push_back(c);
    }
  }
  // The last token has no separator behind it, so it is converted here.
  if (!token.empty() && !flush()) return false;
  return !out.empty();
}

// Uses the list parser and insists on exactly one byte: "7" and "0x3F" pass, "3F21" does not.
bool ParseHexByte(const std::string& text, std::uint8_t& out) {
  std::vector<std::uint8_t> bytes;
  if (!ParseHexBytes(text, bytes) || bytes.size() != 1) return false;
  out = bytes[0];
  return true;
}

}  // namespace

// Later options overwrite earlier ones. --help does not stop the loop, so a mistake after it is
// still reported as an error.
std::optional<DevsimOptions> ParseDevsimOptions(int argc, char** argv, std::string& error) {
  DevsimOptions o;
  FaultPlan& p = o.plan;
  bool rejectCountGiven = false;
  using Flag = std::function<void()>;
  using Valued = std::function<bool(const std::string&)>;
  // Makes a handler that stores a number from 0 to 3600000 in field. It keeps a reference, so
  // field must outlive the table, as the members of o do. --flood-interval-us shares it, where the
  // same limit means 3.6 seconds.
  auto ms = [](std::uint32_t& field) {
    return [&field](const std::string& v) {
      long n = 0;
      if (!ParseNumber(v, 0, 3600000, n)) return false;
      field = static_cast<std::uint32_t>(n);
      return true;
    };
  };
  // As above for counts and page numbers. Negative values are refused, so a page option cannot be
  // used to set the negative number that means "no page".
  auto count = [](int& field) {
    return [&field](const std::string& v) {
      long n = 0;
      if (!ParseNumber(v, 0, 1000000, n)) return false;
      field = static_cast<int>(n);
      return true;
    };
  };
  const std::map<std::string, Flag> flags = {
      {"--help", [&] { o.help = true; }},
      {"--no-wake-up-check", [&] { p.wakeUpRequired = false; }},
      {"--silent-boot-request", [&] { p.silentBootRequest = true; }},
      {"--silent-version", [&] { p.silentVersion = true; }},
      {"--lf-before-cr", [&] { p.lineFeedBeforeCr = true; }},
      {"--lf-after-cr", [&] { p.lineFeedAfterCr = true; }},
      {"--silent-ready", [&] { p.silentReady = true; }},
  };
  // A handler returns false to have the loop report a bad value. The path options refuse an empty
  // string because main takes an empty path as "not given".
  const std::map<std::string, Valued> valued = {
      {"--link", [&](const std::string& v) { return !(o.link = v).empty(); }},
      {"--image-out", [&](const std::string& v) { return !(o.imageOut = v).empty(); }},
      {"--expect", [&](const std::string& v) { return !(o.expect = v).empty(); }},
      {"--timeout",
       [&](const std::string& v) {
         long n = 0;
         if (!ParseNumber(v, 1, 86400, n)) return false;
         o.timeoutS = static_cast<unsigned>(n);
         return true;
       }},
      {"--adapter-latency",
       [&](const std::string& v) {
         long n = 0;
         if (!ParseNumber(v, 0, 1000, n)) return false;
         o.adapterLatencyMs = static_cast<std::uint32_t>(n);
         return true;
       }},
      {"--flood-ms", ms(p.floodDuringWakeUpMs)},
      {"--flood-interval-us",
       [&](const std::string& v) { return ms(p.floodIntervalUs)(v) && p.floodIntervalUs > 0; }},
      {"--polls-before-boot", count(p.pollsBeforeBootRequest)},
      {"--noise", [&](const std::string& v) { return ParseHexBytes(v, p.noiseBeforeBootRequest); }},
      {"--version-text",
       [&](const std::string& v) {
         // Any text is accepted here, even an empty one.
         p.versionText = v;
         return true;
       }},
      {"--version-gap-ms", ms(p.versionCharGapMs)},
      {"--version-delay-ms", ms(p.versionDelayMs)},
      {"--ready-byte",
       [&](const std::string& v) {
         std::uint8_t b = 0;
         if (!ParseHexByte(v, b)) return false;
         p.readyByte = b;
         return true;
       }},
      {"--ready-delay-ms", ms(p.readyDelayMs)},
      {"--reject-page", count(p.rejectPage)},
      {"--reject-count",
       [&](const std::string& v) {
         // Remembered apart from the value, so that an explicit 0 is not mistaken for a missing
         // option.
         rejectCountGiven = true;
         return count(p.rejectCount)(v);
       }},
      {"--other-reply-page", count(p.otherReplyPage)},
      {"--other-reply-byte",
       [&](const std::string& v) { return ParseHexByte(v, p.otherReplyByte); }},
      {"--hang-up-page", count(p.hangUpPage)},
      {"--page-write-ms", ms(p.pageWriteMs)},
      {"--stray-after-page", count(p.strayAfterPage)},
      {"--stray-byte", [&](const std::string& v) { return ParseHexByte(v, p.strayByte); }},
  };
  // The first option seen that cannot go with --replay. It is judged after the loop, as --replay
  // may come later.
  std::string notWithReplay;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--replay") {
      if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      o.replay = argv[++i];
      continue;
    }
    if (arg != "--link" && arg != "--timeout" && arg != "--help" && notWithReplay.empty())
      notWithReplay = arg;
    if (auto f = flags.find(arg); f != flags.end()) {
      f->second();
    } else if (auto v = valued.find(arg); v != valued.end()) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      // The increment steps over the value, so it is not read as an option, and leaves argv[i] on
      // it for the message below.
      if (!v->second(argv[++i])) {
        error = "bad value for " + arg + ": " + argv[i];
        return std::nullopt;
      }
    } else {
      error = "unknown option: " + arg;
      return std::nullopt;
    }
  }
  if (!o.replay.empty() && !notWithReplay.empty()) {
    error = notWithReplay + " does not go with --replay (the trace says what the device does)";
    return std::nullopt;
  }
  // A page to reject without a count is rejected once.
  if (p.rejectPage >= 0 && !rejectCountGiven) p.rejectCount = 1;
  return o;
}
