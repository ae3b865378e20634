// The update dialog's window on Windows: template 102 built in memory from its table and run
// by the system's dialog manager (DialogBoxIndirectParamA). The dialog procedure hands the
// dialog's messages to its message map in the core and draws what the dialog decides: the
// system menu's About item, the large icon, the place on the screen, the bold font and the
// colours, the logo, the minimised icon.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "control_descriptions.h"
#include "platform/clock.h"
#include "platform/dialog_window.h"
#include "platform/win32/windows_api.h"
#include "ui/brisk_update_dlg.h"
#include "ui/held_input.h"

namespace win32ui {

class UpdateDialogWindow : public DialogWindow, public WaitIdleHook {
 public:
  // `instance` holds the program's resources (icon 128, bitmap 139); `appName` captions the
  // boxes that have no caption of their own.
  UpdateDialogWindow(HINSTANCE instance, std::string appName);
  ~UpdateDialogWindow() override;
  UpdateDialogWindow(const UpdateDialogWindow&) = delete;
  UpdateDialogWindow& operator=(const UpdateDialogWindow&) = delete;

  // The dialog whose message map this window's procedure calls; set before Run.
  void Attach(CBrisk_UpdateDlg& dlg) { dlg_ = &dlg; }
  // The modal run: returns when the dialog ends, with its result (-1: it could not be made).
  INT_PTR Run();

  HWND hwnd() const { return hwnd_; }
  HICON icon() const { return icon_; }
  HFONT boldFont() const { return boldFont_; }
  // The controls' tool tips and the descriptions screen readers give.
  const ControlDescriptions& descriptions() const { return descriptions_; }

  // ---- DialogWindow ----
  void SetWindowText(const std::string& text) override;
  void SetDlgItemText(int id, const std::string& text) override;
  void SetDlgItemDescription(int id, const std::string& text) override;
  std::string GetDlgItemText(int id) const override;
  void EnableDlgItem(int id, bool enable) override;
  bool IsDlgItemEnabled(int id) const override;
  void ShowDlgItem(int id, bool show) override;
  bool IsDlgItemVisible(int id) const override;
  void CheckRadioButton(int first, int last, int check) override;
  int GetCheckedRadioButton(int first, int last) const override;
  int MessageBox(const std::string& text, const std::optional<std::string>& caption,
                 unsigned style) override;
  void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void PumpMessage() override;
  void InvalidateAndUpdate() override;
  bool HasSystemMenu() const override;
  void EnableSystemMenuItem(unsigned command, bool enable) override;
  bool IsSystemMenuItemEnabled(unsigned command) const override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  std::uintptr_t SetTimer(unsigned id, unsigned periodMs) override;
  void KillTimer(std::uintptr_t timer) override;
  void EndDialog(int result) override;
  void DoModalAbout(CAboutDlg& about) override;

  // ---- WaitIdleHook: paint, and answer what other threads send; nothing else ----
  void OnWaitIdle() override;

  // True for a message whose default handling starts a modal loop of the system (moving or
  // sizing by the caption, the system menu, the menu keys): the dispatch between pages drops
  // it rather than stall the transfer inside that loop.
  static bool StartsModalLoop(const MSG& msg);

  // Removes the mouse and key input queued for this thread (what the user did while a long
  // step ran); it is never replayed.
  static void DiscardQueuedInput();
  // A log-off or shut-down (WM_ENDSESSION) ends the program at once, since the system ends it
  // soon after the message returns: a waiting session is cancelled, a transfer stopped where it
  // is, the port given back and the page image removed; then `cleanUp` (the program's own
  // files and trace) runs and the process exits with kSessionEndStatus.
  void OnSessionEnd(std::function<void()> cleanUp) { sessionCleanUp_ = std::move(cleanUp); }
  // 128 + 1, as for a hang-up on Linux and as the console reports a log-off.
  static constexpr int kSessionEndStatus = 129;

 private:
  [[noreturn]] void EndForSession();
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK MessageFilter(int code, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Hands a message to the dialog's message map; after a long step or a box of its handler,
  // the input queued meanwhile is discarded and the focus goes back where it was.
  void Deliver(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  // Whether the dialog is idle with its button reading "Begin Update".
  bool ReadsBeginUpdateIdle() const;
  void AddAboutItem();
  void PlaceOnScreen();
  void CreateBoldFont();
  void OnDpiChanged(const RECT& suggested);
  void ShowLogoOrMakeRoom();
  INT_PTR OnCtlColorStatic(HDC dc, HWND control);
  bool OnPaintMinimised();

  HINSTANCE instance_;
  std::string appName_;
  CBrisk_UpdateDlg* dlg_ = nullptr;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  HFONT boldFont_ = nullptr;
  int fontPoints_ = 8;  // the dialog font's size this run: smaller on a small screen
  HBITMAP logo_ = nullptr;
  HHOOK filter_ = nullptr;
  int waitCursorDepth_ = 0;
  bool inIdle_ = false;
  int handlerDepth_ = 0;
  HeldInputRule heldInput_;
  BeginPressRule beginPress_;
  std::function<void()> sessionCleanUp_;
  ControlDescriptions descriptions_;
};

}  // namespace win32ui
