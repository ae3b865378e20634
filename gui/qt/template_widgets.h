// Widgets that realise the controls of the dialog templates in Qt, and the dialog-unit rule.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QMargins>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>

#include "ui/brisk_update_dlg.h"
#include "ui/dialog_template.h"

namespace qtui {

// Makes the program's icons and pictures (":/icons", ":/images") available.
void EnsureResources();

// A picture of the program's own (":/images/logo-139.png"). They are all PNG files and are
// read as such: a picture whose format is left to be found has the toolkit load every image
// format plugin first, to ask each whether it can read it.
QImage ResourceImage(const QString& path);
// The program's icon in the given sizes, of those in ":/icons" (16 to 256).
QIcon ProgramIcon(std::initializer_list<int> sizes);

// The template's "MS Shell Dlg" at its point size, or the nearest face this system has.
QFont DialogFont(const tpl::DialogTemplate& d);
// 9-point bold "Microsoft Sans Serif", or the nearest face this system has.
QFont BoldFont(const FontSpec& spec);
// The dialog font's base units, as the Windows dialog manager measures them.
tpl::DialogBaseUnits BaseUnits(const QFont& font);
QRect ToPixels(const tpl::DialogBaseUnits& units, int x, int y, int cx, int cy);
QColor ToQColor(Colour colour);

// Keeps a fixed-size dialog built from a template inside the free area of its screen (the
// screen less its panels). When the dialog at its font's metrics would not fit with its frame,
// the dialog font shrinks, and the dialog units with it, so the whole dialog fits and keeps its
// proportions, down to tpl::kSmallestFontScale of the template's size (less on a scaled screen,
// see FittingFont). The dialog is placed centred across with a quarter of the free height above
// it, never at a negative place. Until the window shows, the window manager's frame is an
// allowance; once it is known, the dialog is fitted and placed again with the real one.
class ScreenFit : public QObject {
 public:
  // `layOut` sets the dialog's font and its controls' places and sizes for that font.
  ScreenFit(QWidget* dialog, const tpl::DialogTemplate& t,
            std::function<void(const QFont&)> layOut);
  // Chooses the font for the screen, lays the dialog out with it and places it; before show.
  void Fit();
  // The font's size against the template's (1 when nothing had to shrink).
  double scale() const { return scale_; }
  const QFont& designedFont() const { return designed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitWithFrame(const QMargins& frame);
  QWidget* dialog_;
  const tpl::DialogTemplate& template_;
  std::function<void(const QFont&)> layOut_;
  QFont designed_;
  double scale_ = 1.0;
  bool frameSeen_ = false;
  QMargins frame_;
};

// The free area of the screen a window shows on (or would show on).
QRect AvailableArea(const QWidget* window);
// Device pixels per pixel of that screen (1.25 at 125 %).
double ScreenPixelRatio(const QWidget* window);
// The largest font of `designed`'s face, no larger than it and no smaller than
// tpl::kSmallestFontScale of it (on a screen of more than one device pixel per pixel, that
// divided by the ratio: as many device pixels as the smallest size has at 100 %), at whose
// dialog units `cx` x `cy` dialog units fit `room`.
QFont FittingFont(const QFont& designed, int cx, int cy, const QSize& room,
                  double devicePixelRatio = 1.0);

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
  GroupFrame(const QString& title, QWidget* parent);
  const QString& title() const { return title_; }
  void setTitle(const QString& title) {
    title_ = title;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString title_;
};

// The object name of a control: its id, so tests and tools find it.
QString ObjectName(int id);

}  // namespace qtui
