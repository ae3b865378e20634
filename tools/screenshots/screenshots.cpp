// Renders the window in each state a user sees, on a real X server, into PNG files:
// the whole screen at start-up, start-up, waiting for the boot request, transferring, the
// success box, a failure box and the About dialog. The device is the device model in virtual
// time, so a run takes seconds.
// Usage: brisk-update-screenshots FIRMWARE_DIR OUT_DIR   (QT_SCALE_FACTOR=2 for scale 2)
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "about_window.h"
#include "platform/posix/no_top_level_windows.h"
#include "platform/posix/posix_file_system.h"
#include "sim/device_model.h"
#include "sim/simulated_line.h"
#include "sim/virtual_clock.h"
#include "ui/brisk_update_dlg.h"
#include "update_window.h"

namespace {

constexpr int kPort = 1;

class MemoryProfile : public Profile {
 public:
  int GetProfileInt(const std::string&, const std::string&, int defaultValue) override {
    return defaultValue;
  }
  bool WriteProfileInt(const std::string&, const std::string&, int) override { return true; }
};

class OnePortMap : public SerialDeviceMap {
 public:
  bool Open() override { return true; }
  long EnumValue(std::uint32_t index, std::string& name, std::size_t, std::string& data,
                 std::size_t) override {
    if (index > 0) return 259;  // ERROR_NO_MORE_ITEMS
    name = "\\Device\\Serial0";
    data = "COM1";
    return 0;
  }
  void Close() override {}
};

class NoShell : public Shell {
 public:
  bool Open(const std::string&) override { return true; }
};

class ShotWindow : public UpdateWindow {
 public:
  std::function<void(int)> duringPump;
  void PumpMessage() override {
    ++pumps_;
    UpdateWindow::PumpMessage();
    if (duringPump) duringPump(pumps_);
  }

