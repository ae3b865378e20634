// The station window: one row per port with a check box, the port check's verdict, a progress
// bar, the phase and the result; "Update selected" updates the checked ports all at once, each
// in a console process of its own, through the same station engine as the console's --station.
// The engine runs on a thread of its own and hands copies of its rows to the window.
//
// Cancel follows the station's rules: the first press cancels the sessions still waiting for
// their device and starts none, transfers go on; a second press within 3 s stops them. Closing
// the window while sessions run asks first; the window ends every session before it goes, so
// no child outlives it.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station.h"
#include "station_panel.h"
#include "station_ports.h"

class QCheckBox;
class QFontMetrics;
class QLabel;
class QProgressBar;
class QPushButton;

struct StationWindowSetup {
  std::vector<StationWindowPort> ports;
  // The console and its options for every session (--json, --firmware-folder ...).
  StationSettings settings;
  StationFirmware firmware;
  // Checks a port again before each run (ports come and go while the window is open); none:
  // the verdicts found at the start stand.
  std::function<PortVerdict(const StationPort&)> checkPort;
};

// `text` cut short with "…" so that, wrapped at words to `width` pixels, it takes at most
// `lines` lines of `metrics`' font; the text itself when it fits.
QString ElideToLines(const QFontMetrics& metrics, const QString& text, int width, int lines);

class StationWindow : public QDialog {
 public:
  // `system` starts the sessions' processes; it must outlive the window.
  StationWindow(StationSystem& system, StationWindowSetup setup, QWidget* parent = nullptr);
  ~StationWindow() override;

  // The buttons' commands, for the buttons and for tests.
  void UpdateSelected();
  void Cancel();
  // Appends the ended rows of the last run to `path` (CSV, or JSON lines for ".jsonl"), as
  // --report writes them; false with `error` set when the file cannot be used.
  bool SaveReport(const std::string& path, std::string& error);

  // A terminating signal (SIGTERM, SIGHUP): every session is cancelled or stopped as the
  // console's own rules say, and the window closes once all have ended.
  void EndForSignal(int signal);
  // The signal that ended the window, or 0.
  int EndedBySignal() const { return endedBySignal_; }

  bool Running() const { return worker_.joinable(); }
  // The rows of the last run, as the engine last reported them (empty before the first run).
  std::vector<StationRow> LastRows() const { return rows_; }
  // What the status line below the rows says.
  QString StatusText() const;
  // Asked before closing while sessions run; replaced by tests. True: end them and close.
  std::function<bool()> confirmClose;
  // Asks for the report's file name; replaced by tests. "" when the user cancelled.
  std::function<QString()> askReportPath;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  class View;
  struct RowWidgets {
    QCheckBox* check = nullptr;
    QLabel* adapter = nullptr;
    QLabel* verdict = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* phase = nullptr;
    QLabel* result = nullptr;
  };

  void BuildRows(QWidget* area);
  void ShowRows(const std::vector<StationRow>& rows);
  void ShowNote(const QString& text);
  void OnRunEnded();
  void EndSessions(int signal);
  // The size that shows every row, within the screen's free area (less the window's frame):
  // placed anew (`place`), or grown to it from the present size when the rows have grown.
  void FitToScreen(bool place);
  // The frame the window manager puts around the window: as it is once known, else a guess.
  QMargins FrameMargins() const;
  // Shows a row's result, cut to a few lines, whole in its tool tip and for screen readers.
  void ShowResult(std::size_t i, const QString& text);
  void UpdateButtons();
  void ShowVerdict(std::size_t i);

  StationWindowSetup setup_;
  std::unique_ptr<StationWindowSystem> engine_;
  std::unique_ptr<View> view_;
  std::thread worker_;

  std::vector<RowWidgets> widgets_;
  std::vector<std::size_t> runRows_;  // the window's row of each of the run's rows
  std::vector<StationRow> rows_;
  QLabel* firmwareLine_ = nullptr;
  std::string firmwareSent_;  // what the header names: version, file (and SHA-256)
  QLabel* status_ = nullptr;
  QPushButton* update_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* close_ = nullptr;
  QElapsedTimer lastCancel_;
  QPointer<QMessageBox> confirmBox_;  // the question about closing, while it is open
  bool closeWhenEnded_ = false;
  bool placedOnShow_ = false;  // placed again once shown, with the frame known
  int endedBySignal_ = 0;
};
