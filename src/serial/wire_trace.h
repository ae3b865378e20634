// The wire trace: a CommApi that passes every call on to the real one and writes down every
// byte that goes out or comes in, with the time in milliseconds and the session's phase, for a
// person to read and a script to parse. It is put in front of the real comm calls only when a
// trace was asked for; otherwise nothing of it runs.
//
// The file is plain text, one record a line:
//
//   # comment lines start with '#'
//   <ms> <tag> <data>
//
// <ms> is the time since the trace began (the program's tick count), right-aligned; <tag> is
//   tx     bytes written to the port: up to 16 hex pairs, then "  |text|" (bytes outside
//          printable ASCII shown as '.')
//   rx     bytes read from the port, the same way, then "  since <ms>": the last time before
//          the read that the program found the input empty, or was woken by the bytes in a
//          wait for input (the bytes came after it, or at about it)
//   drop   bytes that had arrived but were thrown away unread when the input was purged, with
//          "since" as for rx
//   phase  the session's phase from here on: "wake-up", "waiting", "identification",
//          "version", "ready", "page <n> of <N>", "end marker"
//   event  something done to the port: open (with the device, where the system names it
//          other than the program does), line settings, purge, modem lines, close
//   note   what the program told the user (message boxes, the outcome, the result)
// Bytes read in the same millisecond are gathered on one line. Format 2 added "since" (a reader
// of a format 1 trace knows only when the bytes were read, not how long they may have waited).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/session_events.h"
#include "platform/clock.h"
#include "platform/comm_api.h"

class WireTrace : public CommApi, public SessionListener {
 public:
  // `header` lines are written as comments at the top (program, version, start time).
  WireTrace(CommApi& inner, Clock& clock, std::ostream& out,
            const std::vector<std::string>& header = {});
  ~WireTrace() override;
  WireTrace(const WireTrace&) = delete;
  WireTrace& operator=(const WireTrace&) = delete;

  // ---- CommApi: passed on, and written down ----
  CommHandle CreateFile(const std::string& deviceName) override;
  bool SetupComm(CommHandle h, std::uint32_t inQueue, std::uint32_t outQueue) override;
  bool SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) override;
  bool SetCommState(CommHandle h, const Dcb& dcb) override;
  bool SetCommMask(CommHandle h, std::uint32_t mask) override;
  bool WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                 std::uint32_t* written) override;
  bool ClearCommError(CommHandle h, std::uint32_t* inQueue) override;
  bool ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* read) override;
  bool PurgeComm(CommHandle h, std::uint32_t flags) override;
  bool EscapeCommFunction(CommHandle h, std::uint32_t function) override;
  bool CloseHandle(CommHandle h) override;
  void WaitForInput(CommHandle h, std::uint32_t timeoutMs) override;
  CommOpenError LastOpenError() const override { return inner_.LastOpenError(); }
  bool DeviceVanished(CommHandle h) override;

  // ---- The session's steps on the line (WireTraceNotes adds what the user was told) ----
  void OnPhase(SessionPhase phase) override;
  void OnPage(const PageProgress& progress) override;

  // Where the system keeps the device behind COMn ("/dev/ttyUSB0"; "" when unknown): the open
  // record names it, so a reader can tell which adapter was used.
  void NameDevicesBy(std::function<std::string(int port)> deviceFor) {
    deviceFor_ = std::move(deviceFor);
  }

  // Comment lines ("# ..."), for what support needs to know beside the bytes.
  void Comment(const std::vector<std::string>& lines);
  // Called with the device name at the first open of each device; the lines it returns are
  // written as comments before the open's record (the port's driver, ids, the firmware...).
  void SetOpenRecord(std::function<std::vector<std::string>(const std::string&)> record) {
    openRecord_ = std::move(record);
  }

  // A note for the reader: each line of `text` becomes one "note" record.
  void Note(const std::string& text);
  // Writes out what is gathered and flushes the file.
  void Flush();

 private:
  enum class Tag { kTx, kRx, kDrop };
  void Bytes(Tag tag, const std::uint8_t* data, std::uint32_t count);
  void Record(const char* tag, const std::string& data);
  void EndPending();
  std::uint32_t Now();

  CommApi& inner_;
  Clock& clock_;
  bool vanishNoted_ = false;
  std::ostream& out_;
  std::uint32_t start_;
  // Bytes gathered for the line being built.
  bool pending_ = false;
  Tag pendingTag_ = Tag::kTx;
  std::uint32_t pendingAt_ = 0;
  std::vector<std::uint8_t> pendingBytes_;
  std::uint32_t pendingSince_ = 0;
  // The last time the input was seen empty: a check that found nothing waiting, a read that
  // got nothing, or the end of a wait for input (which ends as soon as a byte comes).
  std::uint32_t emptyAt_ = 0;
  std::function<std::vector<std::string>(const std::string&)> openRecord_;
  std::set<std::string> recorded_;  // devices whose record is written
  std::function<std::string(int)> deviceFor_;
};

// Every event of a session into a trace: the steps as phase records, the message boxes and
// the outcome as notes. What a front end hands the dialog when it keeps a trace.
class WireTraceNotes : public SessionListener {
 public:
  explicit WireTraceNotes(WireTrace& trace) : trace_(trace) {}
  void OnPhase(SessionPhase phase) override { trace_.OnPhase(phase); }
  void OnPage(const PageProgress& progress) override { trace_.OnPage(progress); }
  void OnMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void OnOutcome(const SessionOutcomeEvent& outcome) override;

 private:
  WireTrace& trace_;
};
