// The update dialog and the About dialog in their Qt windows: controls by id, places, tab
// order, fonts and colours by state, the keys and the close box, the About paths and the links.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "build_texts.h"
#include "app/firmware_trust_setup.h"
#include "gui_rig.h"
#include "signature/minisign.h"
#include "ui/dialog_texts.h"

namespace {

using namespace gui_test;

// The state test compares effectiveColour() with these exact RGB values, so even a slightly
// different shade fails it.
const QColor kDarkRed(192, 0, 0);
const QColor kGreen(0, 128, 0);
const std::string kProduct = build_texts::kProductText;

// The template's coordinates go through the window's own base units, so the expected pixel places
// scale with those units instead of being fixed numbers.
QRect TemplatePlace(const tpl::DialogBaseUnits& units, const tpl::ControlTemplate& c) {
  return qtui::ToPixels(units, c.x, c.y, c.cx, c.cy);
}

// Qt's own classes are tested with qobject_cast, the qtui classes with dynamic_cast, which needs
// only RTTI. A null pointer gives false for every kind. Pictures and icons are both accepted as
// any QLabel, so this check cannot tell one from the other.
bool IsKind(QWidget* w, tpl::Kind kind) {
  switch (kind) {
    case tpl::Kind::kPushButton:
      return qobject_cast<QPushButton*>(w) != nullptr;
    case tpl::Kind::kRadioButton:
      return qobject_cast<QRadioButton*>(w) != nullptr;
    case tpl::Kind::kGroupBox:
      return dynamic_cast<qtui::GroupFrame*>(w) != nullptr;
    case tpl::Kind::kStatic:
      return dynamic_cast<qtui::StaticText*>(w) != nullptr;
    case tpl::Kind::kPicture:
    case tpl::Kind::kIcon:
      return qobject_cast<QLabel*>(w) != nullptr;
    case tpl::Kind::kLinkField:
      return dynamic_cast<qtui::LinkField*>(w) != nullptr;
  }
  // Reached when a kind has no case above; the callers' EXPECT_TRUE then fails and shows that the
  // new kind needs a case here.
  return false;
}

// Notes the focused widget's object name before each Tab press, so the first entry is the start
// widget itself if it accepts the focus. To see the order wrap round, ask for one step more than
// there are tab stops.
QStringList TabOrder(QWidget* start, int steps) {
  QStringList order;
  start->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < steps; ++i) {
    QWidget* focus = QApplication::focusWidget();
    order << (focus ? focus->objectName() : QStringLiteral("none"));
    // The key goes to whichever widget has the focus now, as a real key press would; the start
    // widget gets it only when nothing is focused.
    QTest::keyClick(focus ? focus : start, Qt::Key_Tab);
  }
  return order;
}

TEST(UpdateWindow, EveryControlOfTheTemplateByIdKindAndPlace) {
  GuiRig rig;
  const tpl::DialogBaseUnits& units = rig.window.baseUnits();
  EXPECT_EQ(rig.window.size(), QSize(units.X(647), units.Y(392)));
  for (const tpl::ControlTemplate& c : tpl::UpdateDialog().controls) {
    // A control without an id cannot be fetched through Control(id), so it is passed over here.
    if (c.id == tpl::kNoId) continue;
    SCOPED_TRACE(c.id);
    QWidget* w = rig.Control(c.id);
    // This must be an ASSERT: the pointer is dereferenced below.
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsKind(w, c.kind));
    // QRect::setTop moves only the top edge and leaves the bottom where it was, so the expected
    // field gets taller rather than sliding up.
    QRect expected = TemplatePlace(units, c);
    // Without a logo the instructions start at the logo's row.
    if (c.id == ctl::kInstructions) expected.setTop(units.Y(92));
    EXPECT_EQ(w->geometry(), expected);
  }
  // The group boxes, by their titles.
  QStringList titles;
  for (QWidget* w : rig.window.findChildren<QWidget*>()) {
    if (auto* box = dynamic_cast<qtui::GroupFrame*>(w)) titles << box->title();
  }
  // The comparison covers order as well as wording, so creating the boxes in another sequence also
  // fails.
  EXPECT_EQ(titles, (QStringList{"Serial Port: ", "Instructions: ", "Firmware Update Status: "}));
}

