// The dialogs on the screen they open on: the whole window (frame, title bar, every button)
// inside the screen's free area, the template's proportions kept, the dialog font shrunk only
// as far as needed and never below its smallest size, the place centred across with a quarter
// of the free height above it. CTest runs these on a desktop screen and on laptop screens
// (1366 x 768 at 120 dpi, and at scale 1.5; 1280 x 720 less a panel at 100 %, 125 % and 150 %,
// where the height is what limits the dialog; see tests/gui/screens), and that last screen on a
// real X server under a window manager (fit_on_x11.sh).
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <algorithm>

#include "gui_rig.h"

namespace {

using namespace gui_test;

std::string Describe(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
         std::to_string(r.x()) + "+" + std::to_string(r.y());
}

// What every dialog must hold on the screen it shows on.
void ExpectFitsAndPlaced(QWidget* window, const tpl::DialogTemplate& t, double scale,
                         const tpl::DialogBaseUnits& units) {
  const QRect area = qtui::AvailableArea(window);
  const QRect frame = window->frameGeometry();
  SCOPED_TRACE("area " + Describe(area) + ", frame " + Describe(frame));
  EXPECT_TRUE(area.contains(frame));
  // The window is the template in the dialog units of its font.
  EXPECT_EQ(window->size(), QSize(units.X(t.cx), units.Y(t.cy)));
  // Never below the smallest size, which on a scaled screen is as many device pixels as at 100 %.
  EXPECT_GE(scale, tpl::kSmallestFontScale / std::max(1.0, window->devicePixelRatioF()) - 1e-9);
  EXPECT_LE(scale, 1.0);
  // Shrunk only when the template's own font would not have fitted.
  const tpl::DialogBaseUnits full = qtui::BaseUnits(qtui::DialogFont(t));
  const QMargins margins(
      window->geometry().left() - frame.left(), window->geometry().top() - frame.top(),
      frame.right() - window->geometry().right(), frame.bottom() - window->geometry().bottom());
  const bool fullFits = full.X(t.cx) + margins.left() + margins.right() <= area.width() &&
                        full.Y(t.cy) + margins.top() + margins.bottom() <= area.height();
  if (fullFits) {
    EXPECT_EQ(scale, 1.0);
  } else {
    EXPECT_LT(scale, 1.0);
  }
  // Centred across, a quarter of the free height above it.
  EXPECT_NEAR(frame.left() - area.left(), (area.width() - frame.width()) / 2, 1);
  EXPECT_NEAR(frame.top() - area.top(), (area.height() - frame.height()) / 4, 1);
  // Every button lies on the screen, inside the window.
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    if (button->isHidden()) continue;
    const QRect r(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_TRUE(area.contains(r)) << button->text().toStdString() << " at " << Describe(r);
    EXPECT_TRUE(window->rect().contains(button->geometry())) << button->text().toStdString();
  }
}

TEST(ScreenFit, TheUpdateWindowFitsItsScreen) {
  GuiRig rig;
  ExpectFitsAndPlaced(&rig.window, tpl::UpdateDialog(), rig.window.fontScale(),
                      rig.window.baseUnits());
  std::printf("update window: %s, font scale %.2f, screen area %s, device pixel ratio %.2f\n",
              Describe(rig.window.frameGeometry()).c_str(), rig.window.fontScale(),
              Describe(qtui::AvailableArea(&rig.window)).c_str(), rig.window.devicePixelRatioF());
}

TEST(ScreenFit, TheAboutDialogFitsItsScreen) {
  GuiRig rig;
  bool checked = false;
  rig.onAbout = [&](AboutWindow& about) {
    ExpectFitsAndPlaced(&about, tpl::AboutDialog(), about.fontScale(), about.baseUnits());
    checked = true;
  };
  rig.Click(ctl::kContactInformation);
  ASSERT_TRUE(rig.WaitFor([&] { return checked; }));
}

TEST(ScreenFit, AMessageBoxFitsItsScreen) {
  GuiRig rig;
  QRect frame, area;
  rig.window.OnMessageBoxShown([&](QMessageBox& box) {
    frame = box.frameGeometry();
    area = qtui::AvailableArea(&box);
    box.done(QMessageBox::Ok);
  });
  // A long message of many words, as a port error with its advice is.
  std::string text;
  for (int i = 0; i < 60; ++i) text += "serial port ";
  rig.window.MessageBox(text + "\n\n" + text, std::string("Firmware Update Complete"),
                        mb::kIconInformation);
  ASSERT_FALSE(frame.isEmpty());
  EXPECT_TRUE(area.contains(frame)) << Describe(frame) << " in " << Describe(area);
}

// The font shrinks exactly when the dialog would not fit: room for the template at its own
// font keeps it, a pixel less height (or width) takes the next smaller size that fits.
TEST(ScreenFit, TheFontShrinksFromThePixelWhereTheDialogNoLongerFits) {
  GuiRig rig;  // the application and its fonts
  for (const tpl::DialogTemplate* t : {&tpl::UpdateDialog(), &tpl::AboutDialog()}) {
    SCOPED_TRACE(t->id);
    const QFont designed = qtui::DialogFont(*t);
    const tpl::DialogBaseUnits full = qtui::BaseUnits(designed);
    const QSize exact(full.X(t->cx), full.Y(t->cy));
    EXPECT_EQ(qtui::FittingFont(designed, t->cx, t->cy, exact).pointSizeF(),
              designed.pointSizeF());
    for (const QSize& room : {exact - QSize(0, 1), exact - QSize(1, 0)}) {
      const QFont font = qtui::FittingFont(designed, t->cx, t->cy, room);
      EXPECT_LT(font.pointSizeF(), designed.pointSizeF()) << room.width() << "x" << room.height();
      const tpl::DialogBaseUnits units = qtui::BaseUnits(font);
      EXPECT_LE(units.X(t->cx), room.width());
      EXPECT_LE(units.Y(t->cy), room.height());
    }
  }
}

// Each group frame shows all four of its lines, at any scale: the left one was lost at 1.5.
TEST(ScreenFit, GroupFramesShowTheirLeftLine) {
  GuiRig rig;
  const QImage shot = rig.window.grab().toImage();
  const qreal dpr = shot.devicePixelRatio();
  const QColor line = rig.window.palette().color(QPalette::Mid);
  int frames = 0;
  // The template widgets have no meta-object of their own: told apart by type.
  for (QWidget* w : rig.window.findChildren<QWidget*>()) {
    auto* frame = dynamic_cast<qtui::GroupFrame*>(w);
    if (!frame) continue;
    ++frames;
    const QRect r = frame->geometry();
    const int y = static_cast<int>((r.top() + r.height() * 3 / 4) * dpr);
    auto lineAt = [&](qreal logicalX) {
      const int x0 = static_cast<int>(logicalX * dpr);
      for (int x = x0 - 1; x <= x0 + 2; ++x) {
        if (x >= 0 && x < shot.width() && shot.pixelColor(x, y).rgb() == line.rgb()) return true;
      }
      return false;
    };
    EXPECT_TRUE(lineAt(r.left())) << frame->title().toStdString() << " left, scale " << dpr;
    EXPECT_TRUE(lineAt(r.right())) << frame->title().toStdString() << " right, scale " << dpr;
  }
  EXPECT_EQ(frames, 3);
}

}  // namespace
