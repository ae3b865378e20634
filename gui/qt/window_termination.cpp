#include "window_termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <atomic>
#include <cerrno>

#include "about_window.h"
#include "platform/posix/signal_exit.h"
#include "ui/brisk_update_dlg.h"
#include "update_window.h"

namespace {

constexpr std::int64_t kEmergencyAfterMs = 5000;
constexpr int kStepMs = 50;

// What the handler touches: atomics, a pipe and the clean-up's fixed buffers
// (async-signal-safe only).
int g_wakePipe[2] = {-1, -1};
std::atomic<int> g_signal{0};
std::atomic<std::int64_t> g_firstAtMs{0};
SessionState* g_session = nullptr;

void OnTerminate(int signal) {
  const int savedErrno = errno;
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
  const std::int64_t now = MonotonicMs();
  std::int64_t first = 0;
  if (!g_firstAtMs.compare_exchange_strong(first, now) && now - first >= kEmergencyAfterMs) {
    // The loop has not ended the session in time: the way out, as clean as a handler can be.
    exit_cleanup::EndNow(128 + g_signal.load());
  }
  if (g_session != nullptr) g_session->RequestStop();
  if (g_wakePipe[1] >= 0) {
    const char byte = 1;
    (void)!write(g_wakePipe[1], &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

WindowTermination::WindowTermination(CBrisk_UpdateDlg& dlg, UpdateWindow& window,
                                     const std::string& pageImagePath, const std::string& runFolder)
    : dlg_(dlg), window_(window) {
  exit_cleanup::SetPaths(pageImagePath, runFolder);
  g_signal = 0;
  g_firstAtMs = 0;
  g_session = &dlg.Session();
  if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    notifier_ = std::make_unique<QSocketNotifier>(g_wakePipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnWake(); });
  }
  steps_.setInterval(kStepMs);
  QObject::connect(&steps_, &QTimer::timeout, [this] { Step(); });
  HandleSignal(SIGTERM, OnTerminate);
  HandleSignal(SIGHUP, OnTerminate);
}

WindowTermination::~WindowTermination() {
  HandleSignal(SIGTERM, SIG_DFL);
  HandleSignal(SIGHUP, SIG_DFL);
  g_session = nullptr;
  notifier_.reset();
  for (int& fd : g_wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int WindowTermination::Signal() const {
  return g_signal.load();
}

void WindowTermination::OnWake() {
  char buffer[16];
  while (read(g_wakePipe[0], buffer, sizeof buffer) > 0) {
  }
  if (ending_ || Signal() == 0) return;
  ending_ = true;
  // From now on nobody is there to read a box: every box and the About dialog close at once.
  window_.OnMessageBoxShown([](QMessageBox& box) { box.done(QMessageBox::Ok); });
  window_.OnAboutShown([](AboutWindow& about) { about.done(QDialog::Accepted); });
  steps_.start();
  Step();
}

void WindowTermination::Step() {
  // A waiting session is cancelled as "Cancel Update" would (once its wake-up is over, should
  // the signal come during it); a transfer is asked to stop.
  dlg_.Session().EndForSignal();
  // A box or the About dialog that was open already.
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      modal != nullptr && modal != &window_) {
    modal->done(0);
  }
  // Once the session is over (Done enabled again) and the queue is empty, "Done" ends the
  // dialog: the port is given back, and the run's folder goes with the program's objects.
  if (!window_.endResult() && window_.IsDlgItemEnabled(ctl::kDone) &&
      window_.queuedMessages() == 0 && dlg_.Session().IsOver()) {
    window_.PostMessage(wm::kCommand, ctl::kDone, 0);
  }
}
