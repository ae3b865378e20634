#include "serial/wire_trace.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/open_error_text.h"

namespace {

constexpr std::size_t kBytesPerLine = 16;

// A line of text without control characters: they could not be told from the layout.
std::string Printable(const std::string& text) {
  std::string result;
  // Goes through unsigned char so that bytes from 0x80 up, negative where char is signed, pass
  // unchanged. A tab becomes \x09.
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
      result += escaped;
    } else {
      result += c;
    }
  }
  return result;
}

std::string LineSettings(const Dcb& dcb) {
  static constexpr char kParity[] = "NOEMS";
  // The letters stand in the order of the DCB parity values 0 to 4; a higher value shows as "?".
  // 9600 baud, 8 bits, parity 0 and one stop bit give "state 9600 8N1".
  const char parity = dcb.Parity < 5 ? kParity[dcb.Parity] : '?';
  const char* stop = dcb.StopBits == comm::kOneStopBit ? "1" : dcb.StopBits == 1 ? "1.5" : "2";
  return "state " + std::to_string(dcb.BaudRate) + " " + std::to_string(dcb.ByteSize) + parity +
         stop;
}

const char* EscapeName(std::uint32_t function) {
  switch (function) {
    case comm::kSetRts:
      return "RTS on";
    case comm::kClrRts:
      return "RTS off";
    case comm::kSetDtr:
      return "DTR on";
    case comm::kClrDtr:
      return "DTR off";
    default:
      return "other";
  }
}

}  // namespace

WireTrace::WireTrace(CommApi& inner, Clock& clock, std::ostream& out,
                     const std::vector<std::string>& header)
    : inner_(inner), clock_(clock), out_(out), start_(clock.GetTickCount()) {
  out_ << "# brisk-update wire trace, format 2\n";
  for (const std::string& line : header) out_ << "# " << Printable(line) << '\n';
  out_ << "# <ms since start> <tx|rx|drop|phase|event|note> <data>;"
          " bytes in hex, then |text|\n";
  out_.flush();
}

WireTrace::~WireTrace() {
  Flush();
}

std::uint32_t WireTrace::Now() {
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  return static_cast<std::uint32_t>(clock_.GetTickCount() - start_);
}

void WireTrace::Record(const char* tag, const std::string& data) {
  EndPending();
  char head[32];
  std::snprintf(head, sizeof head, "%8u %-5s ", static_cast<unsigned>(Now()), tag);
  out_ << head << data << '\n';
}

void WireTrace::Bytes(Tag tag, const std::uint8_t* data, std::uint32_t count) {
  if (count == 0) return;
  const std::uint32_t now = Now();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pending_ &&
        (pendingTag_ != tag || pendingAt_ != now || pendingBytes_.size() >= kBytesPerLine)) {
      EndPending();
    }
    if (!pending_) {
      pending_ = true;
      pendingTag_ = tag;
      pendingAt_ = now;
      pendingBytes_.clear();
      pendingSince_ = emptyAt_;
    }
    pendingBytes_.push_back(data[i]);
  }
}

void WireTrace::EndPending() {
  if (!pending_) return;
  pending_ = false;
  static constexpr const char* kTags[] = {"tx", "rx", "drop"};
  char line[32 + kBytesPerLine * 4];
  int at = std::snprintf(line, sizeof line, "%8u %-5s", static_cast<unsigned>(pendingAt_),
                         kTags[static_cast<int>(pendingTag_)]);
  for (std::size_t i = 0; i < kBytesPerLine; ++i) {
    if (i < pendingBytes_.size()) {
      at += std::snprintf(line + at, sizeof line - at, " %02X", pendingBytes_[i]);
    } else {
      at += std::snprintf(line + at, sizeof line - at, "   ");
    }
  }
  at += std::snprintf(line + at, sizeof line - at, "  |");
  for (const std::uint8_t b : pendingBytes_) line[at++] = (b >= 0x20 && b < 0x7F) ? char(b) : '.';
  line[at++] = '|';
  out_.write(line, at);
  if (pendingTag_ != Tag::kTx) out_ << "  since " << pendingSince_;
  out_ << '\n';
}

CommHandle WireTrace::CreateFile(const std::string& deviceName) {
  // The insert succeeds only for a name not seen before, so reopening a port does not repeat its
  // description. It is written before the open is tried, so a failed open has it too.
  if (openRecord_ && recorded_.insert(deviceName).second) Comment(openRecord_(deviceName));
  const CommHandle h = inner_.CreateFile(deviceName);
  std::string failure;
  if (h == kInvalidCommHandle) {
    const std::string cause = DescribeOpenError(inner_.LastOpenError());
    failure = " failed" + (cause.empty() ? std::string() : ": " + Printable(cause));
  }
  std::string device = deviceName;
  if (deviceFor_) {
    // "\\.\COMn" as the program names it; the system's own name where it has another.
    constexpr char kPrefix[] = "\\\\.\\COM";
    const std::size_t prefix = sizeof kPrefix - 1;
    // One to three digits are required before std::stoi, which would throw on none or on too large
    // a number. With a path P for port 7 the row reads "open P (COM7)".
    if (deviceName.size() > prefix && deviceName.compare(0, prefix, kPrefix) == 0 &&
        deviceName.size() <= prefix + 3 &&
        deviceName.find_first_not_of("0123456789", prefix) == std::string::npos) {
      const std::string path = deviceFor_(std::stoi(deviceName.substr(prefix)));
      if (!path.empty() && path != deviceName)
        device = path + " (COM" + deviceName.substr(prefix) + ")";
    }
  }
  Record("event", "open " + Printable(device) + failure);
  return h;
}

