// The update session: the Begin/Cancel button, the cancel path, the timer's watch for the
// device's boot request, and the handler that runs the transfer.
#include <cstdint>

#include "config/program_names.h"
#include "engine/boot_loader_link.h"
#include "engine/wait_cursor.h"
#include "platform/open_error_text.h"
#include "ui/brisk_update_dlg.h"

namespace {
constexpr Colour kStepColour = 0x008000;
constexpr std::uint32_t kPromptShownMs = 1500;
constexpr std::uint32_t kPromptHiddenMs = 250;

// What a running session locks and every end of a session gives back: Refresh, Done,
// Contact Information, and the system menu's Close and About.
void UnlockSessionControls(DialogWindow& wnd) {
  wnd.EnableDlgItem(ctl::kRefreshPorts, true);
  wnd.EnableDlgItem(ctl::kDone, true);
  wnd.EnableDlgItem(ctl::kContactInformation, true);
  if (wnd.HasSystemMenu()) {
    wnd.EnableSystemMenuItem(sysmenu::kClose, true);
    wnd.EnableSystemMenuItem(sysmenu::kAbout, true);
  }
}
}  // namespace

void CBrisk_UpdateDlg::OnBeginUpdate() {
  // Reached only through WindowProc, which refuses the press while the button is disabled.
  m_wnd.SetDlgItemText(ctl::kStepLine, "");
  m_crStepColor = kStepColour;
  StartOrCancelUpdate();
}

void CBrisk_UpdateDlg::StartOrCancelUpdate() {
  WaitCursor waitCursor(m_wnd);
  m_nPageSize = 256;
  if (m_session.m_bWaiting == 1) {
    CancelSession();
  } else {
    PrepareDevice();
  }
}

void CBrisk_UpdateDlg::CancelSession() {
  m_session.m_bWaiting = 0;
  m_session.m_bBootRequest = 0;
  m_port.Close();
  m_wnd.SetDlgItemText(ctl::kBeginCancel, "Begin Update");
  m_wnd.SetDlgItemText(ctl::kStatusLine, "");
  EnablePortButtons();
  ReturnPortToTestTool();
  UnlockSessionControls(m_wnd);
  RemovePageImage();
  const SessionResult result = m_session.m_cancelResult;
  const SessionFailure failure = m_session.m_cancelFailure;
  m_session.m_cancelResult = SessionResult::kCancelled;
  m_session.m_cancelFailure = SessionFailure::kNone;
  EndSession(result, failure);
}

void CBrisk_UpdateDlg::EndSession(SessionResult result, SessionFailure failure) {
  m_session.m_outcome = SessionOutcomeEvent{result, failure, ExitStatusFor(result)};
  if (!m_phaseListener) return;
  m_phaseListener->OnOutcome(*m_session.m_outcome);
  m_phaseListener->OnPhase(SessionPhase::kEnded);
}

int CBrisk_UpdateDlg::ShowMessageBox(const std::string& text,
                                     const std::optional<std::string>& caption, unsigned style) {
  if (m_phaseListener) {
    m_phaseListener->OnMessageBox(caption ? *caption : m_app.m_strAppName, text,
                                  MessageIconOf(style));
  }
  return m_wnd.MessageBox(text, caption, style);
}

void CBrisk_UpdateDlg::OnTimer(std::uintptr_t) {
  if (m_session.m_bWaiting == 0 || m_session.m_bBootRequest == 1 || m_bBuildingPageImage) {
    return;
  }

  // The adapter was pulled out: nothing will ever answer, so the wait ends the way "Cancel
  // Update" ends it, and the user learns why.
  if (m_port.DeviceVanished()) {
    const int port = m_port.GetPortNumber();
    m_session.m_cancelResult = SessionResult::kFailed;
    m_session.m_cancelFailure = SessionFailure::kPortVanished;
    CancelSession();
    ShowMessageBox(DescribeVanishedPort(port) + "     ", std::string(kErrorCaption),
                   mb::kIconExclamation);
    return;
  }

  // Blink the waiting prompt: shown about two seconds, blank about half a second.
  const std::uint32_t now = m_clock.GetTickCount();
  const auto since = static_cast<std::uint32_t>(now - m_dwBlinkTick);
  if (m_bBlinkShown == 1 && since > kPromptShownMs) {
    m_bBlinkShown = 0;
    m_wnd.SetDlgItemText(ctl::kStatusLine, "");
    m_dwBlinkTick = now;
  } else if (m_bBlinkShown == 0 && since > kPromptHiddenMs) {
    m_bBlinkShown = 1;
    m_wnd.SetDlgItemText(ctl::kStatusLine, m_strWaitPrompt);
    m_dwBlinkTick = now;
  }

  // Look for the boot request; whatever else the device said is dropped, and what follows
  // the request stays queued for the transfer.
  BootLoaderLink link(m_port, m_clock, m_session.m_bStopRequested);
  if (link.TakeBootRequest()) {
    m_session.m_bBootRequest = 1;
    m_wnd.PostMessage(WM_BOOT_REQUEST, 0, 0);
  }

  link.Poll();
}

std::intptr_t CBrisk_UpdateDlg::OnBootRequest(std::uintptr_t, std::intptr_t) {
  // Only a boot request of the session that waits now, with its page image written, starts a
  // transfer; a stale one finds the port closed and does nothing.
  if (m_session.m_bWaiting != 1 || m_session.m_bBootRequest != 1 || m_bPageImageFailed ||
      m_bBuildingPageImage) {
    return 1;
  }
  m_session.m_bWaiting = 0;
  m_session.m_bBootRequest = 0;
  m_wnd.EnableDlgItem(ctl::kBeginCancel, false);
  m_wnd.EnableDlgItem(ctl::kDone, false);
  m_wnd.EnableDlgItem(ctl::kRefreshPorts, false);
  m_wnd.EnableDlgItem(ctl::kContactInformation, false);

  m_session.m_bTransferring = true;
  TransferFirmware();
  m_session.m_bTransferring = false;

  RemovePageImage();
  m_wnd.SetDlgItemText(ctl::kBeginCancel, "Begin Update");
  m_wnd.EnableDlgItem(ctl::kBeginCancel, true);
  UnlockSessionControls(m_wnd);
  return 1;
}

std::intptr_t CBrisk_UpdateDlg::OnPreparationFailed(std::uintptr_t, std::intptr_t) {
  // Acts only for the session that waits now and whose page image failed: a message left
  // over from an earlier session neither starts nor cancels one.
  if (m_session.m_bWaiting != 1 || !m_bPageImageFailed) return 1;
  m_session.m_cancelResult = SessionResult::kFailed;
  m_session.m_cancelFailure = SessionFailure::kPageImage;
  OnBeginUpdate();  // the handler itself, not a press: it takes the cancel path while waiting
  m_session.m_cancelResult = SessionResult::kCancelled;
  m_session.m_cancelFailure = SessionFailure::kNone;
  return 1;
}

std::intptr_t CBrisk_UpdateDlg::OnCancelRequest(std::uintptr_t, std::intptr_t) {
  // What a press of "Cancel Update" does, but only while a session waits: a request that
  // finds the dialog idle (the session already ended, say by WM_PREPARATION_FAILED) must not
  // start a new one.
  m_session.m_bCancelQueued = false;
  if (m_session.m_bWaiting == 1) OnBeginUpdate();
  return 1;
}
