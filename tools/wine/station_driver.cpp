// Drives brisk-update.exe --station from outside, as a technician would with the mouse: finds
// the station window by its caption, presses "Update selected" with the ports the window
// checked, waits for the run to finish, saves the report to REPORT through the window's "Save
// report..." dialog and presses "Close". Prints the window's status line at each step. Exit
// status 0 only when the run finished, the report was saved and the window ended.
//   station-driver.exe REPORT [SECONDS] [--settle | --running | --end-session] [--ports COMa,COMb]
// With --ports, only the rows of those ports are checked before "Update selected" is pressed
// (through the list's own messages, with their data in the window's process); each row's
// cells are printed once the run has finished.
// --settle returns once the window is on the screen; --running presses "Update selected" and
// returns once every checked port's session is under way (for pictures); --end-session presses
// "Update selected" and, once the sessions run, tells the window that the user logs off
// (WM_QUERYENDSESSION, WM_ENDSESSION): exit status 0 when the program then ended. --cancel
// presses "Update selected", then "Cancel" once the sessions wait for their devices: exit status
// 0 when the run then finished with every session cancelled. --close presses "Update selected",
// then closes the window: it must ask, go on when told No, and end the sessions and close when
// told Yes.
#include <windows.h>
// After <windows.h>:
#include <commctrl.h>
#include <oleacc.h>

#include <cstdio>
#include <string>

#include "driver_common.h"

namespace {

using driver::BoxMessage;
using driver::Say;
using driver::Search;
using driver::Text;

constexpr char kCaption[] = "Firmware Update Station";
constexpr char kSaveCaption[] = "Save report (appended to an existing report)";
constexpr int kStatus = 1104, kUpdate = 1105, kCancel = 1106, kSave = 1107, kClose = 1108;

// What the system's accessibility layer tells a screen reader of a control: its name, "" when
// it has none.
// IID_IAccessible, spelled out: the import libraries do not all carry it.
const IID kAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

std::string AccessibleName(HWND control) {
  IAccessible* object = nullptr;
  HRESULT made = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                            kAccessible, reinterpret_cast<void**>(&object));
  // A standard control whose program answers WM_GETOBJECT with nothing of its own: the system's
  // standard object, made here from what the control tells through its messages.
  if (FAILED(made) || object == nullptr) {
    made = CreateStdAccessibleObject(control, static_cast<LONG>(OBJID_CLIENT), kAccessible,
                                     reinterpret_cast<void**>(&object));
  }
  if (FAILED(made) || object == nullptr) {
    std::printf("driver: no accessible object (0x%08lx)\n", static_cast<unsigned long>(made));
    return {};
  }
  VARIANT id;
  VariantInit(&id);
  id.vt = VT_I4;
  id.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string text;
  const HRESULT asked = object->get_accName(id, &name);
  if (FAILED(asked)) std::printf("driver: no name (0x%08lx)\n", static_cast<unsigned long>(asked));
  if (SUCCEEDED(asked) && name != nullptr) {
    text = driver::Utf8(name);
    SysFreeString(name);
  }
  object->Release();
  return text;
}

// The first visible edit field among a window's descendants: the file name of a save dialog.
BOOL CALLBACK FindEdit(HWND w, LPARAM lParam) {
  auto* s = reinterpret_cast<Search*>(lParam);
  char cls[32] = {};
  GetClassNameA(w, cls, sizeof cls);
  if (_stricmp(cls, "Edit") == 0 && IsWindowVisible(w)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// The list of ports of another process's window: its messages' data live in that process.
class RemoteList {
 public:
  explicit RemoteList(HWND list) : list_(list) {
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_) {
      memory_ = VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
  }
  ~RemoteList() {
    if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  bool Usable() const { return memory_ != nullptr; }
  int Count() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

  std::string Cell(int row, int column) {
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = kTextChars;
    item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(memory_) + sizeof(LVITEMW));
    if (!WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr)) return {};
    SendMessageW(list_, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(memory_));
    wchar_t text[kTextChars] = {};
    ReadProcessMemory(process_, item.pszText, text, sizeof text - sizeof(wchar_t), nullptr);
    return driver::Utf8(text);
  }

  void Check(int row, bool checked) {
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    if (!WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr)) return;
    SendMessageW(list_, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(memory_));
  }

 private:
  static constexpr int kTextChars = 2048;
  static constexpr SIZE_T kSize = sizeof(LVITEMW) + kTextChars * sizeof(wchar_t);
  HWND list_;
  HANDLE process_ = nullptr;
  void* memory_ = nullptr;
};

