#include "engine/session_state.h"

#include "ui/brisk_update_dlg.h"

bool SessionState::RequestCancel() {
  if (m_bWaiting != 1 || m_bBootRequest != 0 || m_bCancelQueued) return false;
  m_bCancelQueued = true;
  wnd_.PostMessage(WM_CANCEL_REQUEST, 0, 0);
  return true;
}

bool SessionState::EndForSignal(Delivery delivery) {
  RequestStop();
  if (delivery == Delivery::kByLoop) return RequestCancel();
  const bool cancelled = m_bWaiting == 1;
  if (cancelled) dlg_.WindowProc(WM_CANCEL_REQUEST, 0, 0);  // as "Cancel Update"
  // A transfer (or a wake-up) below this call never resumes: its port goes now.
  dlg_.m_port.Close();
  return cancelled;
}
