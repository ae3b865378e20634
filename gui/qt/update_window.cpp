#include "update_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QSpacerItem>

#include "about_window.h"
#include "ui/dialog_texts.h"
#include "ui/logo_layout.h"

namespace {

QMessageBox::Icon BoxIcon(unsigned style) {
  switch (style & 0xF0) {
    case 0x10:
      return QMessageBox::Critical;
    case 0x20:
      return QMessageBox::Question;
    case mb::kIconExclamation:
      return QMessageBox::Warning;
    case mb::kIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Logo 139 with its corners rounded off into the button face colour.
QImage RoundedLogo(const QColor& face) {
  QImage logo = qtui::ResourceImage(QStringLiteral(":/images/logo-139.png"))
                    .convertToFormat(QImage::Format_RGB32);
  for (const PixelPoint p : LogoCornerPixels(logo.width(), logo.height())) {
    logo.setPixelColor(p.x, p.y, face);
  }
  return logo;
}

// A title bar shows the whole caption: the box is made at least as wide as its caption in a
// bold face of its font, with room for the title bar's buttons.
void FitCaption(QMessageBox& box) {
  QFont titleFont = box.font();
  titleFont.setBold(true);
  const QFontMetrics metrics(titleFont);
  const int width = metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height();
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
}

// The input a long step leaves behind, thrown away while a flush runs.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
      return true;
    default:
      return false;
  }
}

}  // namespace

UpdateWindow::UpdateWindow() : QDialog(nullptr) {
  qtui::EnsureResources();
  const tpl::DialogTemplate& t = tpl::UpdateDialog();
  setObjectName(QString::number(t.id));
  // Title bar with the system menu and the minimise box; no maximise box, no sizing border.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // The sizes a title bar and a task bar use; the large ones are for the desktop entry and
  // would only cost memory here (the window manager is handed every size of the icon).
  setWindowIcon(qtui::ProgramIcon({16, 24, 32, 48, 64}));
  BuildControls();
  LayOut(qtui::DialogFont(t));
  fit_ = new qtui::ScreenFit(this, t, [this](const QFont& font) { LayOut(font); });

  drainTimer_.setSingleShot(true);
  drainTimer_.setInterval(0);
  QObject::connect(&drainTimer_, &QTimer::timeout, this, [this] { Drain(); });
  QObject::connect(&dialogTimer_, &QTimer::timeout, this, [this] {
    queue_.MarkTimerDue();
    ScheduleDrain();
  });
}

UpdateWindow::~UpdateWindow() {
  while (waitCursorDepth_ > 0) EndWaitCursor();
}

