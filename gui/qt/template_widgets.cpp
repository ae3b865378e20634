#include "template_widgets.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

// The icons and pictures live in a static library: register them before the first use.
static void InitGuiResources() {
  Q_INIT_RESOURCE(resources);
}

namespace qtui {

void EnsureResources() {
  static const bool done = [] {
    InitGuiResources();
    return true;
  }();
  (void)done;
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
  return {(letters / 26 + 1) / 2, metrics.height()};
}

QRect ToPixels(const tpl::DialogBaseUnits& units, int x, int y, int cx, int cy) {
  const int left = units.X(x);
  const int top = units.Y(y);
  return QRect(left, top, units.X(x + cx) - left, units.Y(y + cy) - top);
}

QColor ToQColor(Colour colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

GroupFrame::GroupFrame(const QString& title, const tpl::DialogBaseUnits& units, QWidget* parent)
    : QWidget(parent), title_(title), indent_(units.X(4)) {
  setFocusPolicy(Qt::NoFocus);
}

void GroupFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int top = metrics.height() / 2;
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(QRect(0, top, width() - 1, height() - top - 1));
  if (title_.isEmpty()) return;
  const int textWidth = metrics.horizontalAdvance(title_);
  const QRect textRect(indent_, 0, textWidth + 2, metrics.height());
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
  text_ = text;
  update();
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
