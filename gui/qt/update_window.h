// The update dialog's window in Qt Widgets: template 102 built from its table, the window seam
// the dialog talks to, and the host's message loop on Qt (timer 10, posted messages, commands,
// one message per page during the transfer, and a quiet repaint during the dialog's waits).
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/dialog_window.h"
#include "template_widgets.h"
#include "ui/headless_window.h"
#include "ui/held_input.h"
#include "ui/message_queue.h"

class QMessageBox;
class QMenu;
class AboutWindow;

class UpdateWindow : public QDialog, public DialogWindow, public WaitIdleHook {
 public:
  UpdateWindow();
  ~UpdateWindow() override;

  // The dialog whose handlers this window's loop calls; set before Open.
  void Attach(CBrisk_UpdateDlg& dlg);
  // Runs the dialog's opening, adds the About item, places the window and shows it.
  void Open();
  // Open, then the modal run until the dialog ends; then the window's destruction message.
  int Run();

  // ---- DialogWindow ----
  void SetWindowText(const std::string& text) override;
  void SetDlgItemText(int id, const std::string& text) override;
  std::string GetDlgItemText(int id) const override;
  void EnableDlgItem(int id, bool enable) override;
  bool IsDlgItemEnabled(int id) const override;
  void ShowDlgItem(int id, bool show) override;
  bool IsDlgItemVisible(int id) const override;
  void CheckRadioButton(int first, int last, int check) override;
  int GetCheckedRadioButton(int first, int last) const override;
  void SetDlgItemDescription(int id, const std::string& text) override;
  int MessageBox(const std::string& text, const std::optional<std::string>& caption,
                 unsigned style) override;
  void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void PumpMessage() override;
  void InvalidateAndUpdate() override;
  bool HasSystemMenu() const override { return true; }
  void EnableSystemMenuItem(unsigned command, bool enable) override;
  bool IsSystemMenuItemEnabled(unsigned command) const override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  std::uintptr_t SetTimer(unsigned id, unsigned periodMs) override;
  void KillTimer(std::uintptr_t timer) override;
  void EndDialog(int result) override;
  void DoModalAbout(CAboutDlg& about) override;

  // ---- WaitIdleHook: repaint and answer the window manager, nothing else ----
  void OnWaitIdle() override;

  // ---- For tests and tools ----
  QWidget* Control(int id) const;
  // Called once a message box or the About dialog is on the screen (modal loop running); the
  // observer may close it. Tests answer boxes this way, so nothing blocks.
  void OnMessageBoxShown(std::function<void(QMessageBox&)> observer) {
    boxObserver_ = std::move(observer);
  }
  void OnAboutShown(std::function<void(AboutWindow&)> observer) {
    aboutObserver_ = std::move(observer);
  }
  // Builds the context menu as it would show now (the About item and Close, greyed by the
  // system menu's rules).
  QMenu* BuildContextMenu();
  std::size_t queuedMessages() const { return queue_.size(); }
  bool waitCursorShown() const { return waitCursorDepth_ > 0; }
  int waits() const { return idleCalls_; }
  const tpl::DialogBaseUnits& baseUnits() const { return units_; }
  // The dialog font's size against the template's: below 1 on a screen too small for it.
  double fontScale() const { return fit_ ? fit_->scale() : 1.0; }
  std::optional<int> endResult() const { return endResult_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Swallows the user's input while held input is being flushed, and notes each fresh press on
  // "Begin Update" / "Cancel Update" (see BeginPressRule).
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override {}  // Escape and the close box go through the dialog
  void accept() override {}

 private:
  // A command or message for the dialog, delivered by the loop in turn. `fromInput` marks a
  // command the user's input made: it is dropped when a long step ends before its turn.
  void Queue(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool fromInput = false);
  // Reads and throws away the mouse and key input the window system holds for this program
  // (what the user did while a long step ran), and every command queued from earlier input.
  void DiscardHeldInput();
  void ScheduleDrain();
  void Drain();
  // The next queued message, or a due timer tick (the lowest priority, as on Windows).
  bool DispatchOne();
  void Dispatch(const PostedMessage& m);
  void BuildControls();
  // Whether the dialog is idle with its button reading "Begin Update".
  bool ReadsBeginUpdateIdle() const;
  // Sets the dialog font, and with it the dialog units, the window's size and every control's
  // place; the screen fit calls it again with a smaller font on a small screen.
  void LayOut(const QFont& font);

  CBrisk_UpdateDlg* dlg_ = nullptr;
  tpl::DialogBaseUnits units_{};
  QFont boldFont_;
  QFont designedBoldFont_;
  bool opened_ = false;
  qtui::ScreenFit* fit_ = nullptr;
  std::vector<std::pair<QWidget*, const tpl::ControlTemplate*>> laidOut_;
  std::map<int, QWidget*> controls_;
  std::map<unsigned, bool> systemMenu_;
  DialogMessageQueue queue_;
  HeldInputRule heldInput_;
  BeginPressRule beginPress_;
  bool discardingInput_ = false;
  QTimer dialogTimer_;
  QTimer drainTimer_;
  // Set while the dialog waits or the transfer lets the window repaint: no dialog message
  // is handled then.
  int holdDepth_ = 0;
  int dispatchDepth_ = 0;
  int waitCursorDepth_ = 0;
  int idleCalls_ = 0;
  bool inIdle_ = false;
  std::optional<int> endResult_;
  std::function<void(QMessageBox&)> boxObserver_;
  std::function<void(AboutWindow&)> aboutObserver_;
};
