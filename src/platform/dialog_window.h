// The window seam: what the update dialog asks of its window. Realised by the console front
// end, by a recording window in the tests, and by a Qt window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CAboutDlg;

// Message box styles and results, with the Win32 values.
namespace mb {
inline constexpr unsigned kOk = 0x00;
inline constexpr unsigned kIconExclamation = 0x30;
inline constexpr unsigned kIconInformation = 0x40;
inline constexpr int kIdOk = 1;
}  // namespace mb

class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  virtual void SetWindowText(const std::string& text) = 0;
  virtual void SetDlgItemText(int id, const std::string& text) = 0;
  virtual std::string GetDlgItemText(int id) const = 0;
  virtual void EnableDlgItem(int id, bool enable) = 0;
  virtual bool IsDlgItemEnabled(int id) const = 0;
  virtual void ShowDlgItem(int id, bool show) = 0;
  virtual bool IsDlgItemVisible(int id) const = 0;

  // Checks `check` and clears the other buttons first..last; check = -1 clears them all.
  virtual void CheckRadioButton(int first, int last, int check) = 0;
  // The first checked button of first..last, or 0 when none is checked.
  virtual int GetCheckedRadioButton(int first, int last) const = 0;
  // A control's description for the user (a tool tip and the accessible description); "" takes
  // it away. Windows that cannot show one ignore it.
  virtual void SetDlgItemDescription(int id, const std::string& text) {
    (void)id;
    (void)text;
  }

  // A modal message box owned by the dialog. Without a caption the application name shows.
  virtual int MessageBox(const std::string& text, const std::optional<std::string>& caption,
                         unsigned style) = 0;

  // Queues a message for the dialog itself; the host's loop delivers it later.
  virtual void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
  // Lets the host dispatch one queued message (a due timer tick counts as queued).
  virtual void PumpMessage() = 0;
  // Invalidates the whole dialog without erasing the background and repaints it at once.
  virtual void InvalidateAndUpdate() = 0;

  // The system menu: false when the window has none.
  virtual bool HasSystemMenu() const = 0;
  virtual void EnableSystemMenuItem(unsigned command, bool enable) = 0;
  virtual bool IsSystemMenuItemEnabled(unsigned command) const = 0;

  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // Window timer; returns 0 when it could not be started.
  virtual std::uintptr_t SetTimer(unsigned id, unsigned periodMs) = 0;
  virtual void KillTimer(std::uintptr_t timer) = 0;

  // Ends the modal run of the dialog with the given result.
  virtual void EndDialog(int result) = 0;

  // Shows the About dialog (template 100) modally, owned by this window, and returns when the
  // user closes it. `about` decides what its links do.
  virtual void DoModalAbout(CAboutDlg& about) = 0;
};
