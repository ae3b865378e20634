/*
 * Maps what a session reports, its phases, message icons, results and failures, to fixed texts and
 * exit statuses. The functions are plain lookups without state, callable in any order, and the
 * texts are string literals that the caller must not free. The switches over the enums have no
 * default, so a compiler that warns about unhandled values can point out a new one; until it has a
 * case, it gets the value returned after the switch.
 */
#include "engine/session_events.h"

#include "platform/dialog_window.h"

const char* SessionPhaseName(SessionPhase phase) {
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
    case SessionPhase::kFinalPause:
      return "final pause";
    case SessionPhase::kEnded:
      return "ended";
  }
  return "?";
}

MessageIcon MessageIconOf(unsigned style) {
  // Only bits 4 to 7 choose the icon: styles 0x30 and 0x31 give the same one. An icon without a
  // case here is reported as kNone.
  switch (style & 0xF0) {
    case mb::kIconExclamation:
      return MessageIcon::kWarning;
    case mb::kIconInformation:
      return MessageIcon::kInformation;
    default:
      return MessageIcon::kNone;
  }
}

const char* MessageIconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kWarning:
      return "warning";
    case MessageIcon::kInformation:
      return "information";
    case MessageIcon::kNone:
      break;
  }
  return "none";
}

const char* SessionResultName(SessionResult result) {
  switch (result) {
    case SessionResult::kUpdated:
      return "updated";
    case SessionResult::kFailed:
      return "failed";
    case SessionResult::kCancelled:
      return "cancelled";
    case SessionResult::kStopped:
      return "stopped";
    case SessionResult::kNotStarted:
      break;
  }
  return "not started";
}

const char* SessionFailureName(SessionFailure failure) {
  switch (failure) {
    case SessionFailure::kNone:
      // Empty for no failure, which keeps it apart from "?", the text for a value without a case.
      return "";
    case SessionFailure::kFirmwareFile:
      return "firmware file";
    case SessionFailure::kNoPortSelected:
      return "no port selected";
    case SessionFailure::kPortNotOpened:
      return "port not opened";
    case SessionFailure::kPageImage:
      return "page image not written";
    case SessionFailure::kPortVanished:
      return "port vanished";
    case SessionFailure::kNoResponse:
      return "no response";
    case SessionFailure::kInvalidVersion:
      return "invalid version";
    case SessionFailure::kNoReady:
      return "no ready";
    case SessionFailure::kInvalidReady:
      return "invalid ready";
    case SessionFailure::kPageImageOpen:
      return "page image not opened";
    case SessionFailure::kEmptyImage:
      return "empty image";
    case SessionFailure::kTooManyPages:
      return "too many pages";
    case SessionFailure::kPageImageRead:
      return "page image not read";
    case SessionFailure::kEndMarker:
      return "end marker not sent";
  }
  return "?";
}

int ExitStatusFor(SessionResult result) {
  switch (result) {
    case SessionResult::kUpdated:
      return exit_status::kUpdated;
    case SessionResult::kFailed:
      return exit_status::kFailed;
    case SessionResult::kCancelled:
    // Both end with the same status; only SessionResultName tells them apart.
    case SessionResult::kStopped:
      return exit_status::kInterrupted;
    case SessionResult::kNotStarted:
      break;
  }
  // A result without a case also ends here, so it can't pass for a finished update.
  return exit_status::kNotStarted;
}
