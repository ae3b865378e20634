// What the Qt window does with input made while the dialog ran a long step, where its focus is
// and shows, and what its boxes and the Enter keys do.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleOptionButton>

#include "build_texts.h"
#include "gui_rig.h"

namespace {

using namespace gui_test;

const std::string kProduct = build_texts::kProductText;
const std::string kUpdatedStatus = kProduct + " firmware successfully updated";

// A press and release of the left button in the middle of `w`, queued as the window system
// queues what it holds for later.
void PostClick(QWidget* w) {
  const QPointF local(w->width() / 2.0, w->height() / 2.0);
  const QPointF global = w->mapToGlobal(local);
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, local, global,
                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, local, global,
                                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void PostKey(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, modifiers));
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, modifiers));
}

// How the second click of a double click on "Begin Update" reaches the window while the
// wake-up runs: handed to the button at once (as the transfer's page loop hands over input), or
// held by the window system and delivered once the dialog returns.
enum class SecondClick { kDeliveredDuringTheStep, kHeldUntilTheStepEnds };

class DoubleClickOnBeginUpdate : public testing::TestWithParam<SecondClick> {};

TEST_P(DoubleClickOnBeginUpdate, UpdatesTheDeviceAndCancelsNothing) {
  GuiRig rig;
  QWidget* begin = rig.Control(ctl::kBeginCancel);
  bool clicked = false;
  rig.window.beforeText = [&](int id, const std::string& text) {
    if (id != ctl::kBeginCancel || text != "Cancel Update" || clicked) return;
    clicked = true;
    rig.window.OnWaitIdle();  // the wake-up's pauses, as a real clock runs them
    if (GetParam() == SecondClick::kDeliveredDuringTheStep) {
      QTest::mouseClick(begin, Qt::LeftButton);
    } else {
      PostClick(begin);
    }
  };
  rig.Click(ctl::kBeginCancel);
  ASSERT_TRUE(rig.WaitFor([&] {
    return !rig.boxes.empty() || (clicked && !rig.dlg->Session().IsWaiting() && !rig.line.IsOpen());
  }));
  EXPECT_TRUE(clicked);
  ASSERT_EQ(rig.boxes.size(), 1u) << "the session ended without a box: the second click cancelled";
  EXPECT_EQ(rig.boxes.front().caption, "Firmware Update Complete");
  EXPECT_TRUE(rig.device.Completed());
  EXPECT_EQ(rig.device.Image(), rig.image);
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kBeginCancel), "Begin Update");
}

INSTANTIATE_TEST_SUITE_P(UpdateWindow, DoubleClickOnBeginUpdate,
                         testing::Values(SecondClick::kDeliveredDuringTheStep,
                                         SecondClick::kHeldUntilTheStepEnds),
                         [](const testing::TestParamInfo<SecondClick>& info) {
                           return info.param == SecondClick::kDeliveredDuringTheStep
                                      ? "DeliveredDuringTheStep"
                                      : "HeldUntilTheStepEnds";
                         });

// "Cancel Update" pressed while it reads so still cancels: only stale input is dropped.
TEST(UpdateWindow, CancelUpdatePressedWhileItReadsSoCancels) {
  FaultPlan plan;
  plan.silentBootRequest = true;
  GuiRig rig(plan);
  rig.Click(ctl::kBeginCancel);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.dlg->Session().IsWaiting(); }));
  ASSERT_TRUE(rig.Settle());
  PostClick(rig.Control(ctl::kBeginCancel));
  ASSERT_TRUE(rig.WaitFor([&] { return !rig.dlg->Session().IsWaiting(); }));
  EXPECT_FALSE(rig.line.IsOpen());
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kBeginCancel), "Begin Update");
}

