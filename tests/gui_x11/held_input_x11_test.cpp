// A technician's double click on "Begin Update" and a key typed during the final pause, made
// with xdotool on a real X server, against vt36-devsim on a pseudo-terminal with the real
// clock: the device takes the firmware byte for byte and the result box is seen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include "build_texts.h"
#include "simulator_window_rig.h"

namespace {

using namespace gui_test;

bool Xdotool(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

TEST(X11Input, DoubleClickOnBeginUpdateAndAKeyInTheFinalPause) {
  const std::vector<std::uint8_t> image = Image(3);
  SimulatorRun run(image, 60);
  ASSERT_FALSE(run.slave().empty());
  SimulatorWindow s(run);
  TestWindow& window = s.window;
  CBrisk_UpdateDlg& dlg = s.dlg;
  std::vector<QString> boxes;
  window.OnMessageBoxShown([&](QMessageBox& box) {
    boxes.push_back(box.windowTitle());
    box.done(QMessageBox::Ok);
  });
  // Escape typed in the final pause, while the window answers nothing.
  const std::string updated =
      std::string(build_texts::kProductText) + " firmware successfully updated";
  bool typed = false;
  window.beforeText = [&](int id, const std::string& text) {
    if (id == ctl::kStatusLine && text == updated && !typed) {
      typed = Xdotool({"key", "Escape", "Return"});
    }
  };
  s.clock.SetIdleHook(&window);
  window.Open();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 20000));

  QWidget* begin = window.Control(ctl::kBeginCancel);
  const QPoint at = begin->mapToGlobal(begin->rect().center());
  QProcess clicks;
  clicks.start(QStringLiteral("xdotool"),
               {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click",
                "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(clicks.waitForStarted(20000));
  // The box, or the session over without one (cancelled by the second click).
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !boxes.empty() ||
               (dlg.Session().Result() == SessionResult::kCancelled &&
                clicks.state() == QProcess::NotRunning);
      },
      120000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return clicks.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(clicks.exitCode(), 0);
  EXPECT_TRUE(typed);
  ASSERT_EQ(boxes.size(), 1u) << "no box: the second click cancelled the session";
  EXPECT_EQ(boxes[0], "Firmware Update Complete");
  // Nothing typed before the box closed the window or reached it afterwards.
  EXPECT_FALSE(window.endResult().has_value());
  EXPECT_EQ(window.GetDlgItemText(ctl::kBeginCancel), "Begin Update");
  EXPECT_EQ(QApplication::focusWidget(), begin);

  dlg.WindowProc(wm::kDestroy, 0, 0);
  s.clock.SetIdleHook(nullptr);
  window.hide();
  if (dlg.Session().Result() != SessionResult::kUpdated) return;
  int status = -1;
  const std::string report = run.Finish(&status);
  EXPECT_EQ(run.Received(), image) << report;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
}

}  // namespace
