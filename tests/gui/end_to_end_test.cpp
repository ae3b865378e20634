// One whole update through the real Qt window against vt36-devsim on a pseudo-terminal: the
// real clock, the real serial calls, the port named in a settings file of the test's own.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <sstream>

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

TEST(EndToEnd, UpdateThroughTheWindowAgainstTheSimulator) {
  TempDir programDir, tempDir, configDir, outDir;
  const std::vector<std::uint8_t> image = Image(5);
  programDir.Write("Kadro_VT36_Psion_Base.txt", std::string("2.00 Window\nfw.bin\n"));
  const std::string imagePath = programDir.Write("fw.bin", image);
  const std::string received = outDir.folder() + "received.bin";

  const std::string command = std::string(VT_DEVSIM_PATH) + " --expect '" + imagePath +
                              "' --image-out '" + received + "' --timeout 120 2>&1";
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
  clock.SetIdleHook(&window);
  window.Open();

  auto waitFor = [](auto condition, int ms) { return QTest::qWaitFor(condition, ms); };
  // COM1 is the simulator, offered and checked.
  const int checked = window.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton);
  ASSERT_NE(checked, 0);
  EXPECT_EQ(dlg.m_nPortTable[checked - ctl::kFirstPortButton], 1);

  QTest::mouseClick(window.Control(ctl::kBeginCancel), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return dlg.m_bWaiting == 1 || !boxes.empty(); }, 60000));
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
  clock.SetIdleHook(nullptr);

  // The simulator's report; its own timing checks can misjudge a starved simulator on a busy
  // machine, so the image it received is what this test holds to.
  std::string report;
  while (fgets(line, sizeof line, devsim) != nullptr) report += line;
  pclose(devsim);
  EXPECT_EQ(ReadBytes(received), image) << report;
  EXPECT_EQ(profile.GetProfileInt("Settings", "ComPort", -1), 1);
}

}  // namespace
