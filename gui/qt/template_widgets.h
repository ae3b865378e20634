// Widgets that realise the controls of the dialog templates in Qt, and the dialog-unit rule.
#pragma once

#include <QFont>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/brisk_update_dlg.h"
#include "ui/dialog_template.h"

namespace qtui {

// Makes the program's icons and pictures (":/icons", ":/images") available.
void EnsureResources();

// The template's "MS Shell Dlg" at its point size, or the nearest face this system has.
QFont DialogFont(const tpl::DialogTemplate& d);
// 9-point bold "Microsoft Sans Serif", or the nearest face this system has.
QFont BoldFont(const FontSpec& spec);
// The dialog font's base units, as the Windows dialog manager measures them.
tpl::DialogBaseUnits BaseUnits(const QFont& font);
QRect ToPixels(const tpl::DialogBaseUnits& units, int x, int y, int cx, int cy);
QColor ToQColor(Colour colour);

// A static text. It draws itself with the font and colour its dialog chooses at each paint,
// as a Windows dialog answers WM_CTLCOLORSTATIC; "&" shows as it stands.
class StaticText : public QWidget {
 public:
  StaticText(const tpl::ControlTemplate& t, QWidget* parent);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  // Chooses the font and colour; without one the dialog's own font and colour show.
  void setColourRule(std::function<CtlColor()> rule) { rule_ = std::move(rule); }
  QFont effectiveFont() const;
  QColor effectiveColour() const;
  void setBoldFont(const QFont& bold) { bold_ = bold; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  int flags_;
  std::function<CtlColor()> rule_;
  QFont bold_;
};

// A group box as a dialog draws one: a frame whose top line runs through the middle of the
// title. It only frames; the controls inside are the dialog's own, as in a dialog template.
class GroupFrame : public QWidget {
 public:
  GroupFrame(const QString& title, const tpl::DialogBaseUnits& units, QWidget* parent);
  const QString& title() const { return title_; }
  void setTitle(const QString& title) {
    title_ = title;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString title_;
  int indent_;
};

// The object name of a control: its id, so tests and tools find it.
QString ObjectName(int id);

}  // namespace qtui
