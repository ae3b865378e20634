/*
 * Gives a dialog's controls their descriptions in two places at once: a tool in one tooltip window
 * owned by the dialog, and an annotation on the control's own window for accessibility clients.
 * Set resolves the id to a window, replaces the tool, writes or clears the annotation, and then
 * records the text in texts_, which Get answers from and Refresh walks. Set does nothing until
 * Attach has supplied the dialog, and the tooltip window is made by the first Set that finds its
 * target. The two static functions read back from the windows themselves and use none of this
 * state.
 */
#include "control_descriptions.h"
// After <windows.h>: the GUIDs of the accessibility interfaces are defined in this file.
#include <initguid.h>
#include <oleacc.h>

#include "platform/win32/wide_text.h"

namespace win32ui {
namespace {

// The widest a tip grows before its text wraps, in pixels.
constexpr int kTipWidth = 480;

// Texts and group boxes let the mouse through to the dialog: their tip is the dialog's.
bool TakesNoMouse(HWND control) {
  char cls[32] = {};
  GetClassNameA(control, cls, sizeof cls);
  if (lstrcmpiA(cls, "Static") == 0) return true;
  // A group box shares the class "Button" with push buttons and check boxes, so only the type bits
  // of its style tell it apart.
  return lstrcmpiA(cls, "Button") == 0 &&
         (GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// The system's annotation service, made once per thread; nullptr where the system has none.
IAccPropServices* PropServices() {
  // The lambda runs once per thread, so a failure is kept as well: later calls on that thread
  // return nullptr without trying again.
  static thread_local IAccPropServices* services = [] {
    IAccPropServices* made = nullptr;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)init;  // S_FALSE or a mode set before: COM is usable either way
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&made)))) {
      made = nullptr;
    }
    return made;
  }();
  return services;
}

}  // namespace

bool ControlDescriptions::EnsureTips() {
  if (tips_) return true;
  if (!dialog_) return false;
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, dialog_, nullptr,
                          reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog_, GWLP_HINSTANCE)),
                          nullptr);
  if (!tips_) return false;
  // Setting a maximum width is also what lets a tip have several lines; without it the text stays
  // on one line.
  SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
  return true;
}

// The tooltip control knows a tool by hwnd and uId together, so Set and Refresh both build theirs
// here to reach the same one. A push button with id 5 is keyed by its window handle, a static text
// with id 5 by the number 5 and a rectangle.
TTTOOLINFOW ControlDescriptions::Tool(int id) const {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = dialog_;
  HWND control = id == kWholeDialog ? nullptr : GetDlgItem(dialog_, id);
  if (control && !TakesNoMouse(control)) {
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    return tool;
  }
  // A rectangle of the dialog's: the control's place, or the whole client area.
  tool.uFlags = TTF_SUBCLASS;
  tool.uId = static_cast<UINT_PTR>(id == kWholeDialog ? 0 : id);
  if (control) {
    GetWindowRect(control, &tool.rect);
    // Tool rectangles are in client coordinates of tool.hwnd, while GetWindowRect gives screen
    // ones; the RECT is converted as two points.
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&tool.rect), 2);
  } else {
    GetClientRect(dialog_, &tool.rect);
  }
  return tool;
}

void ControlDescriptions::Set(int id, const std::string& text) {
  if (!dialog_) return;
  HWND target = id == kWholeDialog ? dialog_ : GetDlgItem(dialog_, id);
  if (!target) return;
  const std::wstring wide = Widen(text, CP_UTF8);
  if (EnsureTips()) {
    TTTOOLINFOW tool = Tool(id);
    // The old tool goes first, so setting a text again replaces it instead of adding a second
    // tool; with an empty text the removal is all that happens.
    SendMessageW(tips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (!wide.empty()) {
      tool.lpszText = const_cast<LPWSTR>(wide.c_str());
      SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  // Independent of the tooltip: the annotation is written even if EnsureTips failed, and a missing
  // service skips only this part.
  if (IAccPropServices* services = PropServices()) {
    if (wide.empty()) {
      MSAAPROPID property = PROPID_ACC_DESCRIPTION;
      services->ClearHwndProps(target, OBJID_CLIENT, CHILDID_SELF, &property, 1);
    } else {
      services->SetHwndPropStr(target, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                               wide.c_str());
    }
  }
  if (wide.empty()) {
    texts_.erase(id);
  } else {
    texts_[id] = wide;
  }
}

std::string ControlDescriptions::Get(int id) const {
  const auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : Narrow(it->second, CP_UTF8);
}

void ControlDescriptions::Refresh() {
  if (!tips_) return;
  for (const auto& [id, text] : texts_) {
    TTTOOLINFOW tool = Tool(id);
    // Tools keyed by a window handle follow their window; only rectangles, the whole dialog's
    // included, go stale when the layout changes.
    if (!(tool.uFlags & TTF_IDISHWND)) {
      SendMessageW(tips_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
}

std::vector<std::string> ControlDescriptions::ToolTipTexts(HWND dialog) {
  std::vector<std::string> texts;
  // The tool tip control is a top-level window owned by the dialog.
  struct Search {
    HWND dialog;
    std::vector<HWND> tips;
  } search{dialog, {}};
  EnumThreadWindows(
      GetWindowThreadProcessId(dialog, nullptr),
      [](HWND w, LPARAM l) -> BOOL {
        auto* s = reinterpret_cast<Search*>(l);
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (lstrcmpiW(cls, TOOLTIPS_CLASSW) == 0 && GetWindow(w, GW_OWNER) == s->dialog) {
          s->tips.push_back(w);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  for (HWND tips : search.tips) {
    const int count = static_cast<int>(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t buffer[1024] = {};
      TTTOOLINFOW tool{};
      tool.cbSize = TTTOOLINFOW_V2_SIZE;
      tool.lpszText = buffer;
      // Besides the text, this fills in hwnd and uId, by which TTM_GETTEXTW below finds the same
      // tool.
      if (!SendMessageW(tips, TTM_ENUMTOOLSW, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(&tool))) {
        continue;
      }
      // The text the tool holds now (TTM_ENUMTOOLS copies it as it was added).
      wchar_t current[1024] = {};
      tool.lpszText = current;
      SendMessageW(tips, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
      texts.push_back(Narrow(current[0] ? current : buffer, CP_UTF8));
    }
  }
  return texts;
}

std::string ControlDescriptions::AccessibleDescription(HWND window) {
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&accessible))) ||
      !accessible) {
    return {};
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR description = nullptr;
  std::string text;
  // The call can succeed and still give no string, so the pointer is tested too; a string that is
  // returned belongs to the caller and is freed here.
  if (SUCCEEDED(accessible->get_accDescription(self, &description)) && description) {
    text = Narrow(std::wstring(description, SysStringLen(description)), CP_UTF8);
    SysFreeString(description);
  }
  accessible->Release();
  return text;
}

}  // namespace win32ui
