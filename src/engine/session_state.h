// The state of the dialog's update session, and the one handle a front end holds to it. The hub
// keeps it as a member (CBrisk_UpdateDlg::Session()) and alone changes its flags; a front end
// asks it whether a session waits or is over and how the last one ended, and asks through it
// for a cancel, a stop, or the end of the session on a terminating signal. No front end reaches
// a field of the hub.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/session_events.h"

class CBrisk_UpdateDlg;
class DialogWindow;

class SessionState {
 public:
  SessionState(CBrisk_UpdateDlg& dlg, DialogWindow& wnd) : dlg_(dlg), wnd_(wnd) {}
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;

  // The session waits for the device's boot request (the polls go out; "Cancel Update"
  // cancels it), including the moment between the request seen and the transfer's start.
  bool IsWaiting() const { return m_bWaiting == 1; }
  // The waiting session has seen the device's boot request; the transfer is about to start.
  bool BootRequestSeen() const { return m_bBootRequest == 1; }
  // No session runs: none waits and no transfer is under way. True before the first one too.
  bool IsOver() const { return m_bWaiting == 0 && !m_bTransferring; }
  // How the last session ended; nothing while one runs or before the first.
  const std::optional<SessionOutcomeEvent>& Outcome() const { return m_outcome; }
  // The result alone, for a test or a front end that needs no more.
  std::optional<SessionResult> Result() const {
    return m_outcome ? std::optional<SessionResult>(m_outcome->result) : std::nullopt;
  }

  // Cancels a session that waits and has not seen its boot request, the way "Cancel Update"
  // does but through the dialog's queue (WM_CANCEL_REQUEST), so it goes ahead of any later
  // tick and never starts a session should the waiting have ended first. Once per wait: true
  // when this call posted it.
  bool RequestCancel();
  // Asks a running transfer to stop (between pages, or while it waits for a reply). Safe in a
  // signal handler: one store to a lock-free atomic.
  void RequestStop() { m_bStopRequested.store(true); }
  bool StopRequested() const { return m_bStopRequested.load(); }

  // A terminating signal (SIGTERM, SIGHUP, a log-off) ends the session: a running transfer is
  // asked to stop and a waiting session is cancelled as "Cancel Update" cancels it.
  //   kByLoop: the front end's loop goes on; it calls this again on each turn until IsOver(),
  //            and the cancel goes through the queue (RequestCancel).
  //   kNow:    nothing runs after the caller (the process ends): the cancel is carried out at
  //            once through the message map, and the port is closed under a transfer that will
  //            never resume.
  // True when this call cancelled a waiting session or posted its cancel.
  enum class Delivery { kByLoop, kNow };
  bool EndForSignal(Delivery delivery = Delivery::kByLoop);

 private:
  friend class CBrisk_UpdateDlg;
  static_assert(std::atomic<bool>::is_always_lock_free);

  CBrisk_UpdateDlg& dlg_;
  DialogWindow& wnd_;

  // The hub's session flags, under the names the dialog has always given them.
  std::int32_t m_bWaiting = 0;
  std::int32_t m_bBootRequest = 0;
  // The transfer runs (from the boot request's handler to the end of the transfer).
  bool m_bTransferring = false;
  // A cancel request is in the dialog's queue and not yet dispatched.
  bool m_bCancelQueued = false;
  // Set from outside the message loop (a signal handler, the console's second Ctrl-C) to stop
  // a running transfer; the transfer looks at it between pages and while it waits for a reply.
  std::atomic<bool> m_bStopRequested{false};
  // The way the next CancelSession ends the session: a cancel by the user unless a failure
  // takes the cancel path (the page image not written, the port gone).
  SessionResult m_cancelResult = SessionResult::kCancelled;
  SessionFailure m_cancelFailure = SessionFailure::kNone;
  std::optional<SessionOutcomeEvent> m_outcome;
};
