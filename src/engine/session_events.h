// What one update session does, told as typed events. The hub announces each of them to one
// optional listener (the wire trace, a front end's fan-out); nothing listens by default and an
// announcement then costs one test of a pointer. Front ends learn the session's progress and
// outcome only from here: the dialog's texts are for people, and nothing parses them.
//
// The events of one session, in order:
//   OnPhase(kWakeUp)           the port opens and the wake-up commands go out
//   OnPhase(kWaiting)          polls, until the device asks for its firmware
//   OnPhase(kIdentification)   the line settles and the identification string goes out
//   OnPhase(kVersion)
//   OnBootLoaderVersion(...)   the version reply, once accepted
//   OnPhase(kReady)
//   OnPage(...)                before each page goes out, resends included
//   OnPhase(kEndMarker)
//   OnPhase(kFinalPause)       the boot loader writes; the success box comes after this pause
//   OnOutcome(...)             how it ended and the exit status that stands for it
//   OnPhase(kEnded)
// A session that ends early skips to OnOutcome and kEnded. OnMessageBox comes whenever the
// dialog shows a box, inside a session or not.
#pragma once

#include <string>
#include <vector>

enum class SessionPhase {
  kWakeUp,          // the port opens and the wake-up commands go out
  kWaiting,         // polls, until the device asks for its firmware
  kIdentification,  // the line settles and the identification string goes out
  kVersion,         // waiting for the boot loader's version reply
  kReady,           // waiting for the ready byte
  kPage,            // the pages; announced through OnPage, one event per page sent
  kEndMarker,       // the end marker and the close of the session
  kFinalPause,      // the port is closed; the boot loader writes while the program waits
  kEnded,           // the session is over; the dialog is idle again
};

// "wake-up", "waiting", "identification", "version", "ready", "page", "end marker",
// "final pause", "ended".
const char* SessionPhaseName(SessionPhase phase);

// Whether the phase is a step of the exchange on the line (what the wire trace and the JSON
// lines record as phases); the final pause and the end are the program's own.
inline bool IsLinePhase(SessionPhase phase) {
  return phase != SessionPhase::kFinalPause && phase != SessionPhase::kEnded;
}

// One page about to go out.
struct PageProgress {
  int page = 0;     // 1-based
  int pages = 0;    // how many the image holds
  int resends = 0;  // how often this page has been sent again after a "@" answer
  int rejects = 0;  // "@" answers in this session so far, this page's included
};

enum class MessageIcon { kNone, kWarning, kInformation };
// The icon of a message box style (mb::kIconExclamation, mb::kIconInformation, else none).
MessageIcon MessageIconOf(unsigned style);
// "none", "warning", "information".
const char* MessageIconName(MessageIcon icon);

enum class SessionResult {
  kUpdated,     // every page accepted, the end marker sent, the final pause over
  kFailed,      // the session began but broke off; the device may hold a partial image
  kCancelled,   // the user cancelled while the session waited for the boot request
  kStopped,     // the user stopped a running transfer
  kNotStarted,  // no usable firmware, no port chosen, the port not opened
};

// Why a session failed or did not start.
enum class SessionFailure {
  kNone,
  kFirmwareFile,    // the firmware file is missing or not the one described
  kNoPortSelected,  // "Begin Update" with no port checked
  kPortNotOpened,   // the port could not be opened
  kPageImage,       // the page image could not be written
  kPortVanished,    // the adapter went away while the session waited
  kNoResponse,      // no version reply, or no answer to a page, in time
  kInvalidVersion,  // a version reply other than the one expected
  kNoReady,         // no ready byte in time
  kInvalidReady,    // a ready byte or page answer that is neither "!" nor "@", or too many "@"
  kPageImageOpen,   // the page image could not be opened for the transfer
  kEmptyImage,      // the page image holds no page
  kTooManyPages,    // more pages than the 16-bit page numbers reach
  kPageImageRead,   // the page image could not be read back
  kEndMarker,       // the end marker could not be written
};

// "updated", "failed", "cancelled", "stopped", "not started".
const char* SessionResultName(SessionResult result);
// "" for kNone, else a few words: "no response", "invalid version", ...
const char* SessionFailureName(SessionFailure failure);

// The exit status that stands for each result, as the console returns it.
namespace exit_status {
inline constexpr int kUpdated = 0;
inline constexpr int kFailed = 1;  // after the port was opened: the device may hold a partial image
inline constexpr int kNotStarted = 2;     // bad usage, no usable firmware, no port, port not opened
inline constexpr int kInterrupted = 130;  // cancelled or stopped by the user (Ctrl-C)
}  // namespace exit_status
int ExitStatusFor(SessionResult result);

struct SessionOutcomeEvent {
  SessionResult result = SessionResult::kNotStarted;
  SessionFailure failure = SessionFailure::kNone;
  int exitStatus = exit_status::kNotStarted;
};

class SessionListener {
 public:
  virtual ~SessionListener() = default;
  virtual void OnPhase(SessionPhase /*phase*/) {}
  virtual void OnPage(const PageProgress& /*progress*/) {}
  // `caption` as the window shows it (the program's name when the box has none of its own).
  virtual void OnMessageBox(const std::string& /*caption*/, const std::string& /*text*/,
                            MessageIcon /*icon*/) {}
  // The boot loader's version reply as the device sent it, without its carriage return.
  virtual void OnBootLoaderVersion(const std::string& /*version*/) {}
  virtual void OnOutcome(const SessionOutcomeEvent& /*outcome*/) {}
};

// Hands every event to each listener added, in the order they were added.
class SessionEventFanOut : public SessionListener {
 public:
  void Add(SessionListener* listener) {
    if (listener) listeners_.push_back(listener);
  }
  // Ahead of every listener added before: for one that must act on an event before the others
  // tell anyone of it.
  void AddFirst(SessionListener* listener) {
    if (listener) listeners_.insert(listeners_.begin(), listener);
  }
  void Remove(SessionListener* listener) { std::erase(listeners_, listener); }
  bool Empty() const { return listeners_.empty(); }

  void OnPhase(SessionPhase phase) override {
    for (SessionListener* l : listeners_) l->OnPhase(phase);
  }
  void OnPage(const PageProgress& progress) override {
    for (SessionListener* l : listeners_) l->OnPage(progress);
  }
  void OnMessageBox(const std::string& caption, const std::string& text,
                    MessageIcon icon) override {
    for (SessionListener* l : listeners_) l->OnMessageBox(caption, text, icon);
  }
  void OnBootLoaderVersion(const std::string& version) override {
    for (SessionListener* l : listeners_) l->OnBootLoaderVersion(version);
  }
  void OnOutcome(const SessionOutcomeEvent& outcome) override {
    for (SessionListener* l : listeners_) l->OnOutcome(outcome);
  }

 private:
  std::vector<SessionListener*> listeners_;
};