// The firmware lines keep their texts; the checked image's SHA-256 and signer are in their tool
// tips and accessible descriptions. Firmware that must be signed and is not is refused with
// the firmware warning, and "Begin Update" stays disabled.
TEST(UpdateWindow, TheFirmwareLinesTellTheSignerAndUnsignedFirmwareIsRefused) {
  std::vector<std::string> notes;
  // Passed to the rigs by address and altered between the two, so it is declared outside the inner
  // block and outlives both windows.
  FirmwareTrust trust;
  trust.keys = BuiltInFirmwareKeys(notes);
  {
    // The inner block destroys this rig before the second one opens with the stricter trust
    // settings.
    GuiRig rig({}, 3, &trust);
    // The digest is computed here from the rig's image bytes, so the tool tip is checked against
    // the content and not against a stored text.
    const std::string digest = minisign::HexText(minisign::Sha256(rig.image));
    for (int id : {ctl::kFirmwareFileLine, ctl::kFirmwareVersionLine}) {
      QWidget* line = rig.Control(id);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->toolTip().toStdString(),
                "SHA-256 " + digest + ", signed by Quorvane Systems demo key "
                "RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs");
      EXPECT_EQ(line->accessibleDescription(), line->toolTip());
    }
    EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareVersionLine), "Firmware version  =  2.00 Test");
    EXPECT_TRUE(rig.boxes.empty());
    // The About dialog tells them too: its tool tip over its texts, and to screen readers.
    QString aboutTip, aboutDescription, textTip;
    // Set before the click, because the hook gets the dialog only while it is being shown. It
    // copies the texts into locals, and the checks run on those copies after the wait.
    rig.onAbout = [&](AboutWindow& about) {
      aboutTip = about.toolTip();
      aboutDescription = about.accessibleDescription();
      // A text of its own has no tip: the dialog's shows over it.
      textTip = about.Control(1018)->toolTip();
    };
    rig.Click(ctl::kContactInformation);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.aboutShown == 1; }));
    EXPECT_EQ(aboutTip.toStdString(), "Firmware fw.bin: SHA-256 " + digest +
                                          ", signed by Quorvane Systems demo key "
                                          "RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs");
    EXPECT_EQ(aboutDescription, aboutTip);
    EXPECT_TRUE(textTip.isEmpty());
  }
  trust.requireSignature = true;
  trust.requireReason = "firmware from --firmware-folder must be signed";
  // The same keys are trusted as before, but the image is now left unsigned while a signature is
  // required. The refusal is expected as soon as the window has opened, with no click.
  GuiRig rig({}, 3, &trust, /*sign=*/false);
  ASSERT_EQ(rig.boxes.size(), 1u);
  EXPECT_EQ(rig.boxes[0].caption.toStdString(), "Tallyvane VT3.6 Vavar Azidor Eviv Update");
  EXPECT_EQ(rig.boxes[0].icon, QMessageBox::Warning);
  // Only the decisive part of the message is looked for, so the surrounding wording can change
  // without breaking the test.
  EXPECT_NE(rig.boxes[0].text.toStdString().find("is not signed by a key this computer trusts"),
            std::string::npos);
  EXPECT_FALSE(rig.Control(ctl::kBeginCancel)->isEnabled());
  // For a refused image the line must show no digest or signer at all, so that it cannot be taken
  // for a checked one.
  EXPECT_TRUE(rig.Control(ctl::kFirmwareFileLine)->toolTip().isEmpty());
}

