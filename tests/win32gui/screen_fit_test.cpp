// The native dialogs on small screens: a dialog too large for the free area at its font's size
// is built with a smaller point size and then fits, with its proportions; it is placed inside
// its monitor's free area; the program declares per-monitor DPI awareness. The link fields and
// status lines tell the system's accessibility layer what they show.
#include "screen_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "about_dialog.h"
#include "in_memory_template.h"
#include "ui/about_dlg.h"
#include "ui/dialog_template.h"

namespace gui_test {
namespace {

INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The dialog the dialog manager builds from `t` at `points`, not shown.
HWND Build(const tpl::DialogTemplate& t, int points) {
  std::vector<std::uint16_t> block = win32ui::BuildDialogTemplate(t, points);
  return CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                    reinterpret_cast<LPCDLGTEMPLATEA>(block.data()), nullptr,
                                    QuietProc, 0);
}

SIZE WindowSize(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

TEST(NativeScreenFit, ADialogTooLargeForTheAreaShrinksItsFontAndFits) {
  ASSERT_TRUE(win32ui::LoadRichEdit());  // the About dialog's link fields
  const int dpi = win32ui::WindowDpi(nullptr);
  for (const tpl::DialogTemplate* t : {&tpl::UpdateDialog(), &tpl::AboutDialog()}) {
    SCOPED_TRACE(t->id);
    HWND full = Build(*t, t->fontPoints);
    ASSERT_NE(full, nullptr);
    const SIZE fullSize = WindowSize(full);
    RECT fullClient{};
    GetClientRect(full, &fullClient);
    DestroyWindow(full);
    // Room enough: the template's own size.
    const RECT large{0, 0, fullSize.cx + 10, fullSize.cy + 10};
    EXPECT_EQ(win32ui::FittingPointSize(*t, large, dpi), t->fontPoints);
    // A tenth too small each way: a smaller font, never below three quarters of the size.
    const RECT small{0, 0, fullSize.cx * 9 / 10, fullSize.cy * 9 / 10};
    const int points = win32ui::FittingPointSize(*t, small, dpi);
    EXPECT_LT(points, t->fontPoints);
    EXPECT_GE(points, 6);
    HWND fitted = Build(*t, points);
    ASSERT_NE(fitted, nullptr);
    const SIZE size = WindowSize(fitted);
    EXPECT_LE(size.cx, small.right) << points << " points";
    EXPECT_LE(size.cy, small.bottom) << points << " points";
    RECT client{};
    GetClientRect(fitted, &client);
    // The template's proportions, within what whole pixels allow.
    EXPECT_NEAR(double(client.right) / client.bottom, double(fullClient.right) / fullClient.bottom,
                0.08);
    // Placed inside its monitor's free area.
    win32ui::PlaceInWorkArea(fitted);
    RECT placed{};
    GetWindowRect(fitted, &placed);
    const RECT area = win32ui::WorkArea(fitted);
    EXPECT_GE(placed.left, area.left);
    EXPECT_GE(placed.top, area.top);
    DestroyWindow(fitted);
  }
  // Nothing fits: the smallest size.
  EXPECT_EQ(win32ui::FittingPointSize(tpl::UpdateDialog(), RECT{0, 0, 200, 100}, dpi), 6);
}

// The fit counts the whole window, frame and title bar: a free area exactly as large as the
// window the dialog manager builds keeps the template's font, one pixel less height or width
// takes a smaller one, with which the built window fits.
TEST(NativeScreenFit, TheFitCountsTheFrameAndTitleBarToThePixel) {
  ASSERT_TRUE(win32ui::LoadRichEdit());
  const int dpi = win32ui::WindowDpi(nullptr);
  for (const tpl::DialogTemplate* t : {&tpl::UpdateDialog(), &tpl::AboutDialog()}) {
    SCOPED_TRACE(t->id);
    HWND full = Build(*t, t->fontPoints);
    ASSERT_NE(full, nullptr);
    const SIZE fullSize = WindowSize(full);
    RECT client{};
    GetClientRect(full, &client);
    DestroyWindow(full);
    ASSERT_GT(fullSize.cy, client.bottom);  // the title bar and the frame are part of it
    EXPECT_EQ(win32ui::FittingPointSize(*t, RECT{0, 0, fullSize.cx, fullSize.cy}, dpi),
              t->fontPoints);
    const SIZE lessHeight{fullSize.cx, fullSize.cy - 1};
    const SIZE lessWidth{fullSize.cx - 1, fullSize.cy};
    for (const SIZE room : {lessHeight, lessWidth}) {
      SCOPED_TRACE(std::to_string(room.cx) + "x" + std::to_string(room.cy));
      const int points = win32ui::FittingPointSize(*t, RECT{0, 0, room.cx, room.cy}, dpi);
      EXPECT_LT(points, t->fontPoints);
      HWND fitted = Build(*t, points);
      ASSERT_NE(fitted, nullptr);
      const SIZE size = WindowSize(fitted);
      DestroyWindow(fitted);
      EXPECT_LE(size.cx, room.cx) << points << " points";
      EXPECT_LE(size.cy, room.cy) << points << " points";
    }
  }
}

// A 1280 x 720 monitor at 150 % (144 dpi) with its task bar: the dialog at 6 points is taller
// than the free area there, so the font goes below 6 points, never below the pixels 6 points
// have at 96 dpi. At 96 dpi the smallest size stays 6 points.
TEST(NativeScreenFit, ASmallMonitorAt150PercentTakesTheFontBelowSixPoints) {
  const RECT area{0, 0, 1280, 720 - 60};
  const int points = win32ui::FittingPointSize(tpl::UpdateDialog(), area, 144);
  EXPECT_LT(points, 6);
  EXPECT_GE(points, 4);
  EXPECT_EQ(win32ui::FittingPointSize(tpl::UpdateDialog(), RECT{0, 0, 200, 100}, 96), 6);
  EXPECT_EQ(win32ui::FittingPointSize(tpl::UpdateDialog(), RECT{0, 0, 200, 100}, 144), 4);
}

TEST(NativeScreenFit, TheManifestDeclaresPerMonitorDpiAwareness) {
  // The test program carries the program's resources, the manifest among them.
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(nullptr, found));
  EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
  EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
  // The system took it: the program sees the screen's own resolution, unstretched.
  EXPECT_TRUE(IsProcessDPIAware());
}

}  // namespace
}  // namespace gui_test