void UpdateWindow::BuildControls() {
  for (const tpl::ControlTemplate& c : tpl::UpdateDialog().controls) {
    QWidget* w = nullptr;
    const QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
      case tpl::Kind::kPushButton: {
        auto* button = new QPushButton(text, this);
        button->setAutoDefault(false);  // no default button: Enter presses nothing
        button->setDefault(false);
        const int id = c.id;
        if (id == ctl::kBeginCancel) button->installEventFilter(this);
        QObject::connect(button, &QPushButton::clicked, this, [this, id] {
          // The second click of a double click on "Cancel Update" begins nothing.
          if (id == ctl::kBeginCancel && ReadsBeginUpdateIdle() && !beginPress_.Counts()) return;
          Queue(wm::kCommand, static_cast<std::uintptr_t>(id), 0, true);
        });
        w = button;
        break;
      }
      case tpl::Kind::kRadioButton: {
        auto* radio = new QRadioButton(text, this);
        radio->setAutoExclusive(true);
        w = radio;
        break;
      }
      case tpl::Kind::kGroupBox:
        w = new qtui::GroupFrame(text, this);
        break;
      case tpl::Kind::kStatic: {
        auto* label = new qtui::StaticText(c, this);
        label->setBoldFont(boldFont_);
        const int id = c.id;
        label->setColourRule([this, id] { return dlg_ ? dlg_->OnCtlColor(id) : CtlColor{}; });
        w = label;
        break;
      }
      case tpl::Kind::kPicture:
      case tpl::Kind::kIcon: {
        auto* picture = new QLabel(this);
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = picture;
        break;
      }
      case tpl::Kind::kLinkField:
        break;
    }
    if (!w) continue;
    laidOut_.emplace_back(w, &c);
    if (c.kind == tpl::Kind::kPushButton || c.kind == tpl::Kind::kRadioButton) {
      w->setFocusPolicy((c.style & tpl::kTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (c.id != tpl::kNoId) {
      w->setObjectName(qtui::ObjectName(c.id));
      controls_[c.id] = w;
    }
  }
}

void UpdateWindow::LayOut(const QFont& font) {
  const tpl::DialogTemplate& t = tpl::UpdateDialog();
  setFont(font);
  units_ = qtui::BaseUnits(font);
  setFixedSize(units_.X(t.cx), units_.Y(t.cy));
  for (const auto& [w, c] : laidOut_) {
    w->setGeometry(qtui::ToPixels(units_, c->x, c->y, c->cx, c->cy));
  }
  if (!opened_) return;
  // The bold lines shrink with the dialog font.
  boldFont_ = designedBoldFont_;
  boldFont_.setPointSizeF(designedBoldFont_.pointSizeF() * font.pointSizeF() /
                          qtui::DialogFont(t).pointSizeF());
  for (auto& [id, w] : controls_) {
    if (auto* label = dynamic_cast<qtui::StaticText*>(w)) label->setBoldFont(boldFont_);
  }
  // The instructions take the logo's row when there is no logo.
  QWidget* instructions = Control(ctl::kInstructions);
  QRect r = instructions->geometry();
  r.setTop(InstructionsTop(r.top(), Control(ctl::kLogoCaption)->geometry().top()));
  instructions->setGeometry(r);
}

void UpdateWindow::Attach(CBrisk_UpdateDlg& dlg) {
  dlg_ = &dlg;
}

void UpdateWindow::Open() {
  dlg_->OnInitDialog();
  designedBoldFont_ = qtui::BoldFont(dlg_->BoldFont());
  opened_ = true;
  if (HasLogo()) {
    if (auto* logo = dynamic_cast<QLabel*>(Control(ctl::kLogo))) {
      logo->setPixmap(QPixmap::fromImage(RoundedLogo(palette().color(QPalette::Button))));
    }
  }
  // The dialog font (shrunk on a small screen), the bold font, the place.
  fit_->Fit();
  show();
  // The focus starts on "Done", with its mark shown: a Space pressed at once must not close
  // the program unseen.
  setAttribute(Qt::WA_KeyboardFocusChange);
  if (QWidget* done = Control(ctl::kDone)) done->setFocus(Qt::TabFocusReason);
}

int UpdateWindow::Run() {
  Open();
  const int result = endResult_ ? *endResult_ : exec();
  Dispatch({wm::kDestroy, 0, 0});
  return result;
}

QWidget* UpdateWindow::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// ---- DialogWindow ----

void UpdateWindow::SetWindowText(const std::string& text) {
  setWindowTitle(QString::fromStdString(text));
}

void UpdateWindow::SetDlgItemText(int id, const std::string& text) {
  const QString value = QString::fromStdString(text);
  QWidget* w = Control(id);
  if (auto* label = dynamic_cast<qtui::StaticText*>(w)) {
    label->setText(value);
  } else if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
    button->setText(value);
  } else if (auto* group = dynamic_cast<qtui::GroupFrame*>(w)) {
    group->setTitle(value);
  }
}

std::string UpdateWindow::GetDlgItemText(int id) const {
  QWidget* w = Control(id);
  if (auto* label = dynamic_cast<qtui::StaticText*>(w)) return label->text().toStdString();
  if (auto* button = dynamic_cast<QAbstractButton*>(w)) return button->text().toStdString();
  if (auto* group = dynamic_cast<qtui::GroupFrame*>(w)) return group->title().toStdString();
  return {};
}

void UpdateWindow::EnableDlgItem(int id, bool enable) {
  if (QWidget* w = Control(id)) w->setEnabled(enable);
}

bool UpdateWindow::IsDlgItemEnabled(int id) const {
  QWidget* w = Control(id);
  return w ? w->isEnabled() : true;
}

void UpdateWindow::ShowDlgItem(int id, bool show) {
  if (QWidget* w = Control(id)) w->setVisible(show);
}

bool UpdateWindow::IsDlgItemVisible(int id) const {
  QWidget* w = Control(id);
  return w ? !w->isHidden() : true;
}

void UpdateWindow::CheckRadioButton(int first, int last, int check) {
  for (int id = first; id <= last; ++id) {
    auto* radio = dynamic_cast<QRadioButton*>(Control(id));
    if (!radio) continue;
    // Exclusive buttons refuse to clear the checked one themselves.
    radio->setAutoExclusive(false);
    radio->setChecked(id == check);
    radio->setAutoExclusive(true);
  }
}

int UpdateWindow::GetCheckedRadioButton(int first, int last) const {
  for (int id = first; id <= last; ++id) {
    auto* radio = dynamic_cast<QRadioButton*>(Control(id));
    if (radio && radio->isChecked()) return id;
  }
  return 0;
}

void UpdateWindow::SetDlgItemDescription(int id, const std::string& text) {
  if (QWidget* w = Control(id)) {
    w->setToolTip(QString::fromStdString(text));
    w->setAccessibleDescription(QString::fromStdString(text));
  }
}

int UpdateWindow::MessageBox(const std::string& text, const std::optional<std::string>& caption,
                             unsigned style) {
  // Input made before the box shows (a key typed during the transfer or the final pause) is
  // never the box's answer: the box is always seen.
  if (dispatchDepth_ > 0) DiscardHeldInput();
  QMessageBox box(BoxIcon(style),
                  caption ? QString::fromStdString(*caption) : QApplication::applicationName(),
                  QString::fromStdString(text), QMessageBox::Ok, isVisible() ? this : nullptr);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  FitCaption(box);
  if (boxObserver_) {
    QTimer::singleShot(0, &box, [this, &box] {
      if (boxObserver_) boxObserver_(box);
    });
  }
  // A box's own loop lets the dialog's timer and posted messages through, as on Windows.
  const int held = holdDepth_;
  holdDepth_ = 0;
  if (queue_.HasWork()) ScheduleDrain();
  box.exec();
  holdDepth_ = held;
  return mb::kIdOk;
}

void UpdateWindow::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  Queue(message, wParam, lParam);
}

