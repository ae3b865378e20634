#include "update_dialog.h"

#include <vector>

#include "about_dialog.h"
#include "build_texts.h"
#include "in_memory_template.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_template.h"
#include "ui/dialog_texts.h"

namespace win32ui {
namespace {

// The one update dialog of this thread, for the keyboard filter.
UpdateDialogWindow* g_filterTarget = nullptr;

constexpr int kLogoSize = 50;  // bitmap 139 is 50 x 50 pixels

}  // namespace

UpdateDialogWindow::UpdateDialogWindow(HINSTANCE instance, std::string appName)
    : instance_(instance), appName_(std::move(appName)) {
  icon_ = LoadIconA(instance_, MAKEINTRESOURCEA(tpl::kIconResource));
}

UpdateDialogWindow::~UpdateDialogWindow() {
  while (waitCursorDepth_ > 0) EndWaitCursor();
  if (boldFont_) DeleteObject(boldFont_);
  if (logo_) DeleteObject(logo_);
}

INT_PTR UpdateDialogWindow::Run() {
  const std::vector<std::uint16_t> block = BuildDialogTemplate(tpl::UpdateDialog());
  // Enter never presses a button here, not even the focused one (see MessageFilter).
  g_filterTarget = this;
  filter_ = SetWindowsHookExA(WH_MSGFILTER, MessageFilter, nullptr, GetCurrentThreadId());
  const INT_PTR result =
      DialogBoxIndirectParamA(instance_, reinterpret_cast<LPCDLGTEMPLATEA>(block.data()), nullptr,
                              DialogProc, reinterpret_cast<LPARAM>(this));
  if (filter_) UnhookWindowsHookEx(filter_);
  filter_ = nullptr;
  g_filterTarget = nullptr;
  hwnd_ = nullptr;
  return result;
}

void UpdateDialogWindow::EndForSession() {
  CBrisk_UpdateDlg& dlg = *dlg_;
  dlg.m_bStopRequested = true;
  if (dlg.m_bWaiting == 1) dlg.WindowProc(WM_CANCEL_REQUEST, 0, 0);  // as "Cancel Update"
  // A transfer (or a wake-up) below this message never resumes: its port and page image go now.
  dlg.m_port.Close();
  dlg.RemovePageImage();
  dlg.ReturnPortToTestTool();
  if (sessionCleanUp_) sessionCleanUp_();
  ExitProcess(static_cast<UINT>(kSessionEndStatus));
}

// ---- The dialog procedure ----

INT_PTR CALLBACK UpdateDialogWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<UpdateDialogWindow*>(lParam);
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    self->hwnd_ = hwnd;
    self->OnInitDialog();
    return TRUE;  // the focus goes to the first tab stop, "Done"
  }
  auto* self = reinterpret_cast<UpdateDialogWindow*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (!self || !self->dlg_) return FALSE;
  return self->HandleMessage(message, wParam, lParam);
}

