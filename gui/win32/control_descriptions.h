// A control's description on Windows: its tool tip (a tool tip control of the dialog's own) and
// the description screen readers give for it (an annotation through IAccPropServices). Static
// texts take no mouse input of their own, so their tip is a rectangle of the dialog's, kept on
// the control's place.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
// After <windows.h>:
#include <commctrl.h>

namespace win32ui {

class ControlDescriptions {
 public:
  // The id that stands for the dialog itself rather than one of its controls.
  static constexpr int kWholeDialog = -1;

  ControlDescriptions() = default;
  ControlDescriptions(const ControlDescriptions&) = delete;
  ControlDescriptions& operator=(const ControlDescriptions&) = delete;

  // The dialog whose controls are described; set once it exists (WM_INITDIALOG).
  void Attach(HWND dialog) { dialog_ = dialog; }
  // The dialog has gone, and its tool tip control with it (an owned window).
  void Detach() {
    dialog_ = nullptr;
    tips_ = nullptr;
    texts_.clear();
  }
  // Describes control `id` (or kWholeDialog) with `text` (UTF-8); "" takes the description
  // away.
  void Set(int id, const std::string& text);
  // What was set for `id`, "" when nothing.
  std::string Get(int id) const;
  // Puts the static texts' tips on their controls' places again (after the dialog was scaled).
  void Refresh();

  // The texts of the tool tips a dialog has (from its tool tip control): what the user sees.
  static std::vector<std::string> ToolTipTexts(HWND dialog);
  // The description a screen reader is given for `window` (OBJID_CLIENT), "" when none or when
  // the system keeps none.
  static std::string AccessibleDescription(HWND window);

 private:
  bool EnsureTips();
  TTTOOLINFOW Tool(int id) const;

  HWND dialog_ = nullptr;
  HWND tips_ = nullptr;
  std::map<int, std::wstring> texts_;
};

}  // namespace win32ui
