#include "ui/brisk_update_dlg.h"

#include "build_texts.h"
#include "ui/about_dlg.h"
#include "ui/dialog_texts.h"

CBrisk_UpdateDlg::CBrisk_UpdateDlg(CBrisk_UpdateApp& app, const DialogServices& services)
    : m_port(services.comm, services.clock),
      m_shell(services.shell),
      m_session(*this, services.window),
      m_app(app),
      m_clock(services.clock),
      m_wnd(services.window),
      m_topWindows(services.topWindows),
      m_profile(services.profile),
      m_deviceMap(services.deviceMap),
      m_files(services.files) {
  m_nPortTable.fill(-1);
}

CBrisk_UpdateDlg::~CBrisk_UpdateDlg() = default;

bool CBrisk_UpdateDlg::AcceptsCommand(unsigned message, std::uintptr_t wParam) const {
  if (message == wm::kSysCommand) {
    // Closing the window is "Done" as well and also obeys its button (see WindowProc).
    const unsigned command = static_cast<unsigned>(wParam) & 0xFFF0;
    if (command != sysmenu::kClose && command != sysmenu::kAbout) return true;
    return !m_wnd.HasSystemMenu() || m_wnd.IsSystemMenuItemEnabled(command);
  }
  if (message != wm::kCommand) return true;
  const int id = static_cast<int>(wParam & 0xFFFF);
  switch (id) {
    case ctl::kDone:
    case ctl::kBeginCancel:
    case ctl::kRefreshPorts:
    case ctl::kContactInformation:
      return m_wnd.IsDlgItemEnabled(id);
    default:
      if (id >= ctl::kFirstPortButton && id <= ctl::kLastPortButton) {
        return m_nPortTable[id - ctl::kFirstPortButton] != -1 && m_wnd.IsDlgItemEnabled(id);
      }
      return true;
  }
}

std::intptr_t CBrisk_UpdateDlg::WindowProc(unsigned message, std::uintptr_t wParam,
                                           std::intptr_t lParam) {
  // A disabled control sends nothing on a real window, but a command can still arrive: queued
  // before the control was disabled and dispatched by the transfer's page loop, or delivered
  // by a front end. While a session runs, such a command must not close the port, refresh the
  // ports or start a second session inside the first.
  if (!AcceptsCommand(message, wParam)) return 0;
  switch (message) {
    case wm::kSysCommand:
      OnSysCommand(static_cast<unsigned>(wParam));
      return 0;
    case wm::kCommand: {
      const int id = static_cast<int>(wParam & 0xFFFF);
      switch (id) {
        case ctl::kOk:
          OnOK();
          return 0;
        case ctl::kDone:
          OnDone();
          return 0;
        case ctl::kBeginCancel:
          OnBeginUpdate();
          return 0;
        case ctl::kRefreshPorts:
          OnRefreshSerialPorts();
          return 0;
        case ctl::kContactInformation:
          OnContactInformation();
          return 0;
        default:
          // A click on a port's radio button chooses that port.
          if (id >= ctl::kFirstPortButton && id <= ctl::kLastPortButton) {
            m_wnd.CheckRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton, id);
          }
          return 0;
      }
    }
    case wm::kTimer:
      OnTimer(wParam);
      return 0;
    case wm::kDestroy:
      OnDestroy();
      return 0;
    case WM_BOOT_REQUEST:
      return OnBootRequest(wParam, lParam);
    case WM_PREPARATION_FAILED:
      return OnPreparationFailed(wParam, lParam);
    case WM_CANCEL_REQUEST:
      return OnCancelRequest(wParam, lParam);
    default:
      return 0;
  }
}

std::vector<int> CBrisk_UpdateDlg::OfferedPorts() const {
  std::vector<int> ports;
  for (int n : m_nPortTable) {
    if (n != -1) ports.push_back(n);
  }
  return ports;
}

int CBrisk_UpdateDlg::CheckedPort() const {
  const int checked = m_wnd.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
  if (checked < ctl::kFirstPortButton || checked > ctl::kLastPortButton) return -1;
  return m_nPortTable[checked - ctl::kFirstPortButton];
}

void CBrisk_UpdateDlg::EnablePortButtons() {
  for (int i = 0; i < ctl::kPortButtonCount; ++i) {
    if (m_nPortTable[i] != -1) m_wnd.EnableDlgItem(ctl::kFirstPortButton + i, true);
  }
}

int CBrisk_UpdateDlg::OnInitDialog() {
  m_wnd.SetWindowText(std::string(build_texts::kProductText) + " Firmware Update");

  m_fontBold = FontSpec{"Microsoft Sans Serif", 90, 700};
  if (build_texts::kLogoCaption[0] == '\0') {
    m_wnd.ShowDlgItem(ctl::kLogo, false);
    m_wnd.ShowDlgItem(ctl::kLogoCaption, false);
  } else {
    m_wnd.SetDlgItemText(ctl::kLogoCaption, build_texts::kLogoCaption);
  }
  m_wnd.SetDlgItemText(ctl::kInstructions, dialog_texts::Instructions());

  LoadFirmwareDescription();
  m_wnd.ShowDlgItem(ctl::kDetailedInstructions, false);
  m_wnd.SetDlgItemText(ctl::kStepLine, "");
  OnRefreshSerialPorts();
  m_session.m_bWaiting = 0;
  m_session.m_bBootRequest = 0;
  m_nTimer = m_wnd.SetTimer(kUpdateTimerId, kUpdateTimerPeriodMs);
  return 1;
}

void CBrisk_UpdateDlg::OnDone() {
  // "Done", Escape and the close box: while the session has "Done" disabled, none of them acts.
  if (!m_wnd.IsDlgItemEnabled(ctl::kDone)) return;
  m_port.Close();
  ReturnPortToTestTool();
  m_wnd.EndDialog(ctl::kDone);
}

void CBrisk_UpdateDlg::OnDestroy() {
  if (m_nTimer != 0) {
    m_wnd.KillTimer(m_nTimer);
    m_nTimer = 0;
  }
  m_port.Close();
}

void CBrisk_UpdateDlg::OnContactInformation() {
  if (!m_wnd.IsDlgItemEnabled(ctl::kContactInformation)) return;
  CAboutDlg about(m_shell, CheckedFirmwareText());
  m_wnd.DoModalAbout(about);
}

void CBrisk_UpdateDlg::OnSysCommand(unsigned id) {
  // A greyed item sends no command; a window whose menu is its own (a context menu) may
  // deliver one anyway, so the greying is checked here.
  const bool enabled = !m_wnd.HasSystemMenu() || m_wnd.IsSystemMenuItemEnabled(id & 0xFFF0);
  if ((id & 0xFFF0) == sysmenu::kAbout) {
    if (!enabled) return;
    CAboutDlg about(m_shell, CheckedFirmwareText());
    m_wnd.DoModalAbout(about);
  } else if ((id & 0xFFF0) == sysmenu::kClose) {
    // The default processing of Close: the dialog's IDCANCEL, which is "Done".
    if (enabled) WindowProc(wm::kCommand, ctl::kDone, 0);
  }
}

CtlColor CBrisk_UpdateDlg::OnCtlColor(int id) const {
  constexpr Colour kDarkRed = Rgb(192, 0, 0);
  switch (id) {
    case ctl::kProductLine:
    case ctl::kLogoCaption:
      return {true, true, kDarkRed, true};
    case ctl::kStepLine:
      return {true, true, m_crStepColor, true};
    case ctl::kStatusLine:
      if (m_session.m_bWaiting == 1) return {true, true, kDarkRed, true};
      return {};
    default:
      return {};
  }
}
