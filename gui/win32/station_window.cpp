#include "station_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <csignal>

#include "in_memory_template.h"
#include "platform/win32/wide_text.h"
#include "screen_fit.h"

namespace win32ui {
namespace {

constexpr UINT kWmRows = WM_APP + 1;      // the engine has new rows
constexpr UINT kWmNote = WM_APP + 2;      // the engine has a note
constexpr UINT kWmRunEnded = WM_APP + 3;  // the engine's run has returned
constexpr UINT kWmDpiChanged = 0x02E0;    // WM_DPICHANGED
constexpr int kRefreshMs = 100;           // how soon a Cancel press reaches the sessions
// The number the station gives an end the system asked for: as a hang-up on Linux.
constexpr int kHangUp = 1;
// The system ends the program soon after WM_ENDSESSION returns: the sessions get this long to
// end as they were told before they are killed.
constexpr DWORD kSessionEndGraceMs = 4000;

// Dialog units of the template.
constexpr int kWidth = 560;
constexpr int kMargin = 7;
constexpr int kButtonHeight = 14;
// The list's columns in dialog units, the result taking the rest.
constexpr int kColumnWidths[kColumnCount] = {40, 46, 100, 86, 62, 92, 0};
const char* const kColumnNames[kColumnCount] = {
    station_window_text::kPortHeading,     station_window_text::kDeviceHeading,
    station_window_text::kAdapterHeading,  station_window_text::kCheckHeading,
    station_window_text::kProgressHeading, station_window_text::kPhaseHeading,
    station_window_text::kResultHeading};

std::string ProgressText(int value, int pages) {
  if (pages <= 0) return {};
  return std::to_string(value) + " of " + std::to_string(pages);
}

// The dialog units of `window`'s dialog as pixels, across.
int DuX(HWND dialog, int du) {
  RECT r{0, 0, du, 0};
  MapDialogRect(dialog, &r);
  return r.right;
}

}  // namespace

tpl::DialogTemplate StationTemplate(std::size_t ports, std::vector<tpl::ControlTemplate>& store) {
  using tpl::Kind;
  // Room for every port up to a dozen; more scroll.
  const int shownRows = static_cast<int>(std::clamp<std::size_t>(ports, 4, 12));
  const int listTop = 38;
  const int listHeight = 14 + shownRows * 10;
  const int statusTop = listTop + listHeight + 5;
  const int buttonsTop = statusTop + 22;
  const int height = buttonsTop + kButtonHeight + kMargin;
  const int inner = kWidth - 2 * kMargin;
  store = {
      {station_ids::kFirmware, Kind::kStatic, "", kMargin, kMargin, inner, 18, tpl::kNoPrefix},
      {station_ids::kPortsLabel, Kind::kStatic, "&Ports:", kMargin, 28, 120, 9, 0},
      {station_ids::kStatus, Kind::kStatic, "", kMargin, statusTop, inner, 18, tpl::kNoPrefix},
      {station_ids::kUpdate, Kind::kPushButton, "&Update selected", kMargin, buttonsTop, 76,
       kButtonHeight, tpl::kTabStop | tpl::kGroup | tpl::kDefault},
      {station_ids::kCancel, Kind::kPushButton, "&Cancel", kMargin + 80, buttonsTop, 56,
       kButtonHeight, tpl::kTabStop},
      {station_ids::kSave, Kind::kPushButton, "&Save report...", kMargin + 140, buttonsTop, 70,
       kButtonHeight, tpl::kTabStop},
      {station_ids::kClose, Kind::kPushButton, "C&lose", kWidth - kMargin - 56, buttonsTop, 56,
       kButtonHeight, tpl::kTabStop},
  };
  tpl::DialogTemplate t{};
  t.id = 0;
  t.cx = kWidth;
  t.cy = height;
  t.fontFace = "MS Shell Dlg";
  t.fontPoints = 8;
  t.caption = station_window_text::kTitle;
  t.minimiseBox = true;
  t.inTaskBar = true;
  t.controls = store;
  return t;
}

// Called on the engine's thread: keeps the latest rows and tells the window, which takes them
// on its own thread.
class StationWindow::View : public WindowStationView {
 public:
  explicit View(StationWindow& window) : window_(window) {}

  // The window's thread: the rows posted since the last call, if any.
  bool TakeRows(std::vector<StationRow>& rows) {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_ = false;
    if (!fresh_) return false;
    rows = latest_;
    fresh_ = false;
    return true;
  }
  std::vector<std::string> TakeNotes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(notes_);
  }