// The image is replaced after the window opened: "Begin Update" checks it again and refuses
// it, and nothing reaches the device.
TEST(UpdateWindow, AnImageChangedAfterTheCheckIsRefusedAtBeginUpdate) {
  std::vector<std::string> notes;
  FirmwareTrust trust;
  trust.keys = BuiltInFirmwareKeys(notes);
  GuiRig rig({}, 3, &trust);
  ASSERT_TRUE(rig.boxes.empty());
  // The opening check has to pass first; otherwise the refusal below would prove nothing about the
  // second check.
  ASSERT_TRUE(rig.Control(ctl::kBeginCancel)->isEnabled());
  std::vector<std::uint8_t> changed = rig.image;
  // Flipping one bit keeps the file's length the same, so only a check of the content can notice
  // the change. The index needs an image of more than 300 bytes.
  changed[300] ^= 0x01;
  rig.programDir.Write("fw.bin", changed);

  rig.Click(ctl::kBeginCancel);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.boxes.size() == 1; }));
  EXPECT_NE(rig.boxes[0].text.toStdString().find("does not match the image"), std::string::npos)
      << rig.boxes[0].text.toStdString();
  EXPECT_EQ(rig.boxes[0].icon, QMessageBox::Warning);
  EXPECT_FALSE(rig.dlg->Session().IsWaiting());
  EXPECT_FALSE(rig.Control(ctl::kBeginCancel)->isEnabled());
  // Together with the missing page image below, this shows that the refusal leaves neither traffic
  // on the device side nor a Hex.tmp in the temporary folder.
  EXPECT_TRUE(rig.device.Heard().empty());
  EXPECT_FALSE(std::filesystem::exists(rig.tempDir.folder() + "Hex.tmp"));
}

// The image is replaced once the page image is written: what reaches the device is the image
// that was checked, or the update is refused; never the replacement.
TEST(UpdateWindow, AnImageReplacedDuringTheUpdateIsNeverWhatIsSent) {
  std::vector<std::string> notes;
  FirmwareTrust trust;
  trust.keys = BuiltInFirmwareKeys(notes);
  GuiRig rig({}, 3, &trust);
  const std::string pageImage = rig.tempDir.folder() + "Hex.tmp";
  rig.Click(ctl::kBeginCancel);
  // The page image's appearance is the signal that the update is under way, so the replacement
  // falls after the start and not before the check at "Begin Update".
  ASSERT_TRUE(rig.WaitFor([&] { return std::filesystem::exists(pageImage); }));
  std::vector<std::uint8_t> changed = rig.image;
  // XOR with 0xFF inverts every bit of the byte, so the replacement is certain to differ from the
  // checked image and the comparisons below can tell the two apart.
  changed[10] ^= 0xFF;
  rig.programDir.Write("fw.bin", changed);

  // Both conditions are needed: a message box has been seen, and the session is no longer waiting,
  // so the device's final state can be read.
  ASSERT_TRUE(rig.WaitFor([&] { return !rig.boxes.empty() && !rig.dlg->Session().IsWaiting(); }));
  EXPECT_NE(rig.device.Image(), changed);
  // Either outcome is accepted, because it depends on timing whether the replacement is noticed. A
  // completed update must hold exactly the checked image; an uncompleted one must have told the
  // user why.
  if (rig.device.Completed()) {
    EXPECT_EQ(rig.device.Image(), rig.image);
  } else {
    EXPECT_NE(rig.boxes.front().text.toStdString().find("does not match the image"),
              std::string::npos)
        << rig.boxes.front().text.toStdString();
  }
}

