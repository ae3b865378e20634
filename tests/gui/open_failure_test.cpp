// When the Qt window cannot open the chosen port, the box keeps its first line and its cause
// line is what the port check finds for that port: here a pseudo-terminal that another program
// holds, named with its process and command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMessageBox>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "gui_rig.h"
#include "platform/posix/linux_port_map.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/no_top_level_windows.h"
#include "platform/posix/port_check.h"
#include "platform/posix/posix_comm_api.h"
#include "platform/posix/ini_settings_store.h"
#include "platform/open_error_text.h"

extern char** environ;

namespace {

using namespace gui_test;

// A pseudo-terminal whose far end this test keeps, and a program of its own that holds the
// line end, as a terminal program would.
class HeldTerminal {
 public:
  HeldTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = ptsname(master_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, slave_.c_str(), O_RDWR | O_NOCTTY, 0);
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
    if (posix_spawn(&holder_, "/bin/sleep", &actions, nullptr, argv, environ) != 0) holder_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~HeldTerminal() {
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      waitpid(holder_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return holder_ > 0; }
  const std::string& slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
  pid_t holder_ = 0;
};

TEST(OpenFailure, TheBoxsCauseLineIsThePortChecksFinding) {
  HeldTerminal terminal;
  ASSERT_TRUE(terminal.started());
  // The holder has the line once the check sees it.
  const PortCheck check;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !check.Check(terminal.slave()).Ready(); }, kDeadlineMs));
  const PortFindings findings = check.Check(terminal.slave());
  ASSERT_TRUE(findings.obstacle.has_value());
  ASSERT_EQ(findings.obstacle->cause, CommOpenError::Cause::kInUse);

  TempDir programDir, tempDir, configDir;
  programDir.Write("Kadro_VT36_Psion_Base.txt", std::string("2.00 Window\nfw.bin\n"));
  programDir.Write("fw.bin", Image(2));
  const std::string settingsPath = configDir.folder() + "brisk-update.ini";
  std::ofstream(settingsPath) << "[Ports]\nCOM1=" << terminal.slave() << "\n";
  MonotonicClock clock;
  IniSettingsFile settingsFile(settingsPath);
  IniProfile profile(settingsFile);
  IniPortSettings portSettings(settingsFile);
  LinuxPortMap portMap(portSettings);
  PosixCommApi comm(portMap);
  NoTopLevelWindows topWindows;
  PosixFileSystem files;
  RecordingShell shell;
  CBrisk_UpdateApp app;
  TestWindow window;
  CBrisk_UpdateDlg dlg(
      app, DialogServices{clock, comm, window, topWindows, profile, portMap, files, &shell});
  dlg.UseFolders(programDir.folder(), tempDir.folder());
  window.Attach(dlg);
  std::vector<ShownBox> boxes;
  window.OnMessageBoxShown([&](QMessageBox& box) {
    boxes.push_back({box.windowTitle(), box.text(), box.icon()});
    box.done(QMessageBox::Ok);
  });
  window.Open();
  QTest::mouseClick(window.Control(ctl::kFirstPortButton), Qt::LeftButton);
  QTest::mouseClick(window.Control(ctl::kBeginCancel), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, kDeadlineMs));
  dlg.WindowProc(wm::kDestroy, 0, 0);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Firmware Update Error");
  EXPECT_EQ(boxes[0].text.toStdString(),
            "Unable to open serial port COM1     \n" + DescribeOpenError(*findings.obstacle));
}

}  // namespace