 private:
  int pumps_ = 0;
};

QString g_outDir;
bool g_ok = true;

// Grabs the part of the screen that holds the given windows.
void Shot(const QString& name, std::initializer_list<QWidget*> windows) {
  QRect area;
  for (QWidget* w : windows) area = area.united(w->frameGeometry());
  QApplication::processEvents();
  QScreen* screen = QGuiApplication::primaryScreen();
  // Room for a title bar the window manager may draw outside what Qt knows of the frame.
  const int title = area.top() == windows.begin()[0]->geometry().top() ? 28 : 0;
  area = area.adjusted(-2, -title, 2, 2).intersected(screen->geometry());
  const QPixmap pixmap = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  const QString path = g_outDir + "/" + name + ".png";
  if (!pixmap.save(path)) {
    std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
    g_ok = false;
  } else {
    std::printf("%s\n", qPrintable(path));
  }
}

// Grabs the whole screen: where the window sits, and that all of it is on the screen.
void ShotScreen(const QString& name) {
  QApplication::processEvents();
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap pixmap = screen->grabWindow(0);
  const QString path = g_outDir + "/" + name + ".png";
  if (!pixmap.save(path)) {
    std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
    g_ok = false;
  } else {
    std::printf("%s\n", qPrintable(path));
  }
}

// Waits for a condition; a state that never comes fails the run.
template <typename F>
void Await(F condition, int ms) {
  if (!QTest::qWaitFor(condition, ms)) {
    std::fprintf(stderr, "screenshots: a state was not reached in %d ms\n", ms);
    g_ok = false;
  }
}

// One dialog over the device model: runs `script` once the window shows.
void RunDialog(const std::string& firmwareDir, FaultPlan plan,
               const std::function<void(ShotWindow&, CBrisk_UpdateDlg&)>& script) {
  VirtualClock clock(1000);
  DeviceModel device(std::move(plan));
  SimulatedLine line(clock, device);
  line.AddPort(kPort);
  MemoryProfile profile;
  OnePortMap deviceMap;
  NoTopLevelWindows topWindows;
  PosixFileSystem files;
  NoShell shell;
  CBrisk_UpdateApp app;
  ShotWindow window;
  CBrisk_UpdateDlg dlg(
      app, DialogServices{clock, line, window, topWindows, profile, deviceMap, files, &shell});
  QDir().mkpath(QDir::tempPath() + "/vt36-screenshots");
  dlg.m_strProgramFolder = firmwareDir;
  dlg.m_strTempFolder = (QDir::tempPath() + "/vt36-screenshots/").toStdString();
  window.Attach(dlg);
  // Between handlers virtual time keeps up with real time, so the device answers the polls.
  QTimer pace;
  pace.setInterval(10);
  QObject::connect(&pace, &QTimer::timeout, [&clock] { clock.AdvanceUs(10000); });
  pace.start();
  window.Open();
  (void)QTest::qWaitForWindowExposed(&window);
  QTest::qWait(200);
  script(window, dlg);
  window.OnMessageBoxShown(nullptr);
  dlg.WindowProc(wm::kDestroy, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("brisk-update"));
  if (argc != 3) {
    std::fprintf(stderr, "usage: brisk-update-screenshots FIRMWARE_DIR OUT_DIR\n");
    return 2;
  }
  std::string firmwareDir = argv[1];
  if (firmwareDir.back() != '/') firmwareDir += '/';
  g_outDir = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(g_outDir);

  // Start-up, waiting, About.
  FaultPlan silent;
  silent.silentBootRequest = true;
  RunDialog(firmwareDir, silent, [](ShotWindow& window, CBrisk_UpdateDlg& dlg) {
    Shot("1-start-up", {&window});
    ShotScreen("0-whole-screen");
    window.OnAboutShown([&window](AboutWindow& about) {
      QTest::qWait(300);
      Shot("6-about", {&window, &about});
      about.done(QDialog::Accepted);
    });
    QTest::mouseClick(window.Control(ctl::kContactInformation), Qt::LeftButton);
    Await([&] { return window.queuedMessages() == 0; }, 10000);
    QTest::mouseClick(window.Control(ctl::kBeginCancel), Qt::LeftButton);
    Await([&] { return dlg.m_bWaiting == 1; }, 10000);
    QTest::qWait(1200);  // a blink of the status line and the step line in green
    Shot("2-waiting", {&window});
    QTest::mouseClick(window.Control(ctl::kBeginCancel), Qt::LeftButton);
    Await([&] { return dlg.m_bWaiting == 0; }, 10000);
  });

  // Transferring and the success box.
  RunDialog(firmwareDir, FaultPlan{}, [](ShotWindow& window, CBrisk_UpdateDlg&) {
    bool shown = false;
    window.duringPump = [&](int pump) {
      if (pump == 60) {
        QTest::qWait(100);
        Shot("3-transferring", {&window});
      }
    };
    window.OnMessageBoxShown([&window, &shown](QMessageBox& box) {
      QTest::qWait(300);
      Shot("4-success-box", {&window, &box});
      shown = true;
      box.done(QMessageBox::Ok);
    });
    QTest::mouseClick(window.Control(ctl::kBeginCancel), Qt::LeftButton);
    Await([&] { return shown; }, 60000);
  });

  // A failure box: the device rejects a page until the host gives up.
  FaultPlan broken;
  broken.rejectPage = 20;
  broken.rejectCount = 10;
  RunDialog(firmwareDir, broken, [](ShotWindow& window, CBrisk_UpdateDlg&) {
    bool shown = false;
    window.OnMessageBoxShown([&window, &shown](QMessageBox& box) {
      QTest::qWait(300);
      Shot("5-failure-box", {&window, &box});
      shown = true;
      box.done(QMessageBox::Ok);
    });
    QTest::mouseClick(window.Control(ctl::kBeginCancel), Qt::LeftButton);
    Await([&] { return shown; }, 60000);
  });
  return g_ok ? 0 : 1;
}
