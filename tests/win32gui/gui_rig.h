// The native update dialog in a test: the real Win32 window over the device model in virtual
// time, and a script of steps that run one by one inside the dialog's own modal loop (a thread
// timer drives them, so every message a step posts is handled before the next step runs).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/win32/windows_api.h"
#include "support/dialog_rig.h"
#include "update_dialog.h"

namespace gui_test {

inline constexpr int kPort = 3;

class RecordingShell : public Shell {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

// Runs `steps` in order, one per tick of a thread timer, while a modal loop of this thread
// runs; a step returns false to be run again on the next tick (waiting for a condition).
class Script {
 public:
  using Step = std::function<bool()>;
  explicit Script(std::vector<Step> steps);
  ~Script();
  bool finished() const { return next_ >= steps_.size(); }
  // Ticks a step may wait before the script gives up (and ends every dialog it can).
  static constexpr int kPatienceTicks = 1500;  // 30 s at 20 ms

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int waited_ = 0;
  UINT_PTR timer_ = 0;
  bool running_ = false;
};

// The native window with a point where a test acts during a session: called as the dialog
// sets a control's text, before the window shows it (the end of the wake-up, the final pause).
class TestWindow : public win32ui::UpdateDialogWindow {
 public:
  using UpdateDialogWindow::UpdateDialogWindow;
  std::function<void(int id, const std::string& text)> beforeText;
  void SetDlgItemText(int id, const std::string& text) override {
    if (beforeText) beforeText(id, text);
    UpdateDialogWindow::SetDlgItemText(id, text);
  }
};

// The update dialog's window with everything behind it: COM3 on the simulated line (or the comm
// calls given), a firmware description and image of four pages in the program folder.
struct GuiRig {
  explicit GuiRig(FaultPlan plan = {}, CommApi* comm = nullptr);
  // The modal run; returns the dialog's result.
  INT_PTR Run() { return window.Run(); }
  HWND hwnd() const { return window.hwnd(); }
  HWND Item(int id) const { return GetDlgItem(window.hwnd(), id); }

  DialogRig base;
  RecordingShell shell;
  TestWindow window;
  std::unique_ptr<CBrisk_UpdateDlg> dlg;
};

// Helpers for steps.
std::string WindowText(HWND hwnd);
// A window of the dialog class (#32770) of this thread other than `except`, enabled and shown:
// a message box or the About dialog.
HWND FindModalWindow(HWND except);
// The longest static text of a window (a message box's message).
std::string LongestStaticText(HWND window);
// A key pressed and released over the focused control, as the keyboard would deliver it.
void PressKey(UINT key);

}  // namespace gui_test