 private:
  void PostNote(const std::string& text) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      notes_.push_back(text);
    }
    PostMessageW(window_.hwnd_, kWmNote, 0, 0);
  }
  void PostRows(const std::vector<StationRow>& rows) override {
    bool tell = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      latest_ = rows;
      fresh_ = true;
      tell = !posted_;
      posted_ = true;
    }
    // One message for any number of refreshes the window has not taken yet.
    if (tell) PostMessageW(window_.hwnd_, kWmRows, 0, 0);
  }

  StationWindow& window_;
  std::mutex mutex_;
  std::vector<StationRow> latest_;
  bool fresh_ = false;
  bool posted_ = false;
  std::vector<std::string> notes_;
};

StationWindow::StationWindow(HINSTANCE instance, StationSystem& system, StationWindowSetup setup)
    : instance_(instance), setup_(std::move(setup)) {
  setup_.settings.refreshMs = kRefreshMs;
  // Cancel is the window's Ctrl-C: its rows and its report say so in the window's words.
  setup_.settings.interruptWords = StationWindowInterruptWords();
  engine_ = std::make_unique<StationWindowSystem>(system, setup_.settings.killAfterMs);
  view_ = std::make_unique<View>(*this);
  runEnded_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  icon_ = LoadIconA(instance_, MAKEINTRESOURCEA(tpl::kIconResource));
  cells_.resize(setup_.ports.size());
}

StationWindow::~StationWindow() {
  if (worker_.joinable()) {
    // No session outlives the window: they are told to end and killed at once.
    engine_->AskToEnd(SIGTERM);
    engine_->KillNow();
    worker_.join();
  }
  if (runEnded_) CloseHandle(runEnded_);
}

INT_PTR StationWindow::Run() {
  const tpl::DialogTemplate t = StationTemplate(setup_.ports.size(), controls_);
  // The dialog font's size that lets the whole window fit the screen's free area.
  const std::vector<std::uint16_t> block = BuildDialogTemplate(t, FittingPointSize(t, nullptr));
  const INT_PTR result = DialogBoxIndirectParamW(
      instance_, reinterpret_cast<LPCDLGTEMPLATEW>(block.data()), nullptr, DialogProc,
      reinterpret_cast<LPARAM>(this));
  hwnd_ = nullptr;
  return result;
}

INT_PTR CALLBACK StationWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<StationWindow*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    self->hwnd_ = hwnd;
    self->OnInitDialog();
    return FALSE;  // the focus is set
  }
  auto* self = reinterpret_cast<StationWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return self ? self->HandleMessage(message, wParam, lParam) : FALSE;
}

INT_PTR StationWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED && HIWORD(wParam) != 0) return FALSE;
      switch (LOWORD(wParam)) {
        case station_ids::kUpdate:
          UpdateSelected();
          return TRUE;
        case station_ids::kCancel:
          Cancel();
          return TRUE;
        case station_ids::kSave:
          SaveReport();
          return TRUE;
        case station_ids::kClose:
        case IDCANCEL:  // Escape and the title bar's close button
          Close();
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      Close();
      return TRUE;
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (!OnNotify(*reinterpret_cast<const NMHDR*>(lParam), result)) return FALSE;
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case kWmRows:
      TakeRows();
      return TRUE;
    case kWmNote:
      for (const std::string& note : view_->TakeNotes()) ShowNote(note);
      return TRUE;
    case kWmRunEnded:
      OnRunEnded();
      return TRUE;
    case WM_SIZE:
      Layout();
      return FALSE;
    case kWmDpiChanged: {
      // Moved to a monitor of another resolution: the dialog manager rescales the dialog's
      // font and its template's controls; the window takes the place the system suggests and
      // the list and its columns are laid out again in the new dialog units.
      const RECT& r = *reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      SendMessageW(list_, WM_SETFONT, SendMessageW(hwnd_, WM_GETFONT, 0, 0), TRUE);
      Layout();
      return TRUE;
    }
    case WM_QUERYENDSESSION:
      // A log-off or shut-down may go ahead; WM_ENDSESSION ends the sessions and the program.
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE) EndForSession();
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

