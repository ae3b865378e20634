// The start of a session: open the chosen port, wake the handheld and the base with the
// command strings and their fixed pauses, lock the dialog into the waiting state and have
// the page image written.
#include <string>

#include "build_texts.h"
#include "config/program_names.h"
#include "engine/boot_loader_link.h"
#include "engine/boot_loader_protocol.h"
#include "platform/open_error_text.h"
#include "ui/brisk_update_dlg.h"

using namespace boot_loader;

void CBrisk_UpdateDlg::PrepareDevice() {
  // A new session starts without a stop request or an outcome.
  m_session.m_bStopRequested = false;
  m_session.m_outcome.reset();
  // Files replaced since they were read: read them again (the lines follow) before the check.
  if (!ReloadChangedFirmwareDescription() || !CheckFirmwareFile()) {
    EndSession(SessionResult::kNotStarted, SessionFailure::kFirmwareFile);
    return;
  }
  m_wnd.SetDlgItemText(ctl::kBootLoaderLine, "");
  m_wnd.SetDlgItemText(ctl::kProgressLine, "");
  m_wnd.SetDlgItemText(ctl::kStatusLine, "");

  const int button = m_wnd.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
  if (button < ctl::kFirstPortButton || button > ctl::kLastPortButton ||
      m_nPortTable[button - ctl::kFirstPortButton] == -1) {
    // The button is only enabled with a port checked; a front end that presses it anyway
    // learns why nothing happens.
    ShowMessageBox("No serial port is selected.     ", std::string(kErrorCaption),
                   mb::kIconExclamation);
    EndSession(SessionResult::kNotStarted, SessionFailure::kNoPortSelected);
    return;
  }
  const int port = m_nPortTable[button - ctl::kFirstPortButton];

  NotePhase(SessionPhase::kWakeUp);
  if (!m_port.Open(port, kBaud, kParity, kDataBits, kStopBits)) {
    // The maker's serial test tool may hold the port: ask it to let go, then try once more.
    RequestPortFromTestTool(port);
    if (!m_port.Open(port, kBaud, kParity, kDataBits, kStopBits)) {
      // The box's first line names the port; the lines after it say why and what to do.
      const std::string cause = DescribeOpenError(m_port.LastOpenError());
      ShowMessageBox("Unable to open serial port COM" + std::to_string(port) + "     " +
                         (cause.empty() ? "" : "\n" + cause),
                     std::string(kErrorCaption), mb::kIconExclamation);
      ReturnPortToTestTool();
      EndSession(SessionResult::kNotStarted, SessionFailure::kPortNotOpened);
      return;
    }
  }

  // The wake-up commands. Nothing is awaited; the answer is the boot request that the timer
  // sees later.
  BootLoaderLink(m_port, m_clock, m_session.m_bStopRequested)
      .WakeUp({build_texts::kFirstOptionalCommand, build_texts::kSecondOptionalCommand,
               build_texts::kUpdateModeCommand});

  m_wnd.SetDlgItemText(ctl::kBeginCancel, "Cancel Update");
  const int openPort = m_port.GetPortNumber();
  for (int i = 0; i < ctl::kPortButtonCount; ++i) {
    if (m_nPortTable[i] != -1 && m_nPortTable[i] != openPort) {
      m_wnd.EnableDlgItem(ctl::kFirstPortButton + i, false);
    }
  }
  m_wnd.EnableDlgItem(ctl::kDone, false);
  m_wnd.EnableDlgItem(ctl::kContactInformation, false);

  m_dwBlinkTick = m_clock.GetTickCount();
  m_bBlinkShown = 1;
  m_session.m_bWaiting = 1;
  NotePhase(SessionPhase::kWaiting);
  m_wnd.SetDlgItemText(ctl::kStatusLine, m_strWaitPrompt);
  m_wnd.EnableDlgItem(ctl::kRefreshPorts, false);
  if (m_wnd.HasSystemMenu()) {
    m_wnd.EnableSystemMenuItem(sysmenu::kClose, false);
    m_wnd.EnableSystemMenuItem(sysmenu::kAbout, false);
  }

  // While the page image is written the timer leaves the port alone, so a boot request seen
  // in a message box of the build cannot start a transfer of a half-written image.
  m_bPageImageFailed = false;
  m_bBuildingPageImage = true;
  const std::int32_t built = BuildPageImage(std::string(m_strFirmwareFile));
  m_bBuildingPageImage = false;
  if (!built) {
    m_bPageImageFailed = true;
    m_wnd.PostMessage(WM_PREPARATION_FAILED, 0, 0);
  }
}
