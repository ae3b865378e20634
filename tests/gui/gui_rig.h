// One update dialog in its real Qt window, over the device model in virtual time: the window's
// own loop delivers clicks, keys, timer 10 and posted messages; message boxes and the About
// dialog are answered through the window as soon as they show, so no test blocks.
#pragma once

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "about_window.h"
#include "platform/posix/posix_file_system.h"
#include "sim/device_model.h"
#include "sim/simulated_line.h"
#include "sim/virtual_clock.h"
#include "support/demo_signature.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "ui/brisk_update_dlg.h"
#include "update_window.h"

namespace gui_test {

inline constexpr int kPort = 3;
inline constexpr int kDeadlineMs = 20000;  // generous: the machine may be busy

class RecordingShell : public Shell {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

struct ShownBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon;
};

// A window that lets a test act while the transfer dispatches its one message per page.
class TestWindow : public UpdateWindow {
 public:
  std::function<void(int pump)> duringPump;
  void PumpMessage() override {
    ++pumps_;
    if (duringPump) duringPump(pumps_);
    UpdateWindow::PumpMessage();
  }
  int pumps() const { return pumps_; }
  // Called as the dialog sets a control's text, before the window shows it: a test acts at a
  // point of the session this way (the end of the wake-up, the final pause).
  std::function<void(int id, const std::string& text)> beforeText;
  void SetDlgItemText(int id, const std::string& text) override {
    if (beforeText) beforeText(id, text);
    UpdateWindow::SetDlgItemText(id, text);
  }

 private:
  int pumps_ = 0;
};

inline std::vector<std::uint8_t> Image(std::size_t pages) {
  std::vector<std::uint8_t> image(pages * 256);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 7);
  return image;
}

struct GuiRig {
  // `trust`: the firmware is checked against it (and signed with the demo key when `sign`).
  explicit GuiRig(FaultPlan plan = {}, std::size_t pages = 3, const FirmwareTrust* trust = nullptr,
                  bool sign = true)
      : clock(1000), device(std::move(plan)), line(clock, device), image(Image(pages)) {
    line.AddPort(kPort);
    deviceMap.values = {{"\\Device\\Serial0", "COM" + std::to_string(kPort)}};
    programDir.Write("Kadro_VT36_Psion_Base.txt", std::string("2.00 Test\nfw.bin\n"));
    programDir.Write("fw.bin", image);
    dlg = std::make_unique<CBrisk_UpdateDlg>(
        app, DialogServices{clock, line, window, topWindows, profile, deviceMap, files, &shell});
    dlg->UseFolders(programDir.folder(), tempDir.folder());
    if (trust) {
      if (sign) SignWithDemoKey(programDir.folder(), "2.00 Test", "fw.bin");
      dlg->TrustFirmwareBy(trust);
    }
    window.Attach(*dlg);
    window.OnMessageBoxShown([this](QMessageBox& box) {
      boxes.push_back({box.windowTitle(), box.text(), box.icon()});
      box.done(QMessageBox::Ok);
    });
    window.OnAboutShown([this](AboutWindow& about) {
      ++aboutShown;
      aboutCaption = about.windowTitle();
      if (onAbout) onAbout(about);
      about.done(QDialog::Accepted);
    });
    // Between handlers virtual time keeps up with real time, so the device answers the polls
    // of timer 10 as it would on a real line.
    pace.setInterval(10);
    QObject::connect(&pace, &QTimer::timeout, [this] { clock.AdvanceUs(10000); });
    pace.start();
    window.Open();
    window.activateWindow();
    (void)QTest::qWaitForWindowExposed(&window);
  }

  ~GuiRig() {
    pace.stop();
    window.OnMessageBoxShown(nullptr);
    window.OnAboutShown(nullptr);
    dlg->WindowProc(wm::kDestroy, 0, 0);
  }

  template <typename F>
  bool WaitFor(F condition) {
    return QTest::qWaitFor(condition, kDeadlineMs);
  }
  // Everything queued so far has been delivered.
  bool Settle() {
    return WaitFor([&] { return window.queuedMessages() == 0; });
  }

  QWidget* Control(int id) { return window.findChild<QWidget*>(QString::number(id)); }
  void Click(int id) { QTest::mouseClick(Control(id), Qt::LeftButton); }

  VirtualClock clock;
  DeviceModel device;
  SimulatedLine line;
  std::vector<std::uint8_t> image;
  TestWindow window;
  ScriptedTopLevelWindows topWindows;
  InMemoryProfile profile;
  ListedDeviceMap deviceMap;
  PosixFileSystem files;
  RecordingShell shell;
  TempDir programDir;
  TempDir tempDir;
  CBrisk_UpdateApp app;
  std::unique_ptr<CBrisk_UpdateDlg> dlg;
  std::vector<ShownBox> boxes;
  int aboutShown = 0;
  QString aboutCaption;
  std::function<void(AboutWindow&)> onAbout;
  QTimer pace;
};

}  // namespace gui_test