TEST(UpdateWindow, TextsVisibilityFocusAndTabOrderWhenItOpens) {
  GuiRig rig;
  EXPECT_EQ(rig.window.windowTitle().toStdString(), kProduct + " Firmware Update");
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kProductLine),
            "Use to update the " + kProduct +
                " firmware in Kadro Mobile via the Docking Station "
                "serial port.");
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kInstructions), dialog_texts::Instructions());
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareVersionLine), "Firmware version  =  2.00 Test");
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kStepLine), "");
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirstPortButton), "COM3");
  EXPECT_TRUE(qobject_cast<QRadioButton*>(rig.Control(ctl::kFirstPortButton))->isChecked());
  // These controls must exist but stay hidden; a missing one would be a null pointer here, not a
  // pass.
  for (int id : {ctl::kDetailedInstructions, ctl::kLogo, ctl::kLogoCaption}) {
    EXPECT_FALSE(rig.Control(id)->isVisible()) << id;
  }
  // Port buttons have consecutive ids from kFirstPortButton. The rig offers COM3 on the first, so
  // the next one must stay hidden.
  EXPECT_FALSE(rig.Control(ctl::kFirstPortButton + 1)->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), rig.Control(ctl::kDone));
  EXPECT_FALSE(rig.window.windowIcon().pixmap(32).isNull());
  // In a QDialog, a push button is autoDefault unless told otherwise, and Enter would then press
  // it. The Enter case of KeysAndCloseBox relies on no button being set that way.
  for (QPushButton* b : rig.window.findChildren<QPushButton*>()) {
    EXPECT_FALSE(b->isDefault() || b->autoDefault()) << b->objectName().toStdString();
  }
  // Six steps over five stops: the list starts at Done, "2", and the last entry is "2" again,
  // which shows that the order closes into a ring.
  EXPECT_EQ(TabOrder(rig.Control(ctl::kDone), 6),
            (QStringList{"2", "2001", "1012", "1006", "1016", "2"}));
}

// Walks through idle, waiting and cancelled. The status line must turn bold and dark red while the
// session waits and then return to exactly the look it had at the start.
TEST(UpdateWindow, FontsAndColoursFollowTheSessionState) {
  FaultPlan plan;
  // With no answer to the boot request, the waiting state lasts until the test cancels it, so the
  // checks do not race against the update's progress.
  plan.silentBootRequest = true;  // the session keeps waiting
  GuiRig rig(plan);
  auto text = [&](int id) { return dynamic_cast<qtui::StaticText*>(rig.Control(id)); };
  // The normal look is taken from the window before the update starts, so the test does not depend
  // on the desktop's font and theme.
  const QFont normal = rig.window.font();
  const QColor normalColour = text(ctl::kStatusLine)->palette().color(QPalette::WindowText);

  EXPECT_TRUE(text(ctl::kProductLine)->effectiveFont().bold());
  EXPECT_EQ(text(ctl::kProductLine)->effectiveFont().pointSize(), 9);
  EXPECT_EQ(text(ctl::kProductLine)->effectiveColour(), kDarkRed);
  EXPECT_EQ(text(ctl::kStatusLine)->effectiveFont(), normal);
  EXPECT_EQ(text(ctl::kStatusLine)->effectiveColour(), normalColour);
  EXPECT_EQ(text(ctl::kFirmwareFileLine)->effectiveFont(), normal);

  rig.Click(ctl::kBeginCancel);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.dlg->Session().IsWaiting(); }));
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kBeginCancel), "Cancel Update");
  EXPECT_TRUE(text(ctl::kStatusLine)->effectiveFont().bold());
  EXPECT_EQ(text(ctl::kStatusLine)->effectiveColour(), kDarkRed);
  EXPECT_TRUE(text(ctl::kStepLine)->effectiveFont().bold());
  EXPECT_EQ(text(ctl::kStepLine)->effectiveColour(), kGreen);

  // The same button that began the update now reads "Cancel Update", so a second click on the same
  // id ends it.
  rig.Click(ctl::kBeginCancel);  // cancel
  ASSERT_TRUE(rig.WaitFor([&] { return !rig.dlg->Session().IsWaiting(); }));
  EXPECT_EQ(text(ctl::kStatusLine)->effectiveFont(), normal);
  EXPECT_EQ(text(ctl::kStatusLine)->effectiveColour(), normalColour);
  EXPECT_EQ(rig.window.waitCursorShown(), false);
}

// How the user tries to close the window or press Enter.
enum class Input { kEnter, kEscape, kCloseBox, kContextMenuClose };

