// One whole update through the real Qt window against vt36-devsim on a pseudo-terminal: the
// real clock, the real serial calls, the port named in a settings file of the test's own.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QRadioButton>
#include <QTest>

#include "build_texts.h"
#include "simulator_window_rig.h"
#include "support/dialog_access.h"

namespace {

using namespace gui_test;

TEST(EndToEnd, UpdateThroughTheWindowAgainstTheSimulator) {
  const std::vector<std::uint8_t> image = Image(5);
  SimulatorRun run(image, 120);
  ASSERT_FALSE(run.slave().empty());
  SimulatorWindow s(run);
  TestWindow& window = s.window;
  CBrisk_UpdateDlg& dlg = s.dlg;
  std::vector<ShownBox> boxes;
  window.OnMessageBoxShown([&](QMessageBox& box) {
    boxes.push_back({box.windowTitle(), box.text(), box.icon()});
    box.done(QMessageBox::Ok);
  });
  std::vector<std::string> progress;
  window.duringPump = [&](int) {
    const std::string text = window.GetDlgItemText(ctl::kProgressLine);
    if (progress.empty() || progress.back() != text) progress.push_back(text);
  };
  s.clock.SetIdleHook(&window);
  window.Open();

  auto waitFor = [](auto condition, int ms) { return QTest::qWaitFor(condition, ms); };
  // COM1 is the simulator, offered and checked.
  const int checked = window.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
  ASSERT_NE(checked, 0);
  EXPECT_EQ(DialogAccess(dlg).m_nPortTable[checked - ctl::kFirstPortButton], 1);

  QTest::mouseClick(window.Control(ctl::kBeginCancel), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return dlg.Session().IsWaiting() || !boxes.empty(); }, 60000));
  EXPECT_EQ(window.GetDlgItemText(ctl::kBeginCancel), "Cancel Update");
  EXPECT_FALSE(window.IsDlgItemEnabled(ctl::kDone));

  ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }, 120000));
  ASSERT_EQ(boxes.size(), 1u) << boxes.front().text.toStdString();
  EXPECT_EQ(boxes[0].caption, "Firmware Update Complete");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(window.GetDlgItemText(ctl::kStatusLine),
            std::string(build_texts::kProductText) + " firmware successfully updated");
  EXPECT_GE(progress.size(), 5u);  // every page showed on the progress line
  EXPECT_EQ(window.GetDlgItemText(ctl::kBeginCancel), "Begin Update");
  EXPECT_TRUE(window.IsDlgItemEnabled(ctl::kDone));

  QTest::mouseClick(window.Control(ctl::kDone), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return window.endResult().has_value(); }, 20000));
  dlg.WindowProc(wm::kDestroy, 0, 0);
  s.clock.SetIdleHook(nullptr);

  // The simulator's report; its own timing checks can misjudge a starved simulator on a busy
  // machine, so the image it received is what this test holds to.
  const std::string report = run.Finish();
  EXPECT_EQ(run.Received(), image) << report;
  EXPECT_EQ(s.profile.GetProfileInt("Settings", "ComPort", -1), 1);
}

}  // namespace