void UpdateWindow::PumpMessage() {
  // One queued message for the dialog (the transfer's progress, a posted message, a command
  // that arrived meanwhile), then painting and the window manager. User input is handled here
  // too, as on Windows, so a click on a control the transfer disabled is dropped rather than
  // kept for later; commands it produces wait in the queue for the next page.
  DispatchOne();
  ++holdDepth_;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  --holdDepth_;
}

void UpdateWindow::InvalidateAndUpdate() {
  repaint();
}

void UpdateWindow::EnableSystemMenuItem(unsigned command, bool enable) {
  systemMenu_[command] = enable;
}

bool UpdateWindow::IsSystemMenuItemEnabled(unsigned command) const {
  auto it = systemMenu_.find(command);
  return it == systemMenu_.end() ? true : it->second;
}

void UpdateWindow::BeginWaitCursor() {
  if (waitCursorDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void UpdateWindow::EndWaitCursor() {
  if (waitCursorDepth_ == 0) return;
  if (--waitCursorDepth_ == 0) QApplication::restoreOverrideCursor();
}

std::uintptr_t UpdateWindow::SetTimer(unsigned id, unsigned periodMs) {
  queue_.StartTimer(id);
  dialogTimer_.start(static_cast<int>(periodMs));
  return id;
}

void UpdateWindow::KillTimer(std::uintptr_t timer) {
  if (queue_.StopTimer(timer)) dialogTimer_.stop();
}

void UpdateWindow::EndDialog(int result) {
  endResult_ = result;
  QDialog::done(result);
}

void UpdateWindow::DoModalAbout(CAboutDlg& about) {
  if (heldInput_.TakeStep()) DiscardHeldInput();
  AboutWindow window(about, this);
  if (aboutObserver_) {
    QTimer::singleShot(0, &window, [this, &window] {
      if (aboutObserver_) aboutObserver_(window);
    });
  }
  const int held = holdDepth_;
  holdDepth_ = 0;
  if (queue_.HasWork()) ScheduleDrain();
  window.exec();
  holdDepth_ = held;
}

// ---- The host's loop ----

void UpdateWindow::OnWaitIdle() {
  if (inIdle_) return;
  inIdle_ = true;
  ++idleCalls_;
  heldInput_.NoteWait();
  ++holdDepth_;
  // Paint what was uncovered and answer the window manager; user input stays queued for
  // later, and the dialog's own messages wait in our queue.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  --holdDepth_;
  inIdle_ = false;
}

void UpdateWindow::Queue(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                         bool fromInput) {
  if (fromInput) {
    queue_.PostFromInput({message, wParam, lParam}, heldInput_);
  } else {
    queue_.Post({message, wParam, lParam});
  }
  ScheduleDrain();
}

void UpdateWindow::DiscardHeldInput() {
  // The window system's queue is read to its end (sync asks the server for everything it has
  // sent) with a filter that drops mouse and keys; the dialog's messages wait meanwhile.
  ++holdDepth_;
  discardingInput_ = true;
  qApp->installEventFilter(this);
  QGuiApplication::sync();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  qApp->removeEventFilter(this);
  discardingInput_ = false;
  --holdDepth_;
  heldInput_.InputDiscarded();
  // Commands queued from that input go with it.
  queue_.DropStaleInput(heldInput_);
  if (holdDepth_ == 0 && queue_.HasWork()) ScheduleDrain();
}

bool UpdateWindow::ReadsBeginUpdateIdle() const {
  return dlg_ && !dlg_->Session().IsWaiting() && !dlg_->Session().BootRequestSeen() &&
         GetDlgItemText(ctl::kBeginCancel) == "Begin Update";
}

bool UpdateWindow::eventFilter(QObject* watched, QEvent* event) {
  if (discardingInput_ && IsUserInput(event->type())) return true;
  if (watched == Control(ctl::kBeginCancel)) {
    // A fresh press: the mouse going down (a double click's second press is no new one), a
    // key (Space) going down, or the button's shortcut.
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::Shortcut ||
        (type == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat())) {
      beginPress_.PressBegan(GetDlgItemText(ctl::kBeginCancel) == "Begin Update",
                             ReadsBeginUpdateIdle());
    }
  }
  return QDialog::eventFilter(watched, event);
}

void UpdateWindow::ScheduleDrain() {
  if (!drainTimer_.isActive()) drainTimer_.start();
}

void UpdateWindow::Drain() {
  if (holdDepth_ > 0 || !dlg_) return;  // delivered once the wait or the page is over
  if (DispatchOne() && queue_.HasWork()) ScheduleDrain();
}

bool UpdateWindow::DispatchOne() {
  PostedMessage m;
  switch (queue_.TakeNext(m, &heldInput_)) {
    case DialogMessageQueue::Taken::kNothing:
      return false;
    case DialogMessageQueue::Taken::kStaleInput:
      return true;
    case DialogMessageQueue::Taken::kPosted:
    case DialogMessageQueue::Taken::kTimerTick:
      break;
  }
  Dispatch(m);
  return true;
}

void UpdateWindow::Dispatch(const PostedMessage& m) {
  if (!dlg_) return;
  ++dispatchDepth_;
  const bool outermost = dispatchDepth_ == 1;
  QPointer<QWidget> focus = outermost ? focusWidget() : nullptr;
  const std::uint32_t epoch = heldInput_.Epoch();
  const bool pressOnCancel = m.message == wm::kCommand && (m.wParam & 0xFFFF) == ctl::kBeginCancel &&
                             GetDlgItemText(ctl::kBeginCancel) == "Cancel Update";
  const int held = holdDepth_;
  holdDepth_ = 0;
  dlg_->WindowProc(m.message, m.wParam, m.lParam);
  holdDepth_ = held;
  // A press that cancelled: what the user did meanwhile was done to "Cancel Update", and a
  // second click of it must not begin a new session.
  if (outermost && pressOnCancel && ReadsBeginUpdateIdle()) heldInput_.NoteWait();
  // After a long step (the wake-up, the transfer) the input made meanwhile is thrown away, and
  // after it or a box the focus goes back to the control that had it (a box or a button
  // disabled meanwhile moved it).
  if (outermost) {
    if (heldInput_.TakeStep()) DiscardHeldInput();
    if (heldInput_.Epoch() != epoch && focus && focus->isEnabled() && focus->isVisible() &&
        focusWidget() != focus) {
      focus->setFocus(Qt::OtherFocusReason);
    }
  }
  --dispatchDepth_;
  // What arrived while the handler ran goes next.
  if (holdDepth_ == 0 && queue_.HasWork()) ScheduleDrain();
}

// ---- Input: every command goes to the dialog through the queue ----

void UpdateWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      Queue(wm::kCommand, ctl::kDone, 0, true);  // IDCANCEL
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Queue(wm::kCommand, ctl::kOk, 0, true);  // IDOK: the dialog does nothing with it
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
  // The window closes only when the dialog ends; the close box is the system menu's Close.
  if (endResult_) {
    event->accept();
    return;
  }
  event->ignore();
  Queue(wm::kSysCommand, sysmenu::kClose, 0, true);
}

QMenu* UpdateWindow::BuildContextMenu() {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* close = menu->addAction(QStringLiteral("&Close"));
  close->setObjectName(QString::number(sysmenu::kClose));
  close->setEnabled(IsSystemMenuItemEnabled(sysmenu::kClose));
  QObject::connect(close, &QAction::triggered, this,
                   [this] { Queue(wm::kSysCommand, sysmenu::kClose, 0, true); });
  menu->addSeparator();
  QAction* about = menu->addAction(QString::fromStdString(dialog_texts::AboutMenuItem()));
  about->setObjectName(QString::number(sysmenu::kAbout));
  about->setEnabled(IsSystemMenuItemEnabled(sysmenu::kAbout));
  QObject::connect(about, &QAction::triggered, this,
                   [this] { Queue(wm::kSysCommand, sysmenu::kAbout, 0, true); });
  return menu;
}

void UpdateWindow::contextMenuEvent(QContextMenuEvent* event) {
  // Never a menu's own loop inside a handler of the dialog (the transfer would stall).
  if (dispatchDepth_ > 0) return;
  BuildContextMenu()->popup(event->globalPos());
}