// Keys go to the focused widget, as they would from a keyboard, and not to the window directly, so
// a child that handles Enter or Escape itself is tested too.
void Give(GuiRig& rig, Input input) {
  switch (input) {
    case Input::kEnter:
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      break;
    case Input::kEscape:
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      break;
    case Input::kCloseBox:
      rig.window.close();
      break;
    case Input::kContextMenuClose: {
      QMenu* menu = rig.window.BuildContextMenu();
      menu->findChild<QAction*>(QString::number(sysmenu::kClose))->trigger();
      // Deletion is left to the event loop, so the menu is not destroyed while handlers of the
      // triggered action may still be running.
      menu->deleteLater();
      break;
    }
  }
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. closesWhenIdle applies to BeforeAnUpdate alone; in the other two tests no input may
// close the window.
struct CloseCase {
  const char* name;
  Input input;
  bool closesWhenIdle;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// CloseCase; without it a failure would print the struct's raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

class KeysAndCloseBox : public testing::TestWithParam<CloseCase> {};

TEST_P(KeysAndCloseBox, BeforeAnUpdate) {
  GuiRig rig;
  Give(rig, GetParam().input);
  ASSERT_TRUE(rig.Settle());
  // An end result is present only once the dialog has ended. Escape, the close box and the menu's
  // Close must all give the same result as the Done button.
  EXPECT_EQ(rig.window.endResult().has_value(), GetParam().closesWhenIdle);
  if (GetParam().closesWhenIdle) {
    EXPECT_EQ(*rig.window.endResult(), ctl::kDone);
  }
  EXPECT_EQ(rig.window.isVisible(), !GetParam().closesWhenIdle);
  EXPECT_FALSE(rig.dlg->Session().IsWaiting());
}

TEST_P(KeysAndCloseBox, WhileTheSessionWaitsNothingHappens) {
  FaultPlan plan;
  plan.silentBootRequest = true;
  GuiRig rig(plan);
  rig.Click(ctl::kBeginCancel);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.dlg->Session().IsWaiting(); }));
  Give(rig, GetParam().input);
  ASSERT_TRUE(rig.Settle());
  EXPECT_FALSE(rig.window.endResult().has_value());
  EXPECT_TRUE(rig.window.isVisible());
  EXPECT_TRUE(rig.dlg->Session().IsWaiting());
  // The port must still be open as well: an input that quietly ended the session would otherwise
  // be easy to miss.
  EXPECT_TRUE(rig.line.IsOpen());
}

TEST_P(KeysAndCloseBox, DuringTheTransferNothingHappens) {
  GuiRig rig(FaultPlan{}, 6);
  bool given = false;
  // The hook puts the input in the middle of the transfer, at pump 2. The flag keeps it to a
  // single delivery, even if the hook is called with 2 again while the input is being handled.
  rig.window.duringPump = [&](int pump) {
    if (pump == 2 && !given) {
      given = true;
      Give(rig, GetParam().input);
    }
  };
  rig.Click(ctl::kBeginCancel);
  // Waiting for an empty queue gives any message the input left behind its chance to act before
  // the window is checked.
  ASSERT_TRUE(rig.WaitFor([&] { return !rig.boxes.empty() && rig.window.queuedMessages() == 0; }));
  // Without this, a transfer that never reached pump 2 would pass although no input had been
  // given.
  EXPECT_TRUE(given);
  EXPECT_FALSE(rig.window.endResult().has_value());
  EXPECT_TRUE(rig.device.Completed());
  EXPECT_EQ(rig.device.Image(), rig.image);
  EXPECT_EQ(rig.boxes.front().caption, "Firmware Update Complete");
}

