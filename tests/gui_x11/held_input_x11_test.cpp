// A technician's double click on "Begin Update" and a key typed during the final pause, made
// with xdotool on a real X server, against vt36-devsim on a pseudo-terminal with the real
// clock: the device takes the firmware byte for byte and the result box is seen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "build_texts.h"
#include "gui_rig.h"
#include "platform/posix/linux_port_map.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/no_top_level_windows.h"
#include "platform/posix/posix_comm_api.h"
#include "platform/qt/qsettings_store.h"

namespace {

using namespace gui_test;

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Xdotool(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

TEST(X11Input, DoubleClickOnBeginUpdateAndAKeyInTheFinalPause) {
  TempDir programDir, tempDir, configDir, outDir;
  const std::vector<std::uint8_t> image = Image(3);
  programDir.Write("Kadro_VT36_Psion_Base.txt", std::string("2.00 Window\nfw.bin\n"));
  const std::string imagePath = programDir.Write("fw.bin", image);
  const std::string received = outDir.folder() + "received.bin";

  const std::string command = std::string(VT_DEVSIM_PATH) + " --expect '" + imagePath +
                              "' --image-out '" + received + "' --timeout 60 2>&1";
  FILE* devsim = popen(command.c_str(), "r");
  ASSERT_NE(devsim, nullptr);
  char line[512] = {};
  ASSERT_NE(fgets(line, sizeof line, devsim), nullptr);
  std::string slave(line);
  while (!slave.empty() && (slave.back() == '\n' || slave.back() == '\r')) slave.pop_back();
  ASSERT_EQ(slave.rfind("/dev/", 0), 0u) << slave;

  const std::string settingsPath = configDir.folder() + "brisk-update.ini";
  std::ofstream(settingsPath) << "[Ports]\nCOM1=" << slave << "\n";

  MonotonicClock clock;
  UserSettingsFile settingsFile(settingsPath);
  QSettingsProfile profile(settingsFile);
  QSettingsPortSettings portSettings(settingsFile);
  LinuxPortMap portMap(portSettings);
  PosixCommApi comm(portMap);
  NoTopLevelWindows topWindows;
  PosixFileSystem files;
  RecordingShell shell;
  CBrisk_UpdateApp app;
  TestWindow window;
  CBrisk_UpdateDlg dlg(
      app, DialogServices{clock, comm, window, topWindows, profile, portMap, files, &shell});
  dlg.m_strProgramFolder = programDir.folder();
  dlg.m_strTempFolder = tempDir.folder();
  window.Attach(dlg);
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
  clock.SetIdleHook(&window);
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
               (dlg.m_sessionOutcome == CBrisk_UpdateDlg::SessionOutcome::kCancelled &&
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
  clock.SetIdleHook(nullptr);
  window.hide();
  if (dlg.m_sessionOutcome != CBrisk_UpdateDlg::SessionOutcome::kSucceeded) {
    pclose(devsim);
    return;
  }
  std::string report;
  while (fgets(line, sizeof line, devsim) != nullptr) report += line;
  const int status = pclose(devsim);
  EXPECT_EQ(ReadBytes(received), image) << report;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
}

}  // namespace
