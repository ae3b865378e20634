// The dialog templates as data: what every window builds its controls from.
#include "ui/dialog_template.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using tpl::Kind;

// One expected control of the update dialog. Position and size are in dialog units, not pixels, so
// they hold for whatever font the dialog gets.
struct PlaceCase {
  const char* name;
  int id;
  Kind kind;
  const char* text;
  int x, y, cx, cy;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << c.name;
}

class UpdateTemplatePlaces : public testing::TestWithParam<PlaceCase> {};

TEST_P(UpdateTemplatePlaces, ControlHasItsKindTextAndPlace) {
  const PlaceCase& c = GetParam();
  const tpl::ControlTemplate* control = tpl::UpdateDialog().Find(c.id);
  // Stops the test for an id the template lacks, since the lines below dereference the pointer.
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->kind, c.kind);
  // Compares characters, not pointers. A null text would not match an empty one, so controls
  // without a caption must carry an empty string.
  EXPECT_STREQ(control->text, c.text);
  EXPECT_EQ(control->x, c.x);
  EXPECT_EQ(control->y, c.y);
  EXPECT_EQ(control->cx, c.cx);
  EXPECT_EQ(control->cy, c.cy);
}

// The port buttons have id 2000 plus the port number and stand in two rows of eleven, 56 units
// apart: COM11 is at 24 + 10 * 56 = 584, and COM12 starts again at 24, 16 units lower. Checking
// the ends of both rows pins the grid. The four bottom buttons are 120 units apart, from 93 to
// 453.
INSTANTIATE_TEST_SUITE_P(
    Template102, UpdateTemplatePlaces,
    testing::Values(
        PlaceCase{"Done", 2, Kind::kPushButton, "Done", 453, 372, 100, 14},
        PlaceCase{"ProductLine", 1017, Kind::kStatic, "", 11, 6, 624, 12},
        PlaceCase{"Com1", 2001, Kind::kRadioButton, "COM1", 24, 36, 36, 10},
        PlaceCase{"Com11", 2011, Kind::kRadioButton, "COM11", 584, 36, 36, 10},
        PlaceCase{"Com12", 2012, Kind::kRadioButton, "COM12", 24, 52, 36, 10},
        PlaceCase{"Com22", 2022, Kind::kRadioButton, "COM22", 584, 52, 36, 10},
        PlaceCase{"Instructions", 1100, Kind::kStatic, "", 28, 120, 592, 136},
        PlaceCase{"Detailed", 1022, Kind::kPushButton, "Detailed\nInstructions", 576, 231, 52, 22},
        PlaceCase{"FileLine", 1008, Kind::kStatic, "Firmware file  =", 20, 284, 608, 8},
        PlaceCase{"VersionLine", 1009, Kind::kStatic, "Firmware version  =", 20, 296, 608, 8},
        PlaceCase{"BootLine", 1007, Kind::kStatic, "Boot loader version  =", 20, 308, 608, 8},
        PlaceCase{"Progress", 1010, Kind::kStatic, "Sending hex file row  X  of  Y", 20, 320, 608,
                  8},
        PlaceCase{"Status", 1011, Kind::kStatic, "", 20, 332, 608, 12},
        PlaceCase{"Refresh", 1012, Kind::kPushButton, "Refresh Serial Ports", 213, 372, 100, 14},
        PlaceCase{"Begin", 1006, Kind::kPushButton, "Begin Update", 333, 372, 100, 14},
        PlaceCase{"Contact", 1016, Kind::kPushButton, "Contact Information", 93, 372, 100, 14},
        PlaceCase{"Step", 1014, Kind::kStatic, "", 20, 348, 608, 12},
        PlaceCase{"Logo", 1033, Kind::kPicture, "", 28, 92, 29, 25},
        PlaceCase{"LogoCaption", 1032, Kind::kStatic, "", 60, 92, 560, 22}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

// Collects ids in template order, which is also the order in which the Tab key visits the
// controls, so moving a control in the template changes the result.
std::vector<int> TabStops(const tpl::DialogTemplate& d) {
  std::vector<int> ids;
  for (const auto& c : d.controls) {
    if (c.style & tpl::kTabStop) ids.push_back(c.id);
  }
  return ids;
}

TEST(DialogTemplates, SizesFontsAndTabOrder) {
  const tpl::DialogTemplate& update = tpl::UpdateDialog();
  EXPECT_EQ(update.cx, 647);
  EXPECT_EQ(update.cy, 392);
  EXPECT_STREQ(update.fontFace, "MS Shell Dlg");
  EXPECT_EQ(update.fontPoints, 8);
  EXPECT_EQ(update.controls.size(), 40u);
  // Of the port buttons only the first is a tab stop: Tab enters the group once, and the arrow
  // keys move inside it.
  EXPECT_EQ(TabStops(update), (std::vector<int>{2, 2001, 1022, 1012, 1006, 1016}));
  EXPECT_EQ(update.controls.front().id, 2);  // "Done" is the first tab stop

  const tpl::DialogTemplate& about = tpl::AboutDialog();
  EXPECT_EQ(about.cx, 318);
  EXPECT_EQ(about.cy, 241);
  EXPECT_EQ(TabStops(about), (std::vector<int>{1}));
  EXPECT_TRUE(about.Find(1)->style & tpl::kDefault);
  // No push button of the update dialog is the default one.
  for (const auto& c : update.controls) EXPECT_FALSE(c.style & tpl::kDefault) << c.id;
}

TEST(DialogTemplates, IdsAreUniqueAndControlsLieInsideTheirDialog) {
  for (const tpl::DialogTemplate* d : {&tpl::UpdateDialog(), &tpl::AboutDialog()}) {
    std::set<int> ids;
    for (const auto& c : d->controls) {
      // Controls that are never looked up share this one id, so they are left out of the
      // uniqueness check but still have to fit inside the dialog.
      if (c.id != tpl::kNoId) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
      }
      EXPECT_LE(c.x + c.cx, d->cx) << c.id;
      EXPECT_LE(c.y + c.cy, d->cy) << c.id;
    }
  }
}

TEST(DialogTemplates, AboutDialogLinkFieldsAndTexts) {
  const tpl::DialogTemplate& about = tpl::AboutDialog();
  for (int id : {1081, 1082, 1083}) {
    const tpl::ControlTemplate* c = about.Find(id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, Kind::kLinkField);
    EXPECT_FALSE(c->style & tpl::kTabStop);
    // This window class is registered by the rich edit library, which has to be loaded before a
    // dialog with such a control can be created.
    EXPECT_STREQ(tpl::Win32ClassName(*c), "RichEdit20A");
  }
  EXPECT_STREQ(about.Find(1035)->text, "Contact information: ");
  EXPECT_STREQ(about.Find(1041)->text, "Address:");
  // With this style an ampersand in the text is shown as it is; without it, the ampersand would be
  // dropped and the next character underlined.
  EXPECT_TRUE(about.Find(1015)->style & tpl::kNoPrefix);
  EXPECT_FALSE(about.Find(1019)->style & tpl::kNoPrefix);
}

// Pins the exact bits handed to Windows. Every control has 0x50000000 for child and visible;
// 0x20000 adds a group start and 0x10000 a tab stop, and the low bits depend on the control's
// class. So 0x50030009 is child, visible, group, tab stop and auto radio button (9).
TEST(DialogTemplates, WindowsStyles) {
  const tpl::DialogTemplate& update = tpl::UpdateDialog();
  EXPECT_EQ(tpl::Win32Style(*update.Find(2)), 0x50030000u);     // child, visible, group, tab
  EXPECT_EQ(tpl::Win32Style(*update.Find(2001)), 0x50030009u);  // auto radio button
  EXPECT_EQ(tpl::Win32Style(*update.Find(1017)), 0x50020081u);  // group, centred, no prefix
  EXPECT_EQ(tpl::Win32Style(*update.Find(1032)), 0x50020280u);  // group, vertically centred
  EXPECT_EQ(tpl::Win32Style(*update.Find(1022)), 0x50012000u);  // multi-line
  EXPECT_EQ(tpl::Win32DialogStyle(update), 0x80CA00C0u);
  EXPECT_EQ(tpl::Win32DialogExStyle(update), 0x40000u);
  EXPECT_EQ(tpl::Win32Style(*tpl::AboutDialog().Find(1)), 0x50030001u);
  EXPECT_EQ(tpl::Win32Style(*tpl::AboutDialog().Find(1036)), 0x50020000u);  // a plain text
  // The port buttons are one group: the first starts it, the control after the last ends it.
  const auto& controls = update.controls;
  // Reads the group bit from the final Windows style rather than the template's own flags, because
  // that is what decides how far the arrow keys and the automatic radio selection reach.
  auto startsGroup = [](const tpl::ControlTemplate& c) {
    return (tpl::Win32Style(c) & 0x00020000u) != 0;  // WS_GROUP
  };
  // Stopping one short of the end keeps the look at the following control inside the list.
  for (std::size_t i = 0; i + 1 < controls.size(); ++i) {
    const int id = controls[i].id;
    if (id < 2001 || id > 2022) continue;
    EXPECT_EQ(startsGroup(controls[i]), id == 2001) << id;
    if (id == 2022) {
      EXPECT_TRUE(startsGroup(controls[i + 1]));
    }
  }
}

TEST(DialogTemplates, PlacementInTheAvailableArea) {
  struct Case {
    int w, h;
    tpl::Area area;
    int x, y;
  };
  // Width is centred, but only a quarter of the spare height goes above the window. First case:
  // (1024 - 480) / 2 = 272 and (768 - 420) / 4 = 87. With panels the area's own origin is added:
  // 60 + 242 = 302 and 28 + 73 = 101. Each axis is limited separately, so the last case is centred
  // across at 62 yet sits at the top edge, 32.
  const Case cases[] = {
      {480, 420, {0, 0, 1024, 768}, 272, 87},
      // A panel on top and one on the left: the same rule inside what is left.
      {480, 420, {60, 28, 964, 712}, 302, 101},
      // Larger than the area: its left and top edges, never a negative place.
      {1100, 800, {0, 0, 1024, 768}, 0, 0},
      {1100, 803, {0, 32, 1024, 736}, 0, 32},
      {900, 803, {0, 32, 1024, 736}, 62, 32},
  };
  for (const Case& c : cases) {
    const tpl::Point p = tpl::PlaceInArea(c.w, c.h, c.area);
    EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h;
  }
}

// Four horizontal units make one base width and eight vertical units one base height. Fractions
// are cut off, not rounded: 647 * 6 / 4 is 970.5 and gives 970, while 392 * 13 / 8 is exactly 637.
TEST(DialogTemplates, DialogUnitsFollowTheFont) {
  const tpl::DialogBaseUnits units{6, 13};
  EXPECT_EQ(units.X(647), 970);
  EXPECT_EQ(units.Y(392), 637);
  EXPECT_EQ(units.X(4), 6);
  EXPECT_EQ(units.Y(8), 13);
}

}  // namespace
