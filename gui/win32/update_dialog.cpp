#include "update_dialog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "about_dialog.h"
#include "in_memory_template.h"
#include "platform/win32/win32_file_system.h"
#include "screen_fit.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_template.h"
#include "ui/dialog_texts.h"
#include "ui/logo_layout.h"

namespace win32ui {
namespace {

// The one update dialog of this thread, for the keyboard filter.
UpdateDialogWindow* g_filterTarget = nullptr;

constexpr int kLogoSize = 50;  // bitmap 139 is 50 x 50 pixels
constexpr UINT kWmDpiChanged = 0x02E0;  // WM_DPICHANGED

// The dialog whose message box is about to show, for the box's activation hook.
HWND g_boxOwner = nullptr;

// The width a window needs for its whole caption in the title bar: the caption in the caption
// font, the small icon, the title bar's buttons and the frame.
int CaptionWidth(HWND window) {
  char text[1024] = {};
  const int length = GetWindowTextA(window, text, sizeof text);
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (length <= 0 || !SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return 0;
  }
  HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32A(dc, text, length, &extent);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  DeleteObject(font);
  return extent.cx + GetSystemMetrics(SM_CXSMICON) + 3 * GetSystemMetrics(SM_CXSIZE) +
         4 * GetSystemMetrics(SM_CXFRAME) + 2 * GetSystemMetrics(SM_CXEDGE);
}

// The system sizes a message box by its text and buttons only, so a long caption is cut: the
// box is widened about its centre (within the work area) and its buttons stay centred.
void WidenForCaption(HWND box) {
  RECT r{};
  GetWindowRect(box, &r);
  const int width = r.right - r.left;
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const int needed = std::min(CaptionWidth(box), static_cast<int>(work.right - work.left));
  if (needed <= width) return;
  const int grow = needed - width;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[16] = {};
    GetClassNameA(c, cls, sizeof cls);
    if (_stricmp(cls, "Button") != 0) continue;
    RECT b{};
    GetWindowRect(c, &b);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&b), 2);
    SetWindowPos(c, nullptr, b.left + grow / 2, b.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  int left = r.left - grow / 2;
  left =
      std::max(static_cast<int>(work.left), std::min(left, static_cast<int>(work.right) - needed));
  SetWindowPos(box, nullptr, left, r.top, needed, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK BoxActivation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && g_boxOwner) {
    HWND window = reinterpret_cast<HWND>(wParam);
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") == 0 && GetWindow(window, GW_OWNER) == g_boxOwner) {
      g_boxOwner = nullptr;  // once, for this box
      WidenForCaption(window);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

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
  // The dialog font's size that lets the whole dialog fit the screen's free area.
  fontPoints_ = FittingPointSize(tpl::UpdateDialog(), nullptr);
  const std::vector<std::uint16_t> block = BuildDialogTemplate(tpl::UpdateDialog(), fontPoints_);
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
  descriptions_.Detach();
  return result;
}

void UpdateDialogWindow::EndForSession() {
  CBrisk_UpdateDlg& dlg = *dlg_;
  // A waiting session is cancelled, a transfer asked to stop; a transfer (or a wake-up) below
  // this message never resumes: its port and page image go now.
  dlg.Session().EndForSignal(SessionState::Delivery::kNow);
  CloseAllFilesForExit();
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
      Deliver(wm::kSysCommand, wParam, lParam);
      return TRUE;
    }
    case WM_COMMAND:
      // Button presses, and IDOK / IDCANCEL from the dialog manager (Enter, Escape, Close).
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      // The second click of a double click on "Cancel Update" begins nothing.
      if (LOWORD(wParam) == ctl::kBeginCancel && ReadsBeginUpdateIdle() && !beginPress_.Counts())
        return TRUE;
      Deliver(wm::kCommand, wParam, lParam);
      return TRUE;
    case WM_TIMER:
    case WM_BOOT_REQUEST:
    case WM_PREPARATION_FAILED:
    case WM_CANCEL_REQUEST:
      Deliver(message, wParam, lParam);
      return TRUE;
    case WM_DESTROY:
      dlg.WindowProc(message, wParam, lParam);
      return TRUE;
    case kWmDpiChanged:
      OnDpiChanged(*reinterpret_cast<const RECT*>(lParam));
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

void UpdateDialogWindow::Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool outermost = handlerDepth_++ == 0;
  const HWND focus = outermost ? GetFocus() : nullptr;
  const std::uint32_t epoch = heldInput_.Epoch();
  const bool pressOnCancel = message == wm::kCommand && LOWORD(wParam) == ctl::kBeginCancel &&
                             GetDlgItemText(ctl::kBeginCancel) == "Cancel Update";
  dlg_->WindowProc(message, wParam, lParam);
  --handlerDepth_;
  if (!outermost || !hwnd_) return;
  // A press that cancelled: what the user did meanwhile was done to "Cancel Update", and a
  // second click of it must not begin a new session.
  if (pressOnCancel && ReadsBeginUpdateIdle()) heldInput_.NoteWait();
  // Clicks and keys queued while the handler waited (a second click on "Begin Update" during
  // the wake-up) were made against what the window showed before: they go, unseen.
  if (heldInput_.TakeStep()) {
    DiscardQueuedInput();
    heldInput_.InputDiscarded();
  }
  // A box, or a button disabled meanwhile, moved the focus: it goes back to the control that
  // had it.
  if (heldInput_.Epoch() != epoch && focus && IsChild(hwnd_, focus) && IsWindowEnabled(focus) &&
      IsWindowVisible(focus) && GetFocus() != focus) {
    SendMessageA(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
  }
}

void UpdateDialogWindow::DiscardQueuedInput() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  // The title bar and the frame: the close box, the system menu.
  while (PeekMessageA(&msg, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
  }
}

bool UpdateDialogWindow::ReadsBeginUpdateIdle() const {
  return dlg_ && !dlg_->Session().IsWaiting() && !dlg_->Session().BootRequestSeen() &&
         GetDlgItemText(ctl::kBeginCancel) == "Begin Update";
}

LRESULT CALLBACK UpdateDialogWindow::MessageFilter(int code, WPARAM wParam, LPARAM lParam) {
  // The dialog manager would press the focused push button on Enter; this dialog's Enter is
  // IDOK, which does nothing.
  if (code == MSGF_DIALOGBOX && g_filterTarget && g_filterTarget->hwnd_) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    const HWND dialog = g_filterTarget->hwnd_;
    // A fresh press in the dialog: the mouse going down (a double click's second press,
    // WM_LBUTTONDBLCLK, is none), or a key going down (Space, a mnemonic) that is no repeat.
    if ((msg->hwnd == dialog || IsChild(dialog, msg->hwnd)) &&
        (msg->message == WM_LBUTTONDOWN ||
         ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) &&
          (msg->lParam & (1L << 30)) == 0))) {
      UpdateDialogWindow& self = *g_filterTarget;
      self.beginPress_.PressBegan(self.GetDlgItemText(ctl::kBeginCancel) == "Begin Update",
                                  self.ReadsBeginUpdateIdle());
    }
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
  descriptions_.Attach(hwnd_);
  // The dialog's own opening: caption, texts, firmware, ports, timer 10.
  dlg_->OnInitDialog();
  // The focus mark shows from the start, whatever device was used last: a Space pressed at
  // once must not press "Done" unseen. Posted, so it comes after the dialog manager's own
  // initialisation of the cues.
  PostMessageA(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void UpdateDialogWindow::AddAboutItem() {
  HMENU menu = GetSystemMenu(hwnd_, FALSE);
  if (!menu) return;
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, sysmenu::kAbout, dialog_texts::AboutMenuItem().c_str());
}

void UpdateDialogWindow::PlaceOnScreen() {
  PlaceInWorkArea(hwnd_);
}

void UpdateDialogWindow::OnDpiChanged(const RECT& suggested) {
  // Moved to a monitor of another resolution: the dialog manager rescales the dialog and its
  // font (per-monitor awareness); the bold font is ours to make again at the new resolution,
  // and the window takes the place and size the system suggests.
  if (boldFont_) DeleteObject(boldFont_);
  boldFont_ = nullptr;
  CreateBoldFont();
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  descriptions_.Refresh();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void UpdateDialogWindow::CreateBoldFont() {
  // 9 point bold: tenths of a point to pixels at the monitor's resolution; it shrinks with the
  // dialog font when the dialog had to shrink to fit the screen.
  const FontSpec spec{"Microsoft Sans Serif", 90, 700};
  const int tenths = spec.tenthsOfPoint * fontPoints_ / tpl::UpdateDialog().fontPoints;
  LOGFONTA lf{};
  lf.lfHeight = -MulDiv(tenths, WindowDpi(hwnd_), 720);
  lf.lfWeight = spec.weight;
  lstrcpynA(lf.lfFaceName, spec.face.c_str(), LF_FACESIZE);
  boldFont_ = CreateFontIndirectA(&lf);
}

void UpdateDialogWindow::ShowLogoOrMakeRoom() {
  HWND instructions = GetDlgItem(hwnd_, ctl::kInstructions);
  HWND caption = GetDlgItem(hwnd_, ctl::kLogoCaption);
  if (!HasLogo()) {
    // No logo: the instructions start at the logo's row (the dialog hides both controls).
    RECT r{}, top{};
    GetWindowRect(instructions, &r);
    GetWindowRect(caption, &top);
    POINT corners[2] = {{r.left, InstructionsTop(r.top, top.top)}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, hwnd_, corners, 2);
    MoveWindow(instructions, corners[0].x, corners[0].y, corners[1].x - corners[0].x,
               corners[1].y - corners[0].y, TRUE);
    return;
  }
  logo_ = LoadBitmapA(instance_, MAKEINTRESOURCEA(tpl::kLogoResource));
  if (!logo_) return;
  // Round the picture's corners into the dialog's face colour.
  HDC windowDc = GetDC(hwnd_);
  HDC memory = CreateCompatibleDC(windowDc);
  HGDIOBJ old = SelectObject(memory, logo_);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (const PixelPoint p : LogoCornerPixels(kLogoSize, kLogoSize)) {
    SetPixel(memory, p.x, p.y, face);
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

void UpdateDialogWindow::SetDlgItemDescription(int id, const std::string& text) {
  descriptions_.Set(id, text);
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
  // Input made before the box shows (a key typed during the transfer or the final pause) is
  // never the box's answer: the box is always seen.
  DiscardQueuedInput();
  heldInput_.InputDiscarded();
  g_boxOwner = hwnd_;
  HHOOK hook = SetWindowsHookExA(WH_CBT, BoxActivation, nullptr, GetCurrentThreadId());
  const int result =
      MessageBoxA(hwnd_, text.c_str(), caption ? caption->c_str() : appName_.c_str(), style);
  if (hook) UnhookWindowsHookEx(hook);
  g_boxOwner = nullptr;
  return result;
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
  if (heldInput_.TakeStep()) {
    DiscardQueuedInput();
    heldInput_.InputDiscarded();
  }
  RunAboutDialog(instance_, hwnd_, about);
}

void UpdateDialogWindow::OnWaitIdle() {
  if (inIdle_ || !hwnd_) return;
  heldInput_.NoteWait();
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
