/*
 * Shows one row per port and updates the checked ports side by side with the user's control over
 * the run. UpdateSelected checks the ports again and starts a worker thread that runs the station;
 * the thread reports through View, which queues each note and each set of rows to the window's
 * thread, where the widgets and rows_ are changed. When the run is over, OnRunEnded is queued
 * behind those reports, joins the thread and frees the buttons. Closing during a run is put off:
 * closeWhenEnded_ is set, the sessions are asked to end, and OnRunEnded closes the window.
 */
#include "station_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <csignal>
#include <iterator>
#include <nlohmann/json.hpp>

#include "station_panel.h"
#include "template_widgets.h"

namespace {

constexpr int kRefreshMs = 100;         // how soon a Cancel press reaches the sessions
constexpr int kResultLines = 3;  // a row's result shows at most this many lines

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QString PhaseText(const StationRow& row) {
  return Q(StationPhaseText(row));
}

QString ResultText(const StationRow& row) {
  return Q(StationResultText(row));
}

}  // namespace

// Called on the engine's thread: hands copies of the rows to the window's thread.
class StationWindow::View : public WindowStationView {
 public:
  explicit View(StationWindow& window) : window_(window) {}

 private:
  // The queued call runs after this one has returned, so it carries its own copy of the text and
  // the window's address. The window is also the call's context: Qt drops calls still waiting when
  // it is destroyed.
  void PostNote(const std::string& text) override {
    StationWindow* window = &window_;
    QMetaObject::invokeMethod(
        window, [window, note = Q(text)] { window->ShowNote(note); }, Qt::QueuedConnection);
  }
  void PostRows(const std::vector<StationRow>& rows) override {
    StationWindow* window = &window_;
    QMetaObject::invokeMethod(
        window, [window, rows] { window->ShowRows(rows); }, Qt::QueuedConnection);
  }

  StationWindow& window_;
};

// Cuts a text with an ellipsis until it fits the given number of wrapped lines. elidedText
// measures one unwrapped line, so the search starts at the summed width of the lines and shrinks
// by an eighth of a line: for width 200 and 3 lines it tries 600, 575, 550 and so on down to 125.
// If none fits, the text is cut to a single line's width.
QString ElideToLines(const QFontMetrics& metrics, const QString& text, int width, int lines) {
  const auto fits = [&](const QString& candidate) {
    const QRect box = metrics.boundingRect(QRect(0, 0, width, 1 << 20),
                                           Qt::TextWordWrap | Qt::AlignLeft, candidate);
    // The descent is slack for the last line: with a line spacing of 16 and a descent of 4, three
    // lines may take 52 pixels, which a fourth line would exceed.
    return box.height() <= metrics.lineSpacing() * lines + metrics.descent();
  };
  // A width of zero or less gives nothing to measure against, so the text is returned whole.
  if (width <= 0 || fits(text)) return text;
  // Less than the lines' whole width: words wrap before the end of a line.
  for (int budget = width * lines; budget > width / 2; budget -= std::max(1, width / 8)) {
    const QString cut = metrics.elidedText(text, Qt::ElideRight, budget);
    if (fits(cut)) return cut;
  }
  return metrics.elidedText(text, Qt::ElideRight, width);
}

