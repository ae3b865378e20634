/*
 * Builds the About dialog's widgets by walking a template table, then sizes and fills them. The
 * constructor creates the widgets, gives them their first layout and then their texts; LayOut can
 * run again later with another font, called back by the ScreenFit object. Mouse events on a link
 * field go through Report to CAboutDlg together with the field's current text, so the field itself
 * decides nothing about opening it.
 */
#include "about_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "ui/dialog_ids.h"

namespace qtui {

LinkField::LinkField(CAboutDlg& about, QWidget* parent) : QWidget(parent), about_(about) {
  setFocusPolicy(Qt::NoFocus);  // never a tab stop
  setMouseTracking(true);       // moves over the link are reported too
  setCursor(Qt::PointingHandCursor);
}

void LinkField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont f = font();
  f.setUnderline(true);
  painter.setFont(f);
  painter.setPen(palette().color(QPalette::Link));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
}

// Empty when CAboutDlg finds no target for the field's text.
QString LinkField::target() const {
  const std::optional<std::string> target = CAboutDlg::LinkTarget(text_.toStdString());
  return target ? QString::fromStdString(*target) : QString();
}

void LinkField::Report(unsigned message) {
  about_.OnLinkClick(message, text_.toStdString());
}

void LinkField::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Report(wm::kLButtonDown);
  if (event->button() == Qt::RightButton) Report(wm::kRButtonDown);
}

void LinkField::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Report(wm::kLButtonUp);
  if (event->button() == Qt::RightButton) Report(wm::kRButtonUp);
}

// Qt delivers the second press of a double click here and not to mousePressEvent, so a double
// click reports down, up, double click, up: one button-down message, not two.
void LinkField::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Report(wm::kLButtonDblClk);
}

void LinkField::mouseMoveEvent(QMouseEvent*) {
  Report(wm::kMouseMove);
}

// The focus moves on only when CAboutDlg answers with the OK button's id and a target has been
// set; otherwise it stays here.
void LinkField::focusInEvent(QFocusEvent*) {
  if (CAboutDlg::OnLinkSetFocus() == CAboutDlg::kOk && focusTarget_) {
    focusTarget_->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace qtui

AboutWindow::AboutWindow(CAboutDlg& about, QWidget* parent) : QDialog(parent), about_(about) {
  qtui::EnsureResources();
  const tpl::DialogTemplate& t = tpl::AboutDialog();
  setObjectName(QString::number(t.id));
  // CustomizeWindowHint drops the default title bar hints, so only those listed here apply.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  std::vector<qtui::LinkField*> links;
  for (const tpl::ControlTemplate& c : t.controls) {
    QWidget* w = nullptr;
    const QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
      case tpl::Kind::kPushButton: {
        auto* button = new QPushButton(text, this);
        button->setDefault(c.style & tpl::kDefault);
        // A push button in a QDialog is auto-default unless told otherwise, so this is cleared for
        // those without the style.
        button->setAutoDefault(c.style & tpl::kDefault);
        if (c.id == CAboutDlg::kOk) {
          ok_ = button;
          QObject::connect(button, &QPushButton::clicked, this, &QDialog::accept);
        }
        w = button;
        break;
      }
      case tpl::Kind::kGroupBox:
        w = new qtui::GroupFrame(text, this);
        break;
      case tpl::Kind::kStatic:
        w = new qtui::StaticText(c, this);
        break;
      case tpl::Kind::kIcon: {
        icon_ = new QLabel(this);
        icon_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = icon_;
        break;
      }
      case tpl::Kind::kLinkField: {
        auto* link = new qtui::LinkField(about_, this);
        links.push_back(link);
        w = link;
        break;
      }
      case tpl::Kind::kRadioButton:
      case tpl::Kind::kPicture:
        break;
    }
    // Kinds that create no widget are skipped here, before anything is recorded for them.
    if (!w) continue;
    // Keeps a pointer into the template's table, which must therefore outlive this window: LayOut
    // reads the positions through it each time.
    laidOut_.emplace_back(w, &c);
    if (c.id != tpl::kNoId) {
      w->setObjectName(qtui::ObjectName(c.id));
      controls_[c.id] = w;
    }
  }
  // Done after the loop because a link may come before the OK button in the table, while ok_ is
  // still null.
  for (qtui::LinkField* link : links) link->setFocusTarget(ok_);
  LayOut(qtui::DialogFont(t));
  fit_ = new qtui::ScreenFit(this, t, [this](const QFont& font) { LayOut(font); });

  // What the dialog sets when it opens.
  setWindowTitle(QString::fromStdString(CAboutDlg::Caption()));
  // An id without a widget gives null from Control, both casts then give null, and the text is
  // dropped.
  for (const auto& [id, value] : CAboutDlg::InitialTexts()) {
    QWidget* w = Control(id);
    const QString text = QString::fromStdString(value);
    if (auto* label = dynamic_cast<qtui::StaticText*>(w)) label->setText(text);
    if (auto* link = dynamic_cast<qtui::LinkField*>(w)) link->setText(text);
  }
  // The checked firmware's SHA-256 and signer: the dialog's tool tip (over any of its texts)
  // and the description a screen reader gives when it opens.
  const QString firmware = QString::fromStdString(about_.FirmwareText());
  setToolTip(firmware);
  setAccessibleDescription(firmware);
  if (ok_) ok_->setFocus(Qt::OtherFocusReason);
}

// Every size is computed from the template's units, not from the current pixels, so repeated calls
// add up no rounding errors.
void AboutWindow::LayOut(const QFont& font) {
  const tpl::DialogTemplate& t = tpl::AboutDialog();
  setFont(font);
  units_ = qtui::BaseUnits(font);
  setFixedSize(units_.X(t.cx), units_.Y(t.cy));
  for (const auto& [w, c] : laidOut_) {
    const QRect r = qtui::ToPixels(units_, c->x, c->y, c->cx, c->cy);
    w->setGeometry(r);
    if (w == icon_) {
      // The icon stays square and at most 32 pixels: a place of 40 by 24 gives 24, one of 48 by 48
      // gives 32.
      const int side = std::min({r.width(), r.height(), 32});
      icon_->setPixmap(
          qtui::ProgramIcon({32}).pixmap(QSize(side, side)));
    }
  }
}

QWidget* AboutWindow::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void AboutWindow::showEvent(QShowEvent* event) {
  if (!placed_) {
    // Set before fitting, so the fit runs once however often the window is shown.
    placed_ = true;
    fit_->Fit();
  }
  QDialog::showEvent(event);
  // OK is the default button and the only tab stop: it takes the focus.
  if (ok_) ok_->setFocus(Qt::OtherFocusReason);
}
