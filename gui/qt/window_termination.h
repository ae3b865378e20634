// SIGTERM and SIGHUP (a log-out, a shut-down, kill) end the window the way they end the
// console: a session that waits is cancelled, a running transfer is stopped, the port is given
// back, the run's files are removed, and the program exits with 128 + the signal's number.
// The signal handler only notes the signal, asks a running transfer to stop and wakes the
// loop; the loop then ends the session through the dialog's own commands (the cancel request,
// "Done"), closing whatever box or About dialog is open on the way.
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <string>

class CBrisk_UpdateDlg;
class UpdateWindow;

class WindowTermination {
 public:
  // `pageImagePath` and `runFolder` are removed at once should the program stall and a second
  // signal come more than five seconds after the first.
  WindowTermination(CBrisk_UpdateDlg& dlg, UpdateWindow& window, const std::string& pageImagePath,
                    const std::string& runFolder);
  ~WindowTermination();
  WindowTermination(const WindowTermination&) = delete;
  WindowTermination& operator=(const WindowTermination&) = delete;

  // The signal that asked the program to end, or 0.
  int Signal() const;
  // The exit status for a run that a signal ended: 128 + its number; 0 when none came.
  int ExitStatus() const { return Signal() != 0 ? 128 + Signal() : 0; }

 private:
  void OnWake();
  void Step();

  CBrisk_UpdateDlg& dlg_;
  UpdateWindow& window_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer steps_;
  bool ending_ = false;
};