constexpr int kPorts = 1103;
constexpr int kColumns = 7;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: station-driver REPORT [SECONDS] [--settle|--running|--end-session]\n");
    return 2;
  }
  const std::string report = argv[1];
  const driver::TimeLeft timeLeft(argc, argv);
  std::string mode;
  std::string wanted;  // ",COM12,COM13,"
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--ports" && i + 1 < argc) {
      wanted = std::string(",") + argv[++i] + ",";
    } else {
      mode = argv[i];
    }
  }

  HWND window = nullptr;
  while (timeLeft() && !((window = FindWindowA("#32770", kCaption)) && IsWindowVisible(window))) {
    Sleep(100);
  }
  if (!window) {
    Say("driver: no window \"" + std::string(kCaption) + "\"");
    return 1;
  }
  HWND status = GetDlgItem(window, kStatus);
  HWND update = GetDlgItem(window, kUpdate);
  Say("driver: status \"" + Text(status) + "\"");
  // The whole run by keyboard: the list of ports takes the first tab stop, the buttons follow
  // it, Enter presses "Update selected".
  std::string order;
  HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
  for (HWND c = first; c != nullptr;) {
    order += (order.empty() ? "" : ", ") + std::to_string(GetDlgCtrlID(c));
    c = GetNextDlgTabItem(window, c, FALSE);
    if (c == first) break;
  }
  const LRESULT defId = SendMessageA(window, DM_GETDEFID, 0, 0);
  Say("driver: tab order " + order + "; default button " + std::to_string(LOWORD(defId)));
  if (GetDlgCtrlID(first) != kPorts || HIWORD(defId) != DC_HASDEFID || LOWORD(defId) != kUpdate) {
    Say("driver: the list is not the first tab stop, or Enter does not press \"Update selected\"");
    return 1;
  }
  // Every control named for screen readers.
  CoInitialize(nullptr);
  std::string names;
  bool unnamed = false;
  for (const int id : {kPorts, kUpdate, kCancel, kSave, kClose, kStatus}) {
    const std::string name = AccessibleName(GetDlgItem(window, id));
    names += (names.empty() ? "" : ", ") + std::to_string(id) + " \"" + name + "\"";
    unnamed |= name.empty();
  }
  Say("driver: accessible names " + names);
  if (unnamed) {
    Say("driver: a control has no accessible name");
    return 1;
  }
  if (mode == "--settle") return 0;
  RemoteList list(GetDlgItem(window, kPorts));
  if (!wanted.empty()) {
    if (!list.Usable()) {
      Say("driver: the list of ports cannot be reached");
      return 1;
    }
    for (int row = 0; row < list.Count(); ++row) {
      const std::string name = list.Cell(row, 0);
      const bool check = wanted.find("," + name + ",") != std::string::npos;
      list.Check(row, check);
      Say("driver: " + name + (check ? " checked" : " not checked") + " (port check: " +
          list.Cell(row, 3) + ")");
    }
  }
  if (!IsWindowEnabled(update)) {
    Say("driver: \"Update selected\" is disabled: no port is checked");
    return 1;
  }
  Say("driver: pressing \"" + Text(update) + "\"");
  PostMessageA(update, BM_CLICK, 0, 0);
  while (timeLeft() && IsWindowEnabled(update)) Sleep(50);
  Say("driver: status \"" + Text(status) + "\"");
  if (mode == "--running") {
    // Under way once the first page went out on some port: the status says nothing of pages,
    // so a few seconds of the run are given (for a picture only).
    Sleep(6000);
    return 0;
  }
  if (mode == "--end-session") {
    Sleep(3000);
    Say("driver: the user logs off");
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                        &answer);
    Say("driver: the window answers " + std::to_string(answer) + " to WM_QUERYENDSESSION");
    SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000,
                        nullptr);
    while (timeLeft() && IsWindow(window)) Sleep(50);
    return IsWindow(window) ? 1 : 0;
  }
  if (mode == "--cancel") {
    Sleep(3000);  // the sessions wait for devices that never ask
    HWND cancel = GetDlgItem(window, kCancel);
    Say("driver: pressing \"" + Text(cancel) + "\"");
    PostMessageA(cancel, BM_CLICK, 0, 0);
    while (timeLeft() && Text(status).rfind("Cancelling", 0) != 0 &&
           Text(status).rfind("Finished:", 0) != 0) {
      Sleep(50);
    }
    Say("driver: status \"" + Text(status) + "\"");
  }
  if (mode == "--close") {
    Sleep(3000);
    for (const bool stop : {false, true}) {
      Say("driver: closing the window");
      PostMessageA(window, WM_CLOSE, 0, 0);
      HWND box = nullptr;
      while (timeLeft() && !(box = driver::OwnedBox(window))) Sleep(50);
      if (!box) {
        Say("driver: closing while sessions run asked nothing");
        return 1;
      }
      Say("driver: box \"" + Text(box) + "\": " + BoxMessage(box));
      Say(std::string("driver: answering ") + (stop ? "Yes" : "No"));
      PostMessageA(box, WM_COMMAND, stop ? IDYES : IDNO, 0);
      while (timeLeft() && IsWindow(box)) Sleep(50);
      if (!stop && (!IsWindow(window) || !IsWindowEnabled(GetDlgItem(window, kCancel)))) {
        Say("driver: the sessions did not go on after No");
        return 1;
      }
    }
    Say("driver: status \"" + Text(status) + "\"");
    while (timeLeft() && IsWindow(window)) Sleep(50);
    if (IsWindow(window)) {
      Say("driver: the window did not close");
      return 1;
    }
    return 0;
  }
  while (timeLeft() && Text(status).rfind("Finished:", 0) != 0) Sleep(100);
  Say("driver: status \"" + Text(status) + "\"");
  if (Text(status).rfind("Finished:", 0) != 0) return 1;
  if (mode == "--cancel") {
    if (Text(status) != "Finished: 1 cancelled.") return 1;
    PostMessageA(GetDlgItem(window, kClose), BM_CLICK, 0, 0);
    while (timeLeft() && IsWindow(window)) Sleep(50);
    return IsWindow(window) ? 1 : 0;
  }
  for (int row = 0; list.Usable() && row < list.Count(); ++row) {
    std::string line = "driver: row";
    for (int c = 0; c < kColumns; ++c) line += " | " + list.Cell(row, c);
    Say(line);
  }

  HWND save = GetDlgItem(window, kSave);
  Say("driver: pressing \"" + Text(save) + "\"");
  PostMessageA(save, BM_CLICK, 0, 0);
  HWND dialog = nullptr;
  while (timeLeft() && !((dialog = FindWindowA("#32770", kSaveCaption)) && IsWindowVisible(dialog))) {
    Sleep(100);
  }
  Search edit;
  while (timeLeft() && dialog && !edit.found) {
    EnumChildWindows(dialog, FindEdit, reinterpret_cast<LPARAM>(&edit));
    if (!edit.found) Sleep(100);
  }
  if (!edit.found) {
    Say("driver: no save dialog with a file name field");
    return 1;
  }
  SendMessageA(edit.found, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(report.c_str()));
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  while (timeLeft() && IsWindow(dialog)) Sleep(50);
  while (timeLeft() && Text(status).rfind("Report saved", 0) != 0) Sleep(50);
  Say("driver: status \"" + Text(status) + "\"");
  if (Text(status).rfind("Report saved", 0) != 0) return 1;

  PostMessageA(GetDlgItem(window, kClose), BM_CLICK, 0, 0);
  while (timeLeft() && IsWindow(window)) Sleep(50);
  if (IsWindow(window)) {
    Say("driver: the window did not close");
    return 1;
  }
  return 0;
}