INT_PTR UpdateDialogWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  CBrisk_UpdateDlg& dlg = *dlg_;
  switch (message) {
    case WM_SYSCOMMAND: {
      const unsigned command = static_cast<unsigned>(wParam) & 0xFFF0;
      if (command != sysmenu::kAbout && command != sysmenu::kClose) return FALSE;  // default
      dlg.WindowProc(wm::kSysCommand, wParam, lParam);
      return TRUE;
    }
    case WM_COMMAND:
      // Button presses, and IDOK / IDCANCEL from the dialog manager (Enter, Escape, Close).
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      dlg.WindowProc(wm::kCommand, wParam, lParam);
      return TRUE;
    case WM_TIMER:
    case WM_DESTROY:
    case WM_BOOT_REQUEST:
    case WM_PREPARATION_FAILED:
    case WM_CANCEL_REQUEST:
      dlg.WindowProc(message, wParam, lParam);
      return TRUE;
    case WM_QUERYENDSESSION:
      // A log-off or shut-down may go ahead; WM_ENDSESSION ends the session and the program.
      SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE) EndForSession();
      SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_PAINT:
      return OnPaintMinimised() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(icon_);
    case WM_CTLCOLORSTATIC:
      return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_SETCURSOR:
      if (waitCursorDepth_ > 0) {
        SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
        SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK UpdateDialogWindow::MessageFilter(int code, WPARAM wParam, LPARAM lParam) {
  // The dialog manager would press the focused push button on Enter; this dialog's Enter is
  // IDOK, which does nothing.
  if (code == MSGF_DIALOGBOX && g_filterTarget && g_filterTarget->hwnd_) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    const HWND dialog = g_filterTarget->hwnd_;
    if ((msg->hwnd == dialog || IsChild(dialog, msg->hwnd)) && msg->wParam == VK_RETURN &&
        (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_CHAR)) {
      if (msg->message == WM_KEYDOWN) {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      }
      return 1;  // handled: the dialog manager does not see it
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// ---- Opening ----

void UpdateDialogWindow::OnInitDialog() {
  AddAboutItem();
  SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  PlaceOnScreen();
  CreateBoldFont();
  ShowLogoOrMakeRoom();
  // The dialog's own opening: caption, texts, firmware, ports, timer 10.
  dlg_->OnInitDialog();
}

void UpdateDialogWindow::AddAboutItem() {
  HMENU menu = GetSystemMenu(hwnd_, FALSE);
  if (!menu) return;
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, sysmenu::kAbout, dialog_texts::AboutMenuItem().c_str());
}

void UpdateDialogWindow::PlaceOnScreen() {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  const tpl::Point p =
      tpl::PlaceOnScreen(r.right - r.left, r.bottom - r.top, GetSystemMetrics(SM_CXSCREEN),
                         GetSystemMetrics(SM_CYSCREEN));
  MoveWindow(hwnd_, p.x, p.y, r.right - r.left, r.bottom - r.top, TRUE);
}

void UpdateDialogWindow::CreateBoldFont() {
  // 9 point bold: tenths of a point to pixels at the screen's vertical resolution.
  const FontSpec spec{"Microsoft Sans Serif", 90, 700};
  LOGFONTA lf{};
  HDC screen = GetDC(nullptr);
  lf.lfHeight = -MulDiv(spec.tenthsOfPoint, GetDeviceCaps(screen, LOGPIXELSY), 720);
  ReleaseDC(nullptr, screen);
  lf.lfWeight = spec.weight;
  lstrcpynA(lf.lfFaceName, spec.face.c_str(), LF_FACESIZE);
  boldFont_ = CreateFontIndirectA(&lf);
}

void UpdateDialogWindow::ShowLogoOrMakeRoom() {
  HWND instructions = GetDlgItem(hwnd_, ctl::kInstructions);
  HWND caption = GetDlgItem(hwnd_, ctl::kLogoCaption);
  if (build_texts::kLogoCaption[0] == '\0') {
    // No logo: the instructions start at the logo's row (the dialog hides both controls).
    RECT r{}, top{};
    GetWindowRect(instructions, &r);
    GetWindowRect(caption, &top);
    POINT corners[2] = {{r.left, top.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, hwnd_, corners, 2);
    MoveWindow(instructions, corners[0].x, corners[0].y, corners[1].x - corners[0].x,
               corners[1].y - corners[0].y, TRUE);
    return;
  }
  logo_ = LoadBitmapA(instance_, MAKEINTRESOURCEA(tpl::kLogoResource));
  if (!logo_) return;
  // Round the picture's corners into the dialog's face colour: in each corner the six pixels
  // whose distances from it along x and y add up to at most 2.
  HDC windowDc = GetDC(hwnd_);
  HDC memory = CreateCompatibleDC(windowDc);
  HGDIOBJ old = SelectObject(memory, logo_);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  constexpr int kLast = kLogoSize - 1;
  for (int dx = 0; dx <= 2; ++dx) {
    for (int dy = 0; dx + dy <= 2; ++dy) {
      SetPixel(memory, dx, dy, face);
      SetPixel(memory, kLast - dx, dy, face);
      SetPixel(memory, dx, kLast - dy, face);
      SetPixel(memory, kLast - dx, kLast - dy, face);
    }
  }
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(hwnd_, windowDc);
  SendDlgItemMessageA(hwnd_, ctl::kLogo, STM_SETIMAGE, IMAGE_BITMAP,
                      reinterpret_cast<LPARAM>(logo_));
}

// ---- Drawing ----

INT_PTR UpdateDialogWindow::OnCtlColorStatic(HDC dc, HWND control) {
  // What the dialog manager does for every static text first: the face colour behind, the
  // window text colour; then the dialog's own rule for this control.
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  const CtlColor c = dlg_->OnCtlColor(GetDlgCtrlID(control));
  if (c.boldFont && boldFont_) SelectObject(dc, boldFont_);
  if (c.textColour) SetTextColor(dc, c.colour);
  if (c.transparent) SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

bool UpdateDialogWindow::OnPaintMinimised() {
  if (!IsIconic(hwnd_)) return false;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  SendMessageA(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, icon_);
  EndPaint(hwnd_, &ps);
  return true;
}

// ---- DialogWindow ----

void UpdateDialogWindow::SetWindowText(const std::string& text) {
  SetWindowTextA(hwnd_, text.c_str());
}

void UpdateDialogWindow::SetDlgItemText(int id, const std::string& text) {
  SetDlgItemTextA(hwnd_, id, text.c_str());
}

std::string UpdateDialogWindow::GetDlgItemText(int id) const {
  HWND item = GetDlgItem(hwnd_, id);
  if (!item) return {};
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(item)) + 1, '\0');
  const int n = GetWindowTextA(item, text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

void UpdateDialogWindow::EnableDlgItem(int id, bool enable) {
  if (HWND item = GetDlgItem(hwnd_, id)) EnableWindow(item, enable ? TRUE : FALSE);
}

bool UpdateDialogWindow::IsDlgItemEnabled(int id) const {
  HWND item = GetDlgItem(hwnd_, id);
  return item ? IsWindowEnabled(item) != FALSE : true;
}

void UpdateDialogWindow::ShowDlgItem(int id, bool show) {
  if (HWND item = GetDlgItem(hwnd_, id)) ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

bool UpdateDialogWindow::IsDlgItemVisible(int id) const {
  // The control's own flag: the dialog itself is hidden while it opens.
  HWND item = GetDlgItem(hwnd_, id);
  return item ? (GetWindowLongA(item, GWL_STYLE) & WS_VISIBLE) != 0 : true;
}

void UpdateDialogWindow::CheckRadioButton(int first, int last, int check) {
  for (int id = first; id <= last; ++id) {
    SendDlgItemMessageA(hwnd_, id, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

int UpdateDialogWindow::GetCheckedRadioButton(int first, int last) const {
  for (int id = first; id <= last; ++id) {
    if (IsDlgButtonChecked(hwnd_, id) == BST_CHECKED) return id;
  }
  return 0;
}

int UpdateDialogWindow::MessageBox(const std::string& text,
                                   const std::optional<std::string>& caption, unsigned style) {
  return MessageBoxA(hwnd_, text.c_str(), caption ? caption->c_str() : appName_.c_str(), style);
}

void UpdateDialogWindow::PostMessage(unsigned message, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
  PostMessageA(hwnd_, message, wParam, lParam);
}

bool UpdateDialogWindow::StartsModalLoop(const MSG& msg) {
  switch (msg.message) {
    case WM_NCLBUTTONDOWN:  // caption drag, sizing, the title bar's buttons
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:  // the system menu
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_SYSKEYDOWN:  // Alt, F10, Alt+Space: the menus
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_CONTEXTMENU:
    case WM_SYSCOMMAND:
      return true;
    default:
      return false;
  }
}

void UpdateDialogWindow::PumpMessage() {
  // One message from the queue, handled as the modal loop would, except those whose default
  // handling enters a modal loop of the system: the transfer never stalls in one.
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return;
  if (msg.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(msg.wParam));
    return;
  }
  if (StartsModalLoop(msg)) return;
  if (hwnd_ && IsDialogMessageA(hwnd_, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void UpdateDialogWindow::InvalidateAndUpdate() {
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool UpdateDialogWindow::HasSystemMenu() const {
  return GetSystemMenu(hwnd_, FALSE) != nullptr;
}

void UpdateDialogWindow::EnableSystemMenuItem(unsigned command, bool enable) {
  if (HMENU menu = GetSystemMenu(hwnd_, FALSE)) {
    EnableMenuItem(menu, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
  }
}

bool UpdateDialogWindow::IsSystemMenuItemEnabled(unsigned command) const {
  HMENU menu = GetSystemMenu(hwnd_, FALSE);
  if (!menu) return true;
  const UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
  if (state == static_cast<UINT>(-1)) return true;
  return (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

void UpdateDialogWindow::BeginWaitCursor() {
  ++waitCursorDepth_;
  SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
}

void UpdateDialogWindow::EndWaitCursor() {
  if (waitCursorDepth_ == 0) return;
  if (--waitCursorDepth_ == 0) SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
}

std::uintptr_t UpdateDialogWindow::SetTimer(unsigned id, unsigned periodMs) {
  return ::SetTimer(hwnd_, id, periodMs, nullptr);
}

void UpdateDialogWindow::KillTimer(std::uintptr_t timer) {
  ::KillTimer(hwnd_, timer);
}

void UpdateDialogWindow::EndDialog(int result) {
  ::EndDialog(hwnd_, result);
}

void UpdateDialogWindow::DoModalAbout(CAboutDlg& about) {
  RunAboutDialog(instance_, hwnd_, about);
}

void UpdateDialogWindow::OnWaitIdle() {
  if (inIdle_ || !hwnd_) return;
  inIdle_ = true;
  // Painting, and whatever other threads send (answered inside PeekMessage); the dialog's own
  // messages and the user's input stay queued.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE | PM_QS_PAINT)) {
    DispatchMessageA(&msg);
  }
  inIdle_ = false;
}

}  // namespace win32ui