void StationWindow::OnInitDialog() {
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  SetWindowTextW(hwnd_, Widen(station_window_text::kTitle).c_str());
  std::string firmware = "Firmware: ";
  if (setup_.firmware.version.empty() && setup_.firmware.file.empty()) {
    firmware += "no firmware description found; each port's session will say why";
  } else {
    firmware += setup_.firmware.version + " (" + setup_.firmware.file + ")";
  }
  firmwareSent_ = setup_.firmware.version + '\n' + setup_.firmware.file;
  SetDlgItemTextW(hwnd_, station_ids::kFirmware, Widen(firmware).c_str());
  MakeList();
  ShowNote(setup_.ports.empty() ? station_window_text::kNoPorts
                                : station_window_text::kSelectPorts);
  FitToWorkArea();
  Layout();
  UpdateButtons();
  // The keyboard starts in the list of ports; Enter there presses "Update selected".
  SendMessageW(hwnd_, DM_SETDEFID, station_ids::kUpdate, 0);
  SetFocus(list_);
}

void StationWindow::MakeList() {
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"Ports",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | LVS_REPORT |
                              LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                          0, 0, 10, 10, hwnd_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(station_ids::kPorts)),
                          instance_, nullptr);
  // In tab order right after its label, whose mnemonic (Alt+P) leads to it and which names it
  // for screen readers.
  SetWindowPos(list_, GetDlgItem(hwnd_, station_ids::kPortsLabel), 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessageW(list_, WM_SETFONT, SendMessageW(hwnd_, WM_GETFONT, 0, 0), FALSE);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT |
                                               LVS_EX_INFOTIP | LVS_EX_LABELTIP |
                                               LVS_EX_DOUBLEBUFFER);
  for (int c = 0; c < kColumnCount; ++c) {
    const std::wstring name = Widen(kColumnNames[c]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(name.c_str());
    column.cx = 50;
    column.iSubItem = c;
    SendMessageW(list_, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
  }
  for (std::size_t i = 0; i < setup_.ports.size(); ++i) {
    const StationWindowPort& port = setup_.ports[i];
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    const std::wstring name = Widen(port.port.Name());
    item.pszText = const_cast<wchar_t*>(name.c_str());
    SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    cells_[i].cells[kPortColumn] = port.port.Name();
    SetCell(i, kDeviceColumn, port.port.device.empty() ? "?" : port.port.device);
    SetCell(i, kAdapterColumn,
            port.adapter.empty() ? station_window_text::kAdapterNotKnown : port.adapter);
    SetCell(i, kPhaseColumn, station_window_text::kIdle);
    ShowVerdict(i);
    SetChecked(i, port.ready);
  }
  if (!setup_.ports.empty()) {
    ListView_SetItemState(list_, 0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  }
}

void StationWindow::FitToWorkArea() {
  // The template was built at a size that fits where it can; on a screen smaller still, the
  // window is cut to the free area and the list scrolls.
  RECT r{};
  GetWindowRect(hwnd_, &r);
  const RECT area = WorkArea(hwnd_);
  const int width = std::min<int>(r.right - r.left, area.right - area.left);
  const int height = std::min<int>(r.bottom - r.top, area.bottom - area.top);
  if (width != r.right - r.left || height != r.bottom - r.top) {
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  PlaceInWorkArea(hwnd_);
}

void StationWindow::Layout() {
  if (!list_) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  RECT margin{kMargin, kMargin, 4, kButtonHeight};
  MapDialogRect(hwnd_, &margin);
  auto place = [&](int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(hwnd_, id), &r);
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  // The buttons and the status line keep to the bottom; the list takes what is between.
  const int buttonsTop = client.bottom - margin.top - margin.bottom;
  for (int id : {station_ids::kUpdate, station_ids::kCancel, station_ids::kSave,
                 station_ids::kClose}) {
    const RECT b = place(id);
    SetWindowPos(GetDlgItem(hwnd_, id), nullptr, b.left, buttonsTop, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const RECT status = place(station_ids::kStatus);
  const int statusHeight = status.bottom - status.top;
  const int statusTop = buttonsTop - margin.right - statusHeight;
  SetWindowPos(GetDlgItem(hwnd_, station_ids::kStatus), nullptr, status.left, statusTop, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT label = place(station_ids::kPortsLabel);
  const int top = label.bottom + margin.right / 2;
  const int width = client.right - 2 * margin.left;
  SetWindowPos(list_, nullptr, margin.left, top, width,
               std::max(0, static_cast<int>(statusTop - margin.right - top)),
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The columns in dialog units; the result takes the rest of the list's width.
  RECT inside{};
  GetClientRect(list_, &inside);
  int rest = inside.right - GetSystemMetrics(SM_CXVSCROLL);
  for (int c = 0; c < kColumnCount - 1; ++c) {
    const int w = DuX(hwnd_, kColumnWidths[c]);
    ListView_SetColumnWidth(list_, c, w);
    rest -= w;
  }
  ListView_SetColumnWidth(list_, kResultColumn, std::max(DuX(hwnd_, 80), rest));
}

bool StationWindow::OnNotify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != list_) return false;
  switch (header.code) {
    case LVN_ITEMCHANGING: {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      // The check boxes are locked while a run goes on.
      const bool checkChanges = (change.uChanged & LVIF_STATE) != 0 &&
                                ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) != 0;
      result = checkChanges && (Running() || closeWhenEnded_) ? TRUE : FALSE;
      return true;
    }
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      if ((change.uChanged & LVIF_STATE) != 0 &&
          ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) != 0) {
        UpdateButtons();
      }
      result = 0;
      return true;
    }
    case LVN_GETINFOTIPW: {
      // The whole row, its long texts included, in the tool tip.
      auto& tip = const_cast<NMLVGETINFOTIPW&>(reinterpret_cast<const NMLVGETINFOTIPW&>(header));
      const auto row = static_cast<std::size_t>(tip.iItem);
      if (row >= cells_.size() || tip.pszText == nullptr || tip.cchTextMax <= 0) return false;
      std::string text;
      for (int c = 0; c < kColumnCount; ++c) {
        if (cells_[row].cells[c].empty()) continue;
        if (!text.empty()) text += "\n";
        text += std::string(kColumnNames[c]) + ": " + cells_[row].cells[c];
      }
      const std::wstring wide = Widen(text);
      lstrcpynW(tip.pszText, wide.c_str(), tip.cchTextMax);
      result = 0;
      return true;
    }
    case NM_CUSTOMDRAW:
      result = OnCustomDraw(const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(header)));
      return true;
    default:
      return false;
  }
}

LRESULT StationWindow::OnCustomDraw(NMLVCUSTOMDRAW& draw) {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      break;
    default:
      return CDRF_DODEFAULT;
  }
  const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
  if (row >= cells_.size()) return CDRF_DODEFAULT;
  if (draw.iSubItem == kCheckColumn) {
    // A port that is not usable says so in red.
    draw.clrText = setup_.ports[row].ready ? GetSysColor(COLOR_WINDOWTEXT) : RGB(0xA0, 0x10, 0x10);
    return CDRF_NEWFONT;
  }
  if (draw.iSubItem != kProgressColumn) {
    draw.clrText = GetSysColor(COLOR_WINDOWTEXT);
    return CDRF_NEWFONT;
  }
  // The progress bar: a frame, the share of the pages sent filled, "n of N" over it.
  RECT cell{};
  cell.top = kProgressColumn;
  cell.left = LVIR_BOUNDS;
  if (!SendMessageW(list_, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell))) {
    return CDRF_DODEFAULT;
  }
  HDC dc = draw.nmcd.hdc;
  const bool selected = ListView_GetItemState(list_, static_cast<int>(row), LVIS_SELECTED) != 0;
  FillRect(dc, &cell, GetSysColorBrush(selected && GetFocus() == list_ ? COLOR_HIGHLIGHT
                                                                        : COLOR_WINDOW));
  RECT bar = cell;
  InflateRect(&bar, -3, -2);
  FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOW));
  FrameRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
  const RowCells& cells = cells_[row];
  if (cells.pages > 0 && cells.value > 0) {
    RECT done = bar;
    InflateRect(&done, -1, -1);
    done.right = done.left + static_cast<LONG>(static_cast<long long>(done.right - done.left) *
                                               std::min(cells.value, cells.pages) / cells.pages);
    FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  const std::wstring text = Widen(cells.cells[kProgressColumn]);
  if (!text.empty()) {
    SetBkMode(dc, TRANSPARENT);
    // Readable over both the filled and the empty part.
    RECT shadow = bar;
    SetTextColor(dc, GetSysColor(COLOR_WINDOW));
    OffsetRect(&shadow, 1, 1);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &shadow,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bar,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  return CDRF_SKIPDEFAULT;
}

bool StationWindow::Checked(std::size_t row) const {
  return ListView_GetCheckState(list_, static_cast<int>(row)) != FALSE;
}

void StationWindow::SetChecked(std::size_t row, bool checked) {
  ListView_SetCheckState(list_, static_cast<int>(row), checked ? TRUE : FALSE);
}

void StationWindow::SetCell(std::size_t row, int column, const std::string& text) {
  std::string& cell = cells_[row].cells[column];
  if (cell == text && column != kPortColumn) return;
  cell = text;
  const std::wstring wide = Widen(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(wide.c_str());
  SendMessageW(list_, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void StationWindow::ShowVerdict(std::size_t i) {
  SetCell(i, kCheckColumn, setup_.ports[i].verdict);
  ListView_RedrawItems(list_, static_cast<int>(i), static_cast<int>(i));
}

void StationWindow::ShowNote(const std::string& text) {
  SetDlgItemTextW(hwnd_, station_ids::kStatus, Widen(text).c_str());
}

void StationWindow::UpdateSelected() {
  if (Running() || closeWhenEnded_) return;
  std::vector<StationPort> ports;
  runRows_.clear();
  std::vector<std::string> leftOut;
  for (std::size_t i = 0; i < setup_.ports.size(); ++i) {
    if (!Checked(i)) continue;
    StationWindowPort& port = setup_.ports[i];
    if (setup_.checkPort) {
      // What was ready at the start may be gone or held now: checked again, and a port that
      // is not ready is left out with its reason.
      const PortVerdict verdict = setup_.checkPort(port.port);
      port.ready = verdict.ready;
      port.verdict = verdict.text;
      ShowVerdict(i);
      if (!verdict.ready) {
        SetChecked(i, false);
        SetCell(i, kResultColumn, "Not started: " + verdict.text);
        leftOut.push_back(port.port.Name());
        continue;
      }
    }
    runRows_.push_back(i);
    ports.push_back(port.port);
    cells_[i].pages = 0;
    cells_[i].value = 0;
    SetCell(i, kProgressColumn, "");
    SetCell(i, kPhaseColumn, "Starting");
    SetCell(i, kResultColumn, "");
  }
  if (ports.empty()) {
    ShowNote(StationNothingLeftText(leftOut));
    UpdateButtons();
    return;
  }
  rows_.clear();
  cancelPressed_ = false;
  engine_->BeginRun();
  ResetEvent(runEnded_);
  ShowNote(StationUpdatingText(ports.size(), leftOut));
  worker_ = std::thread([this, ports] {
    Station station(*engine_, *view_, setup_.settings);
    station.Run(ports, nullptr, setup_.firmware);
    SetEvent(runEnded_);
    PostMessageW(hwnd_, kWmRunEnded, 0, 0);
  });
  UpdateButtons();
}

void StationWindow::Cancel() {
  if (!Running() || closeWhenEnded_) return;
  const std::uint64_t now = GetTickCount64();
  const bool second =
      cancelPressed_ && now - lastCancelMs_ < static_cast<std::uint64_t>(station_window_text::kSecondPressMs);
  engine_->Press();
  cancelPressed_ = true;
  lastCancelMs_ = now;
  ShowNote(second ? station_window_text::kCancelSecond : station_window_text::kCancelFirst);
}

void StationWindow::SaveReport() {
  if (Running()) return;
  wchar_t path[MAX_PATH * 4] = L"station-report.csv";
  const std::wstring caption = Widen(station_window_text::kSaveCaption);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = hwnd_;
  dialog.lpstrFilter = L"CSV report (*.csv)\0*.csv\0JSON lines (*.jsonl)\0*.jsonl\0";
  dialog.lpstrFile = path;
  dialog.nMaxFile = static_cast<DWORD>(std::size(path));
  dialog.lpstrTitle = caption.c_str();
  dialog.lpstrDefExt = L"csv";
  // An existing report is appended to, never replaced: no question about overwriting it.
  dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return;
  const std::string chosen = Narrow(path);
  std::string error;
  if (!SaveStationReport(rows_, chosen, error)) {
    MessageBoxW(hwnd_, Widen(error).c_str(), Widen(station_window_text::kTitle).c_str(),
                MB_OK | MB_ICONWARNING);
    return;
  }
  ShowNote("Report saved to " + chosen + ".");
}

void StationWindow::Close() {
  if (!Running()) {
    EndDialog(hwnd_, 0);
    return;
  }
  if (closeWhenEnded_ || asking_) return;  // already ending, or already asked
  if (!rows_.empty() && std::all_of(rows_.begin(), rows_.end(),
                                    [](const StationRow& r) { return r.Ended(); })) {
    // Every session has ended; the engine is only finishing: nothing to ask.
    closeWhenEnded_ = true;
    UpdateButtons();
    return;
  }
  asking_ = true;
  const std::string question = std::string(station_window_text::kConfirmClose) + "\n\n" +
                               station_window_text::kConfirmCloseDetail +
                               "\n\nYes stops them and closes the window; No keeps them running.";
  const int answer = MessageBoxW(hwnd_, Widen(question).c_str(), Widen(station_window_text::kTitle).c_str(),
                                 MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
  asking_ = false;
  if (answer != IDYES) return;
  // The answer may come after the run ended by itself.
  if (!Running()) {
    EndDialog(hwnd_, 0);
    return;
  }
  closeWhenEnded_ = true;
  EndSessions(SIGTERM);
}

void StationWindow::EndSessions(int signal) {
  engine_->AskToEnd(signal);
  ShowNote(station_window_text::kEnding);
  UpdateButtons();
}

void StationWindow::EndForSession() {
  // The system ends the program soon after this message returns: every session is told to end
  // as by a hang-up (those waiting cancelled, transfers stopped), given a few seconds, then
  // killed; the killed ones' page images go with the engine's clean-up.
  if (Running()) {
    engine_->AskToEnd(kHangUp);
    if (WaitForSingleObject(runEnded_, kSessionEndGraceMs) != WAIT_OBJECT_0) engine_->KillNow();
    worker_.join();
  }
  ExitProcess(static_cast<UINT>(kSessionEndStatus));
}

void StationWindow::TakeRows() {
  std::vector<StationRow> rows;
  if (view_->TakeRows(rows)) ShowRows(rows);
}

void StationWindow::ShowRows(const std::vector<StationRow>& rows) {
  rows_ = rows;
  std::string sent;
  std::string firmwareText;
  if (StationFirmwareSent(rows, firmwareSent_, sent, firmwareText)) {
    firmwareSent_ = sent;
    SetDlgItemTextW(hwnd_, station_ids::kFirmware, Widen(firmwareText).c_str());
  }
  for (std::size_t i = 0; i < rows.size() && i < runRows_.size(); ++i) {
    const StationRow& row = rows[i];
    const std::size_t at = runRows_[i];
    RowCells& cells = cells_[at];
    if (row.pages > 0) {
      cells.pages = row.pages;
      cells.value = row.outcome == StationOutcome::kUpdated ? row.pages : row.page;
    } else if (row.outcome == StationOutcome::kUpdated) {
      cells.value = cells.pages;
    }
    SetCell(at, kProgressColumn, ProgressText(cells.value, cells.pages));
    SetCell(at, kPhaseColumn, StationPhaseText(row));
    const std::string result = StationResultText(row);
    if (!result.empty()) SetCell(at, kResultColumn, result);
  }
}

void StationWindow::OnRunEnded() {
  if (worker_.joinable()) worker_.join();
  TakeRows();
  ShowNote("Finished: " + StationOutcomeCounts(rows_));
  UpdateButtons();
  if (closeWhenEnded_) EndDialog(hwnd_, 0);
}

void StationWindow::UpdateButtons() {
  const bool running = Running();
  bool anyChecked = false;
  for (std::size_t i = 0; i < setup_.ports.size(); ++i) anyChecked |= Checked(i);
  const bool anyEnded =
      std::any_of(rows_.begin(), rows_.end(), [](const StationRow& r) { return r.Ended(); });
  HWND update = GetDlgItem(hwnd_, station_ids::kUpdate);
  HWND cancel = GetDlgItem(hwnd_, station_ids::kCancel);
  HWND save = GetDlgItem(hwnd_, station_ids::kSave);
  HWND focus = GetFocus();
  EnableWindow(update, !running && !closeWhenEnded_ && anyChecked);
  EnableWindow(cancel, running && !closeWhenEnded_);
  EnableWindow(save, !running && anyEnded);
  // A disabled button that had the focus hands it on, so the focus stays visible.
  if (focus != nullptr && !IsWindowEnabled(focus)) {
    HWND next = IsWindowEnabled(cancel) ? cancel
                : IsWindowEnabled(update) ? update
                                          : GetDlgItem(hwnd_, station_ids::kClose);
    SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
  }
}

}  // namespace win32ui