// Four inputs times three tests make twelve runs, with names such as
// UpdateWindow/KeysAndCloseBox.BeforeAnUpdate/Escape.
INSTANTIATE_TEST_SUITE_P(
    UpdateWindow, KeysAndCloseBox,
    testing::Values(CloseCase{"Enter", Input::kEnter, false},
                    CloseCase{"Escape", Input::kEscape, true},
                    CloseCase{"CloseBox", Input::kCloseBox, true},
                    CloseCase{"ContextMenuClose", Input::kContextMenuClose, true}),
    [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST(UpdateWindow, ContextMenuAboutAndContactButtonOpenTheSameAboutDialog) {
  GuiRig rig;
  QMenu* menu = rig.window.BuildContextMenu();
  QAction* about = menu->findChild<QAction*>(QString::number(sysmenu::kAbout));
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text().toStdString(), dialog_texts::AboutMenuItem());
  EXPECT_TRUE(about->isEnabled());
  about->trigger();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.aboutShown == 1; }));
  // Kept aside because the second opening sets aboutCaption again.
  const QString fromMenu = rig.aboutCaption;
  menu->deleteLater();

  rig.Click(ctl::kContactInformation);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.aboutShown == 2; }));
  EXPECT_EQ(rig.aboutCaption, fromMenu);
  EXPECT_EQ(rig.aboutCaption.toStdString(), "About " + kProduct + " Update");
}

TEST(UpdateWindow, AboutIsGreyedAndDoesNothingWhileTheSessionWaits) {
  FaultPlan plan;
  plan.silentBootRequest = true;
  GuiRig rig(plan);
  rig.Click(ctl::kBeginCancel);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.dlg->Session().IsWaiting(); }));
  QMenu* menu = rig.window.BuildContextMenu();
  QAction* about = menu->findChild<QAction*>(QString::number(sysmenu::kAbout));
  QAction* close = menu->findChild<QAction*>(QString::number(sysmenu::kClose));
  EXPECT_FALSE(about->isEnabled());
  EXPECT_FALSE(close->isEnabled());
  // Even delivered, the commands do nothing while greyed.
  rig.window.PostMessage(wm::kSysCommand, sysmenu::kAbout, 0);
  // Posting straight to the queue goes round the disabled menu item and button, so this tests the
  // dialog's own refusal and not just the greying.
  rig.window.PostMessage(wm::kCommand, ctl::kContactInformation, 0);
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.aboutShown, 0);
  menu->deleteLater();
}

TEST(AboutWindow, TextsLinksAndFocus) {
  GuiRig rig;
  std::vector<std::string> opened;
  QStringList focusAfterTabs;
  QString focusAfterLinkFocus;
  QString texts[4];
  // Everything is done and recorded inside the hook, while the dialog is open; the expectations
  // follow after it.
  rig.onAbout = [&](AboutWindow& about) {
    auto link = [&](int id) { return about.Control(id); };
    texts[0] = dynamic_cast<qtui::StaticText*>(about.Control(1015))->text();
    texts[1] = dynamic_cast<qtui::LinkField*>(link(1081))->text();
    texts[2] = dynamic_cast<qtui::LinkField*>(link(1082))->text();
    texts[3] = dynamic_cast<qtui::LinkField*>(link(1083))->text();
    // Moves, releases, the right button: nothing opens.
    QTest::mouseMove(link(1082), QPoint(3, 3));
    QTest::mouseRelease(link(1082), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mousePress(link(1081), Qt::RightButton, {}, QPoint(3, 3));
    QTest::mouseRelease(link(1081), Qt::RightButton, {}, QPoint(3, 3));
    // A snapshot from before the left presses. It must be empty, while rig.shell.opened goes on to
    // collect the three links.
    opened = rig.shell.opened;
    // A left press on each, in turn.
    for (int id : {1082, 1083, 1081}) QTest::mousePress(link(id), Qt::LeftButton, {}, QPoint(3, 3));
    // Each link is given the focus in turn and the name of the widget that really ends up with it
    // is appended, so three bounces back to OK, named "1", read as "111".
    for (int id : {1081, 1082, 1083}) {
      link(id)->setFocus(Qt::MouseFocusReason);
      focusAfterLinkFocus += QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                         : QStringLiteral("none");
    }
    // Three Tabs from OK that name OK each time show that it is the only tab stop.
    focusAfterTabs = TabOrder(about.okButton(), 3);
  };
  rig.Click(ctl::kContactInformation);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.aboutShown == 1; }));

  EXPECT_EQ(texts[0].toStdString(), std::string("Version ") + build_texts::kVersionText);
  EXPECT_EQ(texts[1].toStdString(), build_texts::kWebAddress);
  EXPECT_EQ(texts[2].toStdString(), build_texts::kSalesEmail);
  EXPECT_EQ(texts[3].toStdString(), build_texts::kSupportEmail);
  EXPECT_TRUE(opened.empty());
  const std::string subject = "?Subject=Firmware%20Update%20Program";
  // The order follows the presses: 1082 sales, 1083 support, 1081 web. No left release is sent
  // after them, so the press alone has to open the link.
  EXPECT_EQ(rig.shell.opened,
            (std::vector<std::string>{std::string("mailto:") + build_texts::kSalesEmail + subject,
                                      std::string("mailto:") + build_texts::kSupportEmail + subject,
                                      std::string("http://") + build_texts::kWebAddress}));
  EXPECT_EQ(focusAfterLinkFocus, "111");  // OK, every time
  EXPECT_EQ(focusAfterTabs, (QStringList{"1", "1", "1"}));
}

