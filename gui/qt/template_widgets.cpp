#include "template_widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "accessible_widgets.h"

// The icons and pictures live in a static library: register them before the first use.
static void InitGuiResources() {
  Q_INIT_RESOURCE(resources);
}

namespace qtui {

void EnsureResources() {
  static const bool done = [] {
    InitGuiResources();
    EnsureAccessibility();
    return true;
  }();
  (void)done;
}

QImage ResourceImage(const QString& path) {
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

QIcon ProgramIcon(std::initializer_list<int> sizes) {
  QIcon icon;
  for (int size : sizes) {
    icon.addPixmap(
        QPixmap::fromImage(ResourceImage(QStringLiteral(":/icons/brisk-update-%1.png").arg(size))));
  }
  return icon;
}

QFont DialogFont(const tpl::DialogTemplate& d) {
  QFont font;
  font.setFamilies({QString::fromLatin1(d.fontFace), QStringLiteral("MS Shell Dlg 2"),
                    QStringLiteral("Tahoma"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPointSize(d.fontPoints);
  return font;
}

QFont BoldFont(const FontSpec& spec) {
  QFont font;
  font.setFamilies({QString::fromStdString(spec.face), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
  font.setPointSizeF(spec.tenthsOfPoint > 0 ? spec.tenthsOfPoint / 10.0 : 9.0);
  font.setWeight(spec.weight >= 700 ? QFont::Bold : QFont::Normal);
  return font;
}

tpl::DialogBaseUnits BaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 letters, rounded, as Windows measures a dialog font.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The character height, or the line spacing where that is taller (small sizes of some faces),
  // so that the lines of a text always fit the height its place gives them.
  const int lineSpacing = static_cast<int>(std::ceil(QFontMetricsF(font).lineSpacing() - 0.01));
  return {(letters / 26 + 1) / 2, std::max(metrics.height(), lineSpacing)};
}

QRect ToPixels(const tpl::DialogBaseUnits& units, int x, int y, int cx, int cy) {
  const int left = units.X(x);
  const int top = units.Y(y);
  return QRect(left, top, units.X(x + cx) - left, units.Y(y + cy) - top);
}

QColor ToQColor(Colour colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QRect AvailableArea(const QWidget* window) {
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

double ScreenPixelRatio(const QWidget* window) {
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}

QFont FittingFont(const QFont& designed, int cx, int cy, const QSize& room,
                  double devicePixelRatio) {
  QFont font = designed;
  const double full = designed.pointSizeF();
  // On a scaled screen each point has more pixels: the floor is text as large on the screen as
  // the smallest size is at 100 %, so that a small screen at 150 % still shows the whole dialog.
  const double smallest = full * tpl::kSmallestFontScale / std::max(1.0, devicePixelRatio);
  // Quarter points: fine enough that the dialog is never much smaller than the room allows.
  for (double points = full; points >= smallest - 1e-9; points -= 0.25) {
    font.setPointSizeF(points);
    const tpl::DialogBaseUnits units = BaseUnits(font);
    if (units.X(cx) <= room.width() && units.Y(cy) <= room.height()) return font;
  }
  font.setPointSizeF(smallest);
  return font;
}

namespace {

// The frame a window manager puts around a dialog before it is known: a title bar of about
// twice the text height of the desktop's font and thin borders.
QMargins FrameAllowance() {
  const int text = QFontMetrics(QApplication::font()).height();
  return QMargins(4, 2 * text + 4, 4, 4);
}

}  // namespace

ScreenFit::ScreenFit(QWidget* dialog, const tpl::DialogTemplate& t,
                     std::function<void(const QFont&)> layOut)
    : QObject(dialog),
      dialog_(dialog),
      template_(t),
      layOut_(std::move(layOut)),
      designed_(DialogFont(t)) {
  dialog_->installEventFilter(this);
}

void ScreenFit::Fit() {
  FitWithFrame(frameSeen_ ? frame_ : FrameAllowance());
}

void ScreenFit::FitWithFrame(const QMargins& frame) {
  const QRect area = AvailableArea(dialog_);
  const QSize room(area.width() - frame.left() - frame.right(),
                   area.height() - frame.top() - frame.bottom());
  const QFont font =
      FittingFont(designed_, template_.cx, template_.cy, room, ScreenPixelRatio(dialog_));
  scale_ = font.pointSizeF() / designed_.pointSizeF();
  layOut_(font);
  const QSize outer = dialog_->size().grownBy(frame);
  const tpl::Point p = tpl::PlaceInArea(outer.width(), outer.height(),
                                        {area.x(), area.y(), area.width(), area.height()});
  // A window's place is that of its frame's top-left corner.
  dialog_->move(p.x, p.y);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dialog_ && !frameSeen_ && dialog_->isVisible() &&
      (event->type() == QEvent::Show || event->type() == QEvent::Move ||
       event->type() == QEvent::Paint || event->type() == QEvent::WindowActivate)) {
    const QRect outer = dialog_->frameGeometry();
    const QRect inner = dialog_->geometry();
    if (outer != inner) {
      // The window manager's frame is known now: fit and place with it instead of the
      // allowance (the same font and place when the allowance was right).
      frameSeen_ = true;
      frame_ = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
      FitWithFrame(frame_);
    }
  }
  return QObject::eventFilter(watched, event);
}

GroupFrame::GroupFrame(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
  setFocusPolicy(Qt::NoFocus);
}

void GroupFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int top = metrics.height() / 2;
  painter.setPen(QPen(palette().color(QPalette::Mid), 0));
  // Half a pixel in, so the lines stay inside the frame's own pixels at any scale.
  painter.drawRect(QRectF(0.5, top + 0.5, width() - 1.0, height() - top - 1.0));
  if (title_.isEmpty()) return;
  const int textWidth = metrics.horizontalAdvance(title_);
  const QRect textRect(BaseUnits(font()).X(4), 0, textWidth + 2, metrics.height());
  painter.fillRect(textRect, palette().color(QPalette::Window));
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(textRect.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   title_);
}

QString ObjectName(int id) {
  return QString::number(id);
}

StaticText::StaticText(const tpl::ControlTemplate& t, QWidget* parent) : QWidget(parent) {
  if (t.style & tpl::kCentreVertically) {
    flags_ = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  } else {
    flags_ = ((t.style & tpl::kCentre) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop |
             Qt::TextWordWrap;
  }
  text_ = QString::fromUtf8(t.text);
}

void StaticText::setText(const QString& text) {
  if (text == text_) return;
  const QString old = text_;
  text_ = text;
  update();
  // A screen reader hears the status, step and progress lines change: the text replaced (the
  // event carries the new text itself) and the name that follows it.
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent replaced(this, 0, old, text_);
    QAccessible::updateAccessibility(&replaced);
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
  }
}

QFont StaticText::effectiveFont() const {
  if (rule_ && rule_().boldFont) return bold_;
  return font();
}

QColor StaticText::effectiveColour() const {
  if (rule_) {
    const CtlColor c = rule_();
    if (c.textColour) return ToQColor(c.colour);
  }
  return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
}

void StaticText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(effectiveFont());
  painter.setPen(effectiveColour());
  painter.drawText(rect(), flags_, text_);
}

}  // namespace qtui
