// A complete DialogWindow that draws nothing: it keeps every control's state, the system menu,
// the message queue and the dialog timer, and runs the host's message loop on a Clock.
// The console front end and the test window build on it; they decide what a message box does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/dialog_window.h"
#include "ui/message_queue.h"

class HeadlessWindow : public DialogWindow {
 public:
  explicit HeadlessWindow(Clock& clock);

  // Where messages go: normally the dialog's WindowProc.
  using Dispatcher = std::function<void(const PostedMessage&)>;
  void SetDispatcher(Dispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }

  // ---- DialogWindow ----
  void SetWindowText(const std::string& text) override { caption_ = text; }
  void SetDlgItemText(int id, const std::string& text) override;
  std::string GetDlgItemText(int id) const override;
  void EnableDlgItem(int id, bool enable) override;
  bool IsDlgItemEnabled(int id) const override;
  void ShowDlgItem(int id, bool show) override;
  bool IsDlgItemVisible(int id) const override;
  void CheckRadioButton(int first, int last, int check) override;
  int GetCheckedRadioButton(int first, int last) const override;
  void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void PumpMessage() override { DispatchOne(); }
  void InvalidateAndUpdate() override { ++repaints_; }
  bool HasSystemMenu() const override { return hasSystemMenu_; }
  void EnableSystemMenuItem(unsigned command, bool enable) override;
  bool IsSystemMenuItemEnabled(unsigned command) const override;
  void BeginWaitCursor() override { ++waitCursorDepth_; }
  void EndWaitCursor() override {
    if (waitCursorDepth_ > 0) --waitCursorDepth_;
  }
  std::uintptr_t SetTimer(unsigned id, unsigned periodMs) override;
  void KillTimer(std::uintptr_t timer) override;
  void EndDialog(int result) override { endResult_ = result; }
  // Draws nothing: counts the opening and returns at once, as if OK were pressed.
  void DoModalAbout(CAboutDlg& about) override;

  // ---- The host's side ----
  // Dispatches the oldest queued message, or the timer tick when one is due. False when
  // there was nothing to dispatch.
  bool DispatchOne();
  // Runs the message loop until the dialog has ended, `done` returns true, or timeoutMs has
  // passed on the clock. Idles with Clock::Sleep between timer ticks. True unless timed out.
  bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);

  const std::string& caption() const { return caption_; }
  std::optional<int> endResult() const { return endResult_; }
  int repaints() const { return repaints_; }
  int waitCursorDepth() const { return waitCursorDepth_; }
  int aboutOpenings() const { return aboutOpenings_; }
  // The firmware text the last About dialog was given.
  const std::string& aboutFirmware() const { return aboutFirmware_; }
  bool timerRunning() const { return queue_.timerId() != 0; }
  std::size_t queuedMessages() const { return queue_.size(); }
  void SetHasSystemMenu(bool has) { hasSystemMenu_ = has; }

 protected:
  struct Control {
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
  };
  const Control* Find(int id) const;
  Control& At(int id) { return controls_[id]; }

  Clock& clock_;

 private:
  Dispatcher dispatcher_;
  std::string caption_;
  std::map<int, Control> controls_;
  std::map<unsigned, bool> systemMenu_;
  bool hasSystemMenu_ = true;
  DialogMessageQueue queue_;
  std::uint32_t timerPeriod_ = 0;
  std::uint32_t timerLastTick_ = 0;
  std::optional<int> endResult_;
  int repaints_ = 0;
  int waitCursorDepth_ = 0;
  int aboutOpenings_ = 0;
  std::string aboutFirmware_;
};