TEST(AboutWindow, EveryControlOfTheTemplateByIdKindAndPlace) {
  GuiRig rig;
  rig.onAbout = [&](AboutWindow& about) {
    const tpl::DialogBaseUnits& units = about.baseUnits();
    EXPECT_EQ(about.size(), QSize(units.X(318), units.Y(241)));
    for (const tpl::ControlTemplate& c : tpl::AboutDialog().controls) {
      if (c.id == tpl::kNoId) continue;
      SCOPED_TRACE(c.id);
      QWidget* w = about.Control(c.id);
      // Inside a lambda, ASSERT leaves only the lambda; the test itself goes on to the wait below
      // and is still reported as failed.
      ASSERT_NE(w, nullptr);
      EXPECT_TRUE(IsKind(w, c.kind));
      EXPECT_EQ(w->geometry(), TemplatePlace(units, c));
    }
    // Unlike the update window, this dialog has a default button, so Enter presses OK.
    EXPECT_TRUE(about.okButton()->isDefault());
    EXPECT_EQ(about.focusWidget(), about.okButton());
  };
  rig.Click(ctl::kContactInformation);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.aboutShown == 1; }));
}

}  // namespace

namespace {

// Counts the paint events of the widget it is installed on. Returning false lets each event go on
// to the widget, so watching does not change the painting.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// What the window does while the dialog waits (the clock calls it during pauses and byte
// waits): it repaints, and holds back every message of the dialog until the wait is over.
TEST(UpdateWindow, WaitsRepaintButDeliverNoDialogMessage) {
  GuiRig rig;
  // Paints and messages left over from opening are finished first; otherwise they could be counted
  // as the work of the wait.
  ASSERT_TRUE(rig.Settle());
  PaintCounter counter;
  QWidget* status = rig.Control(ctl::kStatusLine);
  status->installEventFilter(&counter);

  // The command is posted, not sent, so it sits in the queue when the wait begins. The text change
  // gives the status line a reason to repaint.
  rig.window.PostMessage(wm::kCommand, ctl::kContactInformation, 0);
  rig.window.SetDlgItemText(ctl::kStatusLine, "changed during the wait");
  // Called directly here in place of the clock, so exactly one wait is tested.
  rig.window.OnWaitIdle();
  // At least one, since Qt may merge or repeat paints; the exact number is not part of the rule.
  EXPECT_GE(counter.paints, 1);
  EXPECT_EQ(rig.aboutShown, 0);
  // The message is held and not lost: one is still queued although no About dialog has opened.
  EXPECT_EQ(rig.window.queuedMessages(), 1u);
  EXPECT_EQ(rig.window.waits(), 1);

  // Once the wait is over the loop delivers it.
  ASSERT_TRUE(rig.WaitFor([&] { return rig.aboutShown == 1; }));
  // The counter is declared after the rig and so is destroyed before the window; the filter is
  // taken off while both still exist.
  status->removeEventFilter(&counter);
}

}  // namespace