bool WireTrace::SetupComm(CommHandle h, std::uint32_t inQueue, std::uint32_t outQueue) {
  return inner_.SetupComm(h, inQueue, outQueue);
}

bool WireTrace::SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) {
  return inner_.SetCommTimeouts(h, timeouts);
}

bool WireTrace::SetCommState(CommHandle h, const Dcb& dcb) {
  const bool ok = inner_.SetCommState(h, dcb);
  Record("event", LineSettings(dcb) + (ok ? "" : " failed"));
  return ok;
}

bool WireTrace::SetCommMask(CommHandle h, std::uint32_t mask) {
  return inner_.SetCommMask(h, mask);
}

bool WireTrace::WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                          std::uint32_t* written) {
  // Recorded ahead of the write, so the row carries the time the write began and shows the bytes
  // asked for even if it fails.
  Bytes(Tag::kTx, data, count);
  const bool ok = inner_.WriteFile(h, data, count, written);
  if (!ok) Record("event", "write failed");
  return ok;
}

bool WireTrace::ClearCommError(CommHandle h, std::uint32_t* inQueue) {
  const bool ok = inner_.ClearCommError(h, inQueue);
  if (ok && inQueue && *inQueue == 0) emptyAt_ = Now();
  return ok;
}

bool WireTrace::ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                         std::uint32_t* read) {
  const bool ok = inner_.ReadFile(h, buffer, count, read);
  if (ok && read) {
    if (*read == 0) emptyAt_ = Now();
    Bytes(Tag::kRx, buffer, std::min(*read, count));
  }
  return ok;
}

bool WireTrace::PurgeComm(CommHandle h, std::uint32_t flags) {
  if (flags & comm::kPurgeRxClear) {
    // Whatever has arrived is read out first, so that the trace shows what the purge discards.
    std::uint32_t waiting = 0;
    std::uint8_t buffer[256];
    while (inner_.ClearCommError(h, &waiting) && waiting > 0) {
      std::uint32_t got = 0;
      if (!inner_.ReadFile(h, buffer, std::min<std::uint32_t>(waiting, sizeof buffer), &got) ||
          got == 0) {
        break;
      }
      Bytes(Tag::kDrop, buffer, got);
    }
  }
  const bool ok = inner_.PurgeComm(h, flags);
  if (ok && (flags & comm::kPurgeRxClear)) emptyAt_ = Now();
  std::string what = "purge";
  if (flags & comm::kPurgeTxClear) what += " output";
  if (flags & comm::kPurgeRxClear) what += " input";
  Record("event", what + (ok ? "" : " failed"));
  return ok;
}

bool WireTrace::EscapeCommFunction(CommHandle h, std::uint32_t function) {
  const bool ok = inner_.EscapeCommFunction(h, function);
  Record("event", std::string(EscapeName(function)) + (ok ? "" : " (not supported)"));
  return ok;
}

bool WireTrace::CloseHandle(CommHandle h) {
  const bool ok = inner_.CloseHandle(h);
  Record("event", ok ? "close" : "close failed");
  Flush();
  return ok;
}

void WireTrace::WaitForInput(CommHandle h, std::uint32_t timeoutMs) {
  inner_.WaitForInput(h, timeoutMs);
  emptyAt_ = Now();
}

bool WireTrace::DeviceVanished(CommHandle h) {
  const bool vanished = inner_.DeviceVanished(h);
  // Only the first true answer is recorded, however often the question is asked.
  if (vanished && !vanishNoted_) {
    vanishNoted_ = true;
    Record("event", "device vanished");
  }
  return vanished;
}

void WireTrace::OnPhase(SessionPhase phase) {
  if (!IsLinePhase(phase)) return;
  Record("phase", SessionPhaseName(phase));
  // Written out at every step, so a trace cut short by a crash still shows where it was.
  Flush();
}

void WireTrace::Comment(const std::vector<std::string>& lines) {
  EndPending();
  for (const std::string& line : lines) out_ << "# " << Printable(line) << '\n';
}

void WireTrace::OnPage(const PageProgress& progress) {
  std::string text =
      "page " + std::to_string(progress.page) + " of " + std::to_string(progress.pages);
  // A page resent twice reads "page 3 of 120 (sent again, 2)".
  if (progress.resends > 0) text += " (sent again, " + std::to_string(progress.resends) + ")";
  Record("phase", text);
  Flush();
}

void WireTraceNotes::OnMessageBox(const std::string& caption, const std::string& text,
                                  MessageIcon) {
  // The caption ends its own line, so Note gives it a row and each line of the text another.
  trace_.Note("message box \"" + caption + "\":\n" + text);
}

void WireTraceNotes::OnOutcome(const SessionOutcomeEvent& outcome) {
  const std::string failure = SessionFailureName(outcome.failure);
  trace_.Note(std::string("outcome: ") + SessionResultName(outcome.result) +
              (failure.empty() ? "" : " (" + failure + ")"));
}

// Splitting at line breaks keeps them from showing as \x0A inside a row. Empty text still yields
// one empty row; a closing line break adds none.
void WireTrace::Note(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    Record("note", Printable(line));
    any = true;
  }
  if (!any) Record("note", "");
  Flush();
}

void WireTrace::Flush() {
  // The pending row is held outside the stream, so flushing alone would leave the latest bytes
  // behind.
  EndPending();
  out_.flush();
}