// Builds the widgets in dependency order: engine and view first, then the rows, the buttons and
// the tab order, which needs both. UpdateButtons and FitToScreen come last because they read all
// of these. The station system is held by reference and must outlive the window.
StationWindow::StationWindow(StationSystem& system, StationWindowSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
  setup_.settings.refreshMs = kRefreshMs;
  // Cancel is the window's Ctrl-C: its rows and its report say so in the window's words.
  setup_.settings.interruptWords = StationWindowInterruptWords();
  engine_ = std::make_unique<StationWindowSystem>(system, setup_.settings.killAfterMs);
  view_ = std::make_unique<View>(*this);

  setWindowTitle(QStringLiteral("Firmware Update Station"));
  setObjectName(QStringLiteral("station"));
  auto* outer = new QVBoxLayout(this);

  QString firmware = QStringLiteral("Firmware: ");
  if (setup_.firmware.version.empty() && setup_.firmware.file.empty()) {
    firmware += QStringLiteral("no firmware description found; each port's session will say why");
  } else {
    firmware += Q(setup_.firmware.version) + QStringLiteral(" (") + Q(setup_.firmware.file) +
                QStringLiteral(")");
  }
  // Version and file joined by a newline: the form in which ShowRows compares what the sessions
  // send with what is on display.
  firmwareSent_ = setup_.firmware.version + '\n' + setup_.firmware.file;
  firmwareLine_ = new QLabel(firmware, this);
  firmwareLine_->setObjectName(QStringLiteral("firmware"));
  firmwareLine_->setWordWrap(true);
  outer->addWidget(firmwareLine_);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("rows"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // the ports inside take the focus, not the area
  auto* area = new QWidget(scroll);
  BuildRows(area);
  scroll->setWidget(area);
  outer->addWidget(scroll, 1);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  outer->addWidget(status_);

  auto* buttons = new QHBoxLayout;
  update_ = new QPushButton(QStringLiteral("&Update selected"), this);
  cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
  save_ = new QPushButton(QStringLiteral("&Save report…"), this);
  close_ = new QPushButton(QStringLiteral("C&lose"), this);
  update_->setObjectName(QStringLiteral("update"));
  cancel_->setObjectName(QStringLiteral("cancel"));
  save_->setObjectName(QStringLiteral("save"));
  close_->setObjectName(QStringLiteral("close"));
  update_->setDefault(true);
  for (QPushButton* b : {update_, cancel_, save_, close_}) buttons->addWidget(b);
  // Index 3 lies between Save and Close, so the stretch pushes Close to the far edge.
  buttons->insertStretch(3);
  outer->addLayout(buttons);
  connect(update_, &QPushButton::clicked, this, [this] { UpdateSelected(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
  connect(close_, &QPushButton::clicked, this, [this] { close(); });
  connect(save_, &QPushButton::clicked, this, [this] {
    // An empty path means that the user cancelled the file dialog; no report is written and no
    // message appears.
    const QString path = askReportPath ? askReportPath() : QString();
    if (path.isEmpty()) return;
    std::string error;
    if (!SaveReport(path.toStdString(), error)) {
      QMessageBox::warning(this, windowTitle(), Q(error));
    }
  });

  // The tab order: the ports from top to bottom, then the buttons left to right.
  QWidget* previous = nullptr;
  for (const RowWidgets& row : widgets_) {
    if (previous != nullptr) setTabOrder(previous, row.check);
    previous = row.check;
  }
  for (QPushButton* b : {update_, cancel_, save_, close_}) {
    if (previous != nullptr) setTabOrder(previous, b);
    previous = b;
  }

  // Answers true only when Stop was clicked. Escape, Keep running or a box ended from outside all
  // count as no. The box's address is kept in confirmBox_ so that EndForSignal can end it while
  // exec is still waiting.
  confirmClose = [this] {
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QString::fromLatin1(station_window_text::kConfirmClose),
                    QMessageBox::NoButton, this);
    box.setInformativeText(QString::fromLatin1(station_window_text::kConfirmCloseDetail));
    QPushButton* stop = box.addButton(QStringLiteral("&Stop and close"), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(QStringLiteral("&Keep running"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    confirmBox_ = &box;
    box.exec();
    return box.clickedButton() == stop;
  };
  askReportPath = [this] {
    return QFileDialog::getSaveFileName(
        this, QString::fromLatin1(station_window_text::kSaveCaption),
        QStringLiteral("station-report.csv"),
        QStringLiteral("CSV report (*.csv);;JSON lines (*.jsonl)"), nullptr,
        QFileDialog::DontConfirmOverwrite);
  };

  if (widgets_.empty()) {
    ShowNote(QString::fromLatin1(station_window_text::kNoPorts));
  } else {
    ShowNote(QString::fromLatin1(station_window_text::kSelectPorts));
  }
  UpdateButtons();
  FitToScreen(true);
}

// Placed once, at the first show: when the window is hidden and shown again, it keeps the size and
// place it had.
void StationWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!placedOnShow_) {
    // The frame may be known now: the free area is used to the last row it can hold.
    placedOnShow_ = true;
    FitToScreen(true);
  }
}

// The thread uses engine_, view_ and setup_, so it must be finished before they go; destroying a
// std::thread that was not joined would also end the program. The kill keeps the join from waiting
// for sessions that are slow to end.
StationWindow::~StationWindow() {
  if (worker_.joinable()) {
    // No session outlives the window: they are told to end and killed at once.
    engine_->AskToEnd(SIGTERM);
    engine_->KillNow();
    worker_.join();
  }
}

// Makes a heading row and two grid rows for each port: port 0 takes rows 1 and 2, port 1 rows 3
// and 4. The check box with the adapter below it, and the bar with the phase below it, use one row
// each; verdict and result span both. widgets_ gets one entry per port in the order of
// setup_.ports, so one index serves both.
void StationWindow::BuildRows(QWidget* area) {
  auto* grid = new QGridLayout(area);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(fontMetrics().averageCharWidth() * 2);
  namespace text = station_window_text;
  const char* const headers[] = {text::kPortHeading, text::kCheckHeading, text::kProgressHeading,
                                 text::kResultHeading};
  for (int c = 0; c < static_cast<int>(std::size(headers)); ++c) {
    auto* header = new QLabel(QString::fromLatin1(headers[c]), area);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    grid->addWidget(header, 0, c);
  }
  const int textWidth = fontMetrics().averageCharWidth() * 38;
  for (std::size_t i = 0; i < setup_.ports.size(); ++i) {
    const StationWindowPort& port = setup_.ports[i];
    const QString name = Q(port.port.Name());
    const int top = 1 + static_cast<int>(i) * 2;
    RowWidgets row;
    QString label = name;
    if (!port.port.device.empty() && port.port.device != port.port.Name()) {
      label += QStringLiteral("  ") + Q(port.port.device);
    }
    row.check = new QCheckBox(label, area);
    row.check->setObjectName(QStringLiteral("port%1").arg(i));
    // Set before the signal is connected: toggled calls UpdateButtons, and the buttons it changes
    // are not made until BuildRows has returned.
    row.check->setChecked(port.ready);
    row.check->setAccessibleName(label + (port.adapter.empty() ? QString()
                                                               : QStringLiteral(", ") + Q(port.adapter)));
    row.check->setAccessibleDescription(QStringLiteral("Port check: ") + Q(port.verdict));
    connect(row.check, &QCheckBox::toggled, this, [this] { UpdateButtons(); });
    // The boxes are locked while a run goes on; the port's name stays as readable as the rest
    // of its row.
    QPalette locked = row.check->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
      locked.setColor(QPalette::Disabled, role, locked.color(QPalette::Active, role));
    }
    row.check->setPalette(locked);
    row.adapter = new QLabel(port.adapter.empty() ? QString::fromLatin1(station_window_text::kAdapterNotKnown)
                                                  : Q(port.adapter),
                             area);
    row.adapter->setIndent(fontMetrics().averageCharWidth() * 3);
    row.adapter->setAccessibleName(name + QStringLiteral(" adapter: ") + row.adapter->text());
    row.verdict = new QLabel(area);
    row.verdict->setObjectName(QStringLiteral("verdict%1").arg(i));
    // Wrapped texts get fixed widths, so that the rows' size is known before they show.
    row.verdict->setWordWrap(true);
    row.verdict->setFixedWidth(textWidth * 3 / 4);
    row.bar = new QProgressBar(area);
    row.bar->setObjectName(QStringLiteral("progress%1").arg(i));
    // A range of 0 to 1 with value 0 draws an empty bar; Qt shows a range of 0 to 0 as a moving
    // busy bar.
    row.bar->setRange(0, 1);
    row.bar->setValue(0);
    row.bar->setFormat(QString());
    row.bar->setMinimumWidth(fontMetrics().averageCharWidth() * 24);
    row.bar->setAccessibleName(name + QStringLiteral(" progress"));
    row.phase = new QLabel(QString::fromLatin1(station_window_text::kIdle), area);
    row.phase->setObjectName(QStringLiteral("phase%1").arg(i));
    row.phase->setAccessibleName(name + QStringLiteral(" phase: Idle"));
    row.result = new QLabel(area);
    row.result->setObjectName(QStringLiteral("result%1").arg(i));
    row.result->setWordWrap(true);
    row.result->setFixedWidth(textWidth);
    row.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row.result->setAccessibleName(name + QStringLiteral(" result: none yet"));
    // ShowVerdict reads widgets_[i], so the row has to be stored before the call. The stored copy
    // holds the same widget pointers as the local one.
    widgets_.push_back(row);
    ShowVerdict(i);
    grid->addWidget(row.check, top, 0);
    grid->addWidget(row.adapter, top + 1, 0, Qt::AlignTop);
    grid->addWidget(row.verdict, top, 1, 2, 1, Qt::AlignTop);
    grid->addWidget(row.bar, top, 2);
    grid->addWidget(row.phase, top + 1, 2, Qt::AlignTop);
    grid->addWidget(row.result, top, 3, 2, 1, Qt::AlignTop);
  }
  // The empty row after the last port takes the spare height, which keeps the ports together at
  // the top. With 3 ports that is row 7.
  grid->setRowStretch(1 + static_cast<int>(setup_.ports.size()) * 2, 1);
  grid->setColumnStretch(3, 1);
}

void StationWindow::ShowVerdict(std::size_t i) {
  const StationWindowPort& port = setup_.ports[i];
  RowWidgets& row = widgets_[i];
  const QString name = Q(port.port.Name());
  row.verdict->setText(Q(port.verdict));
  row.verdict->setAccessibleName(name + QStringLiteral(" port check: ") + Q(port.verdict));
  row.check->setAccessibleDescription(QStringLiteral("Port check: ") + Q(port.verdict));
  QPalette palette = row.verdict->palette();
  // The normal colour comes from the window's palette, not the label's, so a port that was red
  // turns back when a later check finds it ready.
  palette.setColor(QPalette::WindowText,
                   port.ready ? this->palette().color(QPalette::WindowText) : QColor(0xA0, 0x10, 0x10));
  row.verdict->setPalette(palette);
}

// Starts a run with the checked ports that are still ready. runRows_ and ports grow together, so
// entry k of a run belongs to window row runRows_[k]: with ports 0 and 2 started, runRows_ is {0,
// 2}, and the run's second row is shown in widgets_[2].
void StationWindow::UpdateSelected() {
  if (Running() || closeWhenEnded_) return;
  std::vector<StationPort> ports;
  runRows_.clear();
  std::vector<std::string> leftOut;
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    if (!widgets_[i].check->isChecked()) continue;
    if (setup_.checkPort) {
      // What was ready at the start may be gone or held now: checked again, and a port that
      // is not ready is left out with its reason.
      const PortVerdict verdict = setup_.checkPort(setup_.ports[i].port);
      setup_.ports[i].ready = verdict.ready;
      setup_.ports[i].verdict = verdict.text;
      ShowVerdict(i);
      if (!verdict.ready) {
        widgets_[i].check->setChecked(false);
        ShowResult(i, QStringLiteral("Not started: ") + Q(verdict.text));
        leftOut.push_back(setup_.ports[i].port.Name());
        continue;
      }
    }
    // From here on the port takes part, so what its row still shows of a former run is cleared.
    runRows_.push_back(i);
    ports.push_back(setup_.ports[i].port);
    RowWidgets& row = widgets_[i];
    row.bar->setRange(0, 1);
    row.bar->setValue(0);
    row.bar->setFormat(QString());
    row.result->clear();
    row.result->setToolTip(QString());
    row.result->setAccessibleDescription(QString());
    row.result->setAccessibleName(Q(setup_.ports[i].port.Name()) +
                                  QStringLiteral(" result: none yet"));
  }
  // A verdict found now may take more lines than the one before.
  FitToScreen(false);
  if (ports.empty()) {
    ShowNote(Q(StationNothingLeftText(leftOut)));
    return;
  }
  // Dropped only now that a run really starts: when no port was left, the return above keeps the
  // last run's rows, and its report can still be saved.
  rows_.clear();
  // A Cancel pressed late in the former run must not make the first press in this one count as the
  // second.
  lastCancel_.invalidate();
  engine_->BeginRun();
  ShowNote(Q(StationUpdatingText(ports.size(), leftOut)));
  // The ports are copied into the thread because the local vector ends with this method.
  // OnRunEnded is posted after Run has returned, and Qt delivers queued calls to one object in
  // order, so the rows posted during the run are shown before the final count is made.
  worker_ = std::thread([this, ports] {
    Station station(*engine_, *view_, setup_.settings);
    station.Run(ports, nullptr, setup_.firmware);
    QMetaObject::invokeMethod(this, [this] { OnRunEnded(); }, Qt::QueuedConnection);
  });
  UpdateButtons();
}

// Each press goes to the engine and restarts the timer. A press that follows the last one within
// kSecondPressMs is announced as the second; after a longer pause it is announced as a first one
// again.
void StationWindow::Cancel() {
  if (!Running()) return;
  const bool second = lastCancel_.isValid() && lastCancel_.elapsed() < station_window_text::kSecondPressMs;
  engine_->Press();
  lastCancel_.start();
  ShowNote(QString::fromLatin1(second ? station_window_text::kCancelSecond
                                       : station_window_text::kCancelFirst));
}

// Writes the rows of the last run. During a run it refuses, since the rows are still changing; in
// both failures the error text is filled for the caller to show.
bool StationWindow::SaveReport(const std::string& path, std::string& error) {
  if (Running()) {
    error = station_window_text::kNothingToReport;
    return false;
  }
  if (!SaveStationReport(rows_, path, error)) return false;
  ShowNote(QStringLiteral("Report saved to %1.").arg(Q(path)));
  return true;
}

// The first signal is kept for the exit status, even if others follow. With a run going on, the
// window stays open until the sessions have ended and OnRunEnded closes it; otherwise it closes at
// once.
void StationWindow::EndForSignal(int signal) {
  if (endedBySignal_ == 0) endedBySignal_ = signal;
  // The question about closing has its answer now.
  if (confirmBox_) confirmBox_->done(QMessageBox::Cancel);
  if (Running()) {
    closeWhenEnded_ = true;
    EndSessions(signal);
  } else {
    close();
  }
}

// Callers set closeWhenEnded_ first: UpdateButtons reads it here to disable Cancel, and OnRunEnded
// reads it later to close the window.
void StationWindow::EndSessions(int signal) {
  engine_->AskToEnd(signal);
  ShowNote(QString::fromLatin1(station_window_text::kEnding));
  UpdateButtons();
}

QString StationWindow::StatusText() const {
  return status_->text();
}

// Brings the window up to date with a full set of rows from the run. It is called again and again
// with mostly unchanged rows, so texts and values are compared before they are set.
void StationWindow::ShowRows(const std::vector<StationRow>& rows) {
  rows_ = rows;
  // Each session reads the firmware folder itself: the header follows what the last one to
  // begin sent, and says so when that is not what the window found at its start.
  std::string sent;
  std::string firmwareText;
  if (StationFirmwareSent(rows, firmwareSent_, sent, firmwareText)) {
    firmwareSent_ = sent;
    firmwareLine_->setText(Q(firmwareText));
    // The part after the last newline becomes the tool tip. Without a newline, rfind gives npos,
    // which plus 1 wraps to 0, and the whole text is used.
    firmwareLine_->setToolTip(Q(sent.substr(sent.rfind('\n') + 1)));
  }
  bool resultsChanged = false;
  // The position in the run is turned into a window row through runRows_; the double bound keeps
  // both lookups in range.
  for (std::size_t i = 0; i < rows.size() && i < runRows_.size(); ++i) {
    const StationRow& row = rows[i];
    RowWidgets& w = widgets_[runRows_[i]];
    const QString name = Q(row.port.Name());
    if (row.pages > 0) {
      if (w.bar->maximum() != row.pages) w.bar->setRange(0, row.pages);
      // An updated port shows a full bar even if its last reported page is lower: page 127 of 128
      // with the outcome kUpdated sets 128.
      const int value = row.outcome == StationOutcome::kUpdated ? row.pages : row.page;
      if (w.bar->value() != value) w.bar->setValue(value);
      w.bar->setFormat(QStringLiteral("%v of %m"));
      w.bar->setAccessibleDescription(QStringLiteral("page %1 of %2").arg(value).arg(row.pages));
    } else if (row.outcome == StationOutcome::kUpdated) {
      // No page count is known here, so the bar still has its range of 0 to 1 and goes to 1, which
      // is full.
      w.bar->setValue(w.bar->maximum());
    }
    const QString phase = PhaseText(row);
    if (w.phase->text() != phase) {
      w.phase->setText(phase);
      w.phase->setAccessibleName(name + QStringLiteral(" phase: ") + phase);
    }
    const QString result = ResultText(row);
    // Compared with the tool tip, which holds the whole text. The label may hold a shortened one,
    // which would differ every time and cause a new layout with each report.
    if (!result.isEmpty() && w.result->toolTip() != result) {
      ShowResult(runRows_[i], result);
      resultsChanged = true;
    }
  }
  if (resultsChanged) FitToScreen(false);
}

void StationWindow::ShowResult(std::size_t i, const QString& text) {
  // A long failure text would make its row tall and push the others out of sight: it is cut
  // to a few lines, whole in the tool tip and for screen readers.
  QLabel* result = widgets_[i].result;
  result->setText(ElideToLines(result->fontMetrics(), text, result->width(), kResultLines));
  result->setToolTip(text);
  result->setAccessibleName(Q(setup_.ports[i].port.Name()) + QStringLiteral(" result: ") + text);
  result->setAccessibleDescription(text);
}

void StationWindow::ShowNote(const QString& text) {
  status_->setText(text);
  status_->setAccessibleName(text);
}

// Runs on the window's thread as the worker's last queued call, so the join is short. It must come
// before the next run, because assigning to a std::thread that is still joinable ends the program.
void StationWindow::OnRunEnded() {
  if (worker_.joinable()) worker_.join();
  ShowNote(QStringLiteral("Finished: ") + Q(StationOutcomeCounts(rows_)));
  UpdateButtons();
  if (closeWhenEnded_) close();
}

// Derives the state of the boxes and buttons from the run, closeWhenEnded_, the check marks and
// the rows. It has to be called after each change of these. Save also needs a row that has ended,
// so it stays disabled before the first run.
void StationWindow::UpdateButtons() {
  const bool running = Running();
  bool anyChecked = false;
  for (const RowWidgets& row : widgets_) {
    row.check->setEnabled(!running && !closeWhenEnded_);
    anyChecked |= row.check->isChecked();
  }
  const bool anyEnded =
      std::any_of(rows_.begin(), rows_.end(), [](const StationRow& r) { return r.Ended(); });
  update_->setEnabled(!running && !closeWhenEnded_ && anyChecked);
  cancel_->setEnabled(running && !closeWhenEnded_);
  save_->setEnabled(!running && anyEnded);
  // A disabled button that had the focus hands it on, so the focus stays visible.
  if (QWidget* focus = focusWidget(); focus != nullptr && !focus->isEnabled()) {
    // Cancel is the first choice during a run, Update when none is going on and a port is checked.
    // Close is the last resort, as this method never disables it.
    if (cancel_->isEnabled()) {
      cancel_->setFocus(Qt::OtherFocusReason);
    } else if (update_->isEnabled()) {
      update_->setFocus(Qt::OtherFocusReason);
    } else {
      close_->setFocus(Qt::OtherFocusReason);
    }
  }
}

// Accepts the close when no run is going on. During a run the event is refused and the window
// closes later, through OnRunEnded, once the sessions have ended.
void StationWindow::closeEvent(QCloseEvent* event) {
  if (!Running()) {
    event->accept();
    return;
  }
  event->ignore();
  if (closeWhenEnded_) return;  // already ending
  // all_of is true for an empty list, hence the second test: right after a start rows_ is still
  // empty, and the run must not pass for finished.
  if (std::all_of(rows_.begin(), rows_.end(), [](const StationRow& r) { return r.Ended(); }) &&
      !rows_.empty()) {
    // Every session has ended; the engine is only finishing: nothing to ask.
    closeWhenEnded_ = true;
    return;
  }
  if (confirmClose && confirmClose()) {
    // The answer may come after the run ended by itself.
    if (!Running()) {
      close();
      return;
    }
    closeWhenEnded_ = true;
    EndSessions(SIGTERM);
  }
}

// Escape reaches a QDialog as reject, which would hide it without a close event. Going through
// close() gives it the same question as the window's own close button.
void StationWindow::reject() {
  close();
}

// The width of the window manager's frame on each side. Where the outer and inner rectangles are
// equal, or the window is hidden, it is estimated from the font: a text height of 16 gives 48 at
// the top and 16 on the other sides.
QMargins StationWindow::FrameMargins() const {
  if (isVisible()) {
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    if (outer != inner) {
      return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                      outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
  }
  // Not known yet: a title bar and borders of a few text lines.
  const int text = fontMetrics().height();
  return QMargins(text, text * 3, text, text);
}

// Sizes the window so that all rows show, as far as the screen allows. With place set it takes
// that size and a position; without it the window can only grow, and is moved only if it grew.
void StationWindow::FitToScreen(bool place) {
  ensurePolished();
  layout()->activate();
  QSize wanted = sizeHint();
  int hScrollBar = 0;
  // The rows as a whole, not the scroll area's own guess: room for all of them where the
  // screen has it, a scroll bar where it has not.
  if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("rows")); scroll && scroll->widget()) {
    QLayout* rows = scroll->widget()->layout();
    // Verdicts and results may have changed since the last call, so the layout's cached sizes are
    // discarded before it is asked again.
    rows->invalidate();
    rows->activate();
    const QSize inner = rows->sizeHint();
    // Wrapped labels make the height depend on the width, so it is asked for at the width the rows
    // want.
    const int innerHeight =
        rows->hasHeightForWidth() ? rows->totalHeightForWidth(inner.width()) : inner.height();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QMargins margins = layout()->contentsMargins();
    wanted.setWidth(std::max(wanted.width(),
                             inner.width() + bar + margins.left() + margins.right()));
    // The window less its scroll area's own guess, and the rows whole.
    wanted.setHeight(wanted.height() - scroll->sizeHint().height() + innerHeight +
                     scroll->frameWidth() * 2);
    // At least six text lines of rows stay visible, or all of them if they need less; the rest can
    // be scrolled.
    scroll->setMinimumHeight(std::min(innerHeight, fontMetrics().height() * 6));
    hScrollBar = bar;
  }
  const QRect area = qtui::AvailableArea(this);
  const QMargins frame = FrameMargins();
  // The largest inner size whose frame still fits: a free area of 1920 by 1040 with margins of 16,
  // and 48 at the top, leaves 1888 by 976.
  const QSize room(area.width() - frame.left() - frame.right(),
                   area.height() - frame.top() - frame.bottom());
  // Narrower than the rows: a scroll bar across them too.
  if (wanted.width() > room.width()) wanted.rheight() += hScrollBar;
  if (place) {
    wanted = wanted.boundedTo(room);
    resize(wanted);
    const int outerWidth = wanted.width() + frame.left() + frame.right();
    // A quarter of the spare height goes above the window: 1040 free and 640 needed puts it 100
    // down. The max with 0 keeps the title bar in the area when nothing is spare.
    const int outerHeight = wanted.height() + frame.top() + frame.bottom();
    move(area.x() + std::max(0, (area.width() - outerWidth) / 2),
         area.y() + std::max(0, (area.height() - outerHeight) / 4));
    return;
  }
  // Grown, never shrunk: a window the user made larger stays so.
  const QSize grown = size().expandedTo(wanted.boundedTo(room));
  // Nothing to grow, so the window is not moved either, even if the user has put it partly off the
  // screen.
  if (grown == size()) return;
  resize(grown);
  // Its frame kept inside the free area.
  const QRect outer = frameGeometry();
  // QRect::right() is the last pixel inside, hence the + 1: an area from 0 to 1919 and a window
  // 800 wide allow x up to 1120. std::clamp needs its upper bound not below the lower one, which
  // the max ensures for a window wider than the area.
  const int x = std::clamp(outer.x(), area.x(), std::max(area.x(), area.right() + 1 - outer.width()));
  const int y = std::clamp(outer.y(), area.y(), std::max(area.y(), area.bottom() + 1 - outer.height()));
  if (x != outer.x() || y != outer.y()) move(x, y);
}