// Keys and clicks made during the final pause, held by the window system: the result box shows,
// and once it is answered the window is still open, its focus back on "Begin Update".
TEST(UpdateWindow, InputDuringTheFinalPauseLeavesTheResultBoxSeen) {
  GuiRig rig;
  bool given = false;
  rig.window.beforeText = [&](int id, const std::string& text) {
    if (id != ctl::kStatusLine || text != kUpdatedStatus || given) return;
    given = true;
    rig.window.OnWaitIdle();  // the final pause
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &rig.window;
    PostKey(focus, Qt::Key_Escape);
    PostKey(focus, Qt::Key_Return);
    PostClick(rig.Control(ctl::kDone));
    PostClick(rig.Control(ctl::kBeginCancel));
  };
  QTest::mouseClick(rig.Control(ctl::kBeginCancel), Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), rig.Control(ctl::kBeginCancel));
  ASSERT_TRUE(rig.WaitFor([&] { return !rig.boxes.empty(); }));
  ASSERT_TRUE(rig.Settle());
  EXPECT_TRUE(given);
  EXPECT_EQ(rig.boxes.front().caption, "Firmware Update Complete");
  EXPECT_TRUE(rig.device.Completed());
  EXPECT_FALSE(rig.window.endResult().has_value());
  EXPECT_EQ(rig.boxes.size(), 1u);
  EXPECT_FALSE(rig.dlg->Session().IsWaiting());
  EXPECT_FALSE(rig.line.IsOpen());
  EXPECT_EQ(rig.window.focusWidget(), rig.Control(ctl::kBeginCancel));
}

// The focus starts on "Done" and its mark is painted from the start.
TEST(UpdateWindow, FocusMarkShowsOnDoneFromTheStart) {
  GuiRig rig;
  auto* done = qobject_cast<QPushButton*>(rig.Control(ctl::kDone));
  ASSERT_EQ(QApplication::focusWidget(), done);
  QStyleOptionButton option;
  option.initFrom(done);
  EXPECT_TRUE(option.state & QStyle::State_HasFocus);
  EXPECT_TRUE(option.state & QStyle::State_KeyboardFocusChange);
  // What the style paints differs from the same button without the mark.
  const QImage marked = done->grab().toImage();
  rig.window.setAttribute(Qt::WA_KeyboardFocusChange, false);
  const QImage unmarked = done->grab().toImage();
  EXPECT_NE(marked, unmarked);
}

// Both Enter keys do what Enter does here: nothing, wherever the focus is.
TEST(UpdateWindow, BothEnterKeysDoNothing) {
  struct Key {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
  };
  const Key keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
  for (const Key& k : keys) {
    for (int id : {ctl::kDone, ctl::kBeginCancel, ctl::kFirstPortButton, ctl::kRefreshPorts}) {
      SCOPED_TRACE(std::string(k.name) + " on " + std::to_string(id));
      GuiRig rig;
      rig.Control(id)->setFocus(Qt::TabFocusReason);
      const std::string status = rig.window.GetDlgItemText(ctl::kStatusLine);
      QTest::keyClick(rig.Control(id), static_cast<Qt::Key>(k.key), k.modifiers);
      ASSERT_TRUE(rig.Settle());
      EXPECT_FALSE(rig.window.endResult().has_value());
      EXPECT_TRUE(rig.window.isVisible());
      EXPECT_FALSE(rig.dlg->Session().IsWaiting());
      EXPECT_FALSE(rig.line.IsOpen());
      EXPECT_TRUE(rig.boxes.empty());
      EXPECT_EQ(rig.aboutShown, 0);
      EXPECT_EQ(rig.window.GetDlgItemText(ctl::kStatusLine), status);
      EXPECT_EQ(QApplication::focusWidget(), rig.Control(id));
    }
  }
}

// A box is wide enough for its whole caption in the title bar.
TEST(UpdateWindow, MessageBoxIsWideEnoughForItsCaption) {
  GuiRig rig;
  int width = 0;
  QString caption;
  QFont font;
  rig.window.OnMessageBoxShown([&](QMessageBox& box) {
    width = box.width();
    caption = box.windowTitle();
    font = box.font();
    box.done(QMessageBox::Ok);
  });
  const std::string longCaption = kProduct + " Update";
  rig.window.MessageBox("Short.", longCaption, mb::kIconExclamation);
  EXPECT_EQ(caption.toStdString(), longCaption);
  font.setBold(true);
  // The caption, and room for the title bar's close button and margins.
  const QFontMetrics metrics(font);
  EXPECT_GE(width, metrics.horizontalAdvance(caption) + 4 * metrics.height());
}

}  // namespace
