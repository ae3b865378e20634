// Renders the window in each state a user sees, on a real X server, into PNG files:
// the whole screen at start-up, start-up, waiting for the boot request, transferring, the
// success box, a failure box and the About dialog. The device is the device model in virtual
// time, so a run takes seconds. Then the station window with four stations mid-update, their
// sessions played from scripts of the console's event lines.
// Usage: brisk-update-screenshots FIRMWARE_DIR OUT_DIR   (QT_SCALE_FACTOR=2 for scale 2)
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "about_window.h"
#include "platform/posix/no_top_level_windows.h"
#include "platform/posix/posix_file_system.h"
#include "sim/device_model.h"
#include "sim/simulated_line.h"
#include "sim/virtual_clock.h"
#include "station_window.h"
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
  dlg.UseFolders(firmwareDir, (QDir::tempPath() + "/vt36-screenshots/").toStdString());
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

// A session played from the lines a console would write; it runs until told to end, or ends
// with `status` once its lines are read when `ends` is set.
class ScriptedSession : public StationChild {
 public:
  ScriptedSession(std::string lines, bool ends, int status)
      : lines_(std::move(lines)), ends_(ends), status_(status) {}
  bool Read(std::string& out) override {
    out += lines_;
    lines_.clear();
    return !ended_;
  }
  std::optional<int> ExitStatus() override {
    if (ends_ && lines_.empty()) ended_ = true;
    return ended_ ? std::optional<int>(status_) : std::nullopt;
  }
  void Interrupt() override { End(130); }
  void Terminate(int) override { End(143); }
  void Kill() override { End(137); }

 private:
  void End(int status) {
    ended_ = ends_ = true;
    status_ = status;
  }
  std::string lines_;
  bool ends_;
  int status_;
  bool ended_ = false;
};

class ScriptedStations : public StationSystem {
 public:
  std::unique_ptr<StationChild> Start(const std::vector<std::string>& argv,
                                      std::string&) override {
    const std::string port = argv.back();
    std::string lines = R"({"event":"phase","phase":"wake-up"}
{"event":"phase","phase":"waiting"}
)";
    auto pages = [&](int upTo, int resentAt) {
      lines += R"({"event":"phase","phase":"identification"}
{"event":"bootloader","version":"TQ-PH36-2.00"}
{"event":"phase","phase":"ready"}
)";
      for (int page = 1; page <= upTo; ++page) {
        lines += R"({"event":"page","page":)" + std::to_string(page) + R"(,"pages":12,"resends":0})" "\n";
        if (page == resentAt) {
          lines += R"({"event":"page","page":)" + std::to_string(page) +
                   R"(,"pages":12,"resends":1,"resend":true})" "\n";
        }
      }
    };
    if (port == "/C1") {
      pages(7, 0);
    } else if (port == "/C3") {
      pages(3, 3);
    } else if (port == "/C4") {
      pages(5, 0);
      lines += R"({"event":"message","text":"Invalid ready response from the base: the firmware update failed.\n\nPut the base back in its docking station and update again."})" "\n";
      return std::make_unique<ScriptedSession>(lines, true, 1);
    }
    return std::make_unique<ScriptedSession>(lines, false, 0);
  }
  void Wait(const std::vector<StationChild*>&, int timeoutMs) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  }
  std::int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::string NowText() override { return "2026-12-16T10:00:00+00:00"; }
  int Presses() override { return 0; }
  int TerminatingSignal() override { return 0; }
};

// The station window with four stations mid-update and a fifth port another program holds.
void ShootStation() {
  ScriptedStations stations;
  StationWindowSetup setup;
  const char* adapters[] = {"FTDI FT232R USB UART, serial number A10KZ3QF",
                            "Prolific PL2303 Serial Port, serial number 0000412",
                            "Silicon Labs CP2102 USB to UART Bridge Controller, serial number 0001",
                            "QinHeng CH340 serial converter", ""};
  const char* devices[] = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3",
                           "/dev/ttyACM0"};
  for (int i = 0; i < 5; ++i) {
    StationWindowPort port;
    port.port = {i + 1, devices[i], adapters[i], "", {"/C" + std::to_string(i + 1)}};
    port.adapter = adapters[i];
    port.verdict = "ready";
    setup.ports.push_back(port);
  }
  setup.ports[4].ready = false;
  setup.ports[4].verdict =
      "not usable. /dev/ttyACM0 is in use by /usr/bin/minicom -D /dev/ttyACM0 (process 4242): "
      "close that program, then update again.";
  setup.firmware = {"VT36_Base_2_00.bin", "2.00 Release", "", ""};
  StationWindow window(stations, setup);
  window.show();
  (void)QTest::qWaitForWindowExposed(&window);
  window.UpdateSelected();
  Await([&] {
    const auto* label = window.findChild<QLabel*>(QStringLiteral("result3"));
    const auto* phase = window.findChild<QLabel*>(QStringLiteral("phase0"));
    return label && phase && label->text().startsWith(QStringLiteral("Failed")) &&
           phase->text().startsWith(QStringLiteral("Page 7"));
  }, 10000);
  QTest::qWait(300);
  Shot("7-station", {&window});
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
    Await([&] { return dlg.Session().IsWaiting(); }, 10000);
    QTest::qWait(1200);  // a blink of the status line and the step line in green
    Shot("2-waiting", {&window});
    QTest::mouseClick(window.Control(ctl::kBeginCancel), Qt::LeftButton);
    Await([&] { return !dlg.Session().IsWaiting(); }, 10000);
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

  ShootStation();
  return g_ok ? 0 : 1;
}