namespace gui_test {
namespace {

// A standard control's name for the system's accessibility layer (and a screen reader) is its
// window text: a static text's name, a rich edit field's value.
std::string WindowText(HWND control) {
  char text[256] = {};
  GetWindowTextA(control, text, sizeof text);
  return text;
}

TEST(NativeAccessibility, StatusLinesAndLinkFieldsHaveAccessibleNames) {
  ASSERT_TRUE(win32ui::LoadRichEdit());
  HWND update = Build(tpl::UpdateDialog(), tpl::UpdateDialog().fontPoints);
  ASSERT_NE(update, nullptr);
  const struct {
    int id;
    const char* text;
  } lines[] = {{1010, "Sending firmware page  3  of  160"},
               {1011, "Waiting for the device"},
               {1014, "Step 2 of 3"}};
  for (const auto& line : lines) {
    SetDlgItemTextA(update, line.id, line.text);
    EXPECT_EQ(WindowText(GetDlgItem(update, line.id)), line.text) << line.id;
  }
  DestroyWindow(update);

  HWND about = Build(tpl::AboutDialog(), tpl::AboutDialog().fontPoints);
  ASSERT_NE(about, nullptr);
  for (const auto& [id, text] : CAboutDlg::InitialTexts()) {
    SetDlgItemTextA(about, id, text.c_str());
    if (CAboutDlg::IsLinkField(id)) {
      EXPECT_EQ(WindowText(GetDlgItem(about, id)), text) << id;
    }
  }
  DestroyWindow(about);
}

}  // namespace
}  // namespace gui_test
