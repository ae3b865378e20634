// The steps of one update session as the line sees them. The engine announces each step to an
// optional listener (the wire trace, the console's progress for scripts); nothing listens by
// default and the announcement then costs one test of a pointer.
#pragma once

enum class SessionPhase {
  kWakeUp,          // the port opens and the wake-up commands go out
  kWaiting,         // polls, until the device asks for its firmware
  kIdentification,  // the line settles and the identification string goes out
  kVersion,         // waiting for the boot loader's version reply
  kReady,           // waiting for the ready byte
  kPage,            // one page: address, data, checksum, and its answer
  kEndMarker,       // the end marker and the close of the session
};

// "wake-up", "waiting", "identification", "version", "ready", "page", "end marker".
inline const char* SessionPhaseName(SessionPhase phase) {
  switch (phase) {
    case SessionPhase::kWakeUp:
      return "wake-up";
    case SessionPhase::kWaiting:
      return "waiting";
    case SessionPhase::kIdentification:
      return "identification";
    case SessionPhase::kVersion:
      return "version";
    case SessionPhase::kReady:
      return "ready";
    case SessionPhase::kPage:
      return "page";
    case SessionPhase::kEndMarker:
      return "end marker";
  }
  return "?";
}

class SessionPhaseListener {
 public:
  virtual ~SessionPhaseListener() = default;
  // `page` (1-based) and `pages` are set for kPage only; a page sent again after a reject is
  // announced again with the same number.
  virtual void OnSessionPhase(SessionPhase phase, int page, int pages) = 0;
};
