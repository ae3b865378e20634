// The window program as a process and its start-up: options refused with a box and status 2,
// toolkit options still taken, and SIGTERM or SIGHUP ending a session the way they end the
// console's (page image removed, port given back, 128 + the signal's number).
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/support_record.h"
#include "signature/sodium_sha256.h"
#include "build_texts.h"
#include "gui_main.h"
#include "signature/minisign.h"
#include "support/demo_signature.h"
#include "support/temp_dir.h"
#include "ui/dialog_ids.h"
#include "gui_rig.h"
#include "platform/posix/posix_support_facts.h"

namespace {

using namespace gui_test;
namespace fs = std::filesystem;

// Runs the window with these arguments in this process; the box it shows is read and closed.
struct Refusal {
  int status = -1;
  QString text;
  QString details;
};
Refusal RunWindowAnsweringTheBox(const std::vector<std::string>& args) {
  Refusal r;
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      r.text = box->text();
      r.details = box->informativeText();
      box->done(QMessageBox::Ok);
    }
  });
  look.start();
  r.status = RunWindow(args);
  return r;
}

TEST(WindowOptions, AnOptionTheWindowDoesNotKnowIsShownWithTheUsageAndEndsWithStatus2) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"brisk-update", "--firmware-foldr", "/tmp"},
        std::vector<std::string>{"brisk-update", "--bogus"},
        std::vector<std::string>{"brisk-update", "/Cabc"}}) {
    const Refusal r = RunWindowAnsweringTheBox(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_TRUE(r.text.contains(QString::fromStdString(args[1]))) << r.text.toStdString();
    EXPECT_TRUE(r.details.contains(QStringLiteral("--firmware-folder DIR")))
        << r.details.toStdString();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0) << "no window opened";
  }
}

// --expect-sha256 on the window's command line: firmware whose image has another SHA-256 is
// refused when the window opens, with the console's words, and "Begin Update" stays disabled;
// the right value (typed in capitals, in groups) opens it ready. Anything but 64 hex digits is
// bad usage.
TEST(WindowOptions, ExpectSha256RefusesAnotherImageWithTheConsolesWords) {
  TempDir firmware;
  firmware.Write("Kadro_VT36_Psion_Base.txt", std::string("2.00 Test\nfw.bin\n"));
  const std::vector<std::uint8_t> image(512, 0x3C);
  firmware.Write("fw.bin", image);
  SignWithDemoKey(firmware.folder(), "2.00 Test", "fw.bin");
  const std::string digest = minisign::HexText(minisign::Sha256(image));
  std::string typed;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    typed += static_cast<char>(std::toupper(static_cast<unsigned char>(digest[i])));
    if (i % 8 == 7) typed += ' ';
  }
  const std::string other(64, 'a');
  TempDir config, tmp;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  setenv("TMPDIR", tmp.path().c_str(), 1);

  for (const auto& [pin, refused] : {std::pair{other, true}, std::pair{typed, false}}) {
    SCOPED_TRACE(pin);
    QStringList boxes;
    std::optional<bool> beginEnabled;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes << box->text();
        box->done(QMessageBox::Ok);
        return;
      }
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<QDialog*>(w);
        if (!window || !window->isVisible()) continue;
        QWidget* begin = window->findChild<QWidget*>(QString::number(ctl::kBeginCancel));
        QWidget* done = window->findChild<QWidget*>(QString::number(ctl::kDone));
        if (!begin || !done) continue;
        beginEnabled = begin->isEnabled();
        QMetaObject::invokeMethod(done, "click", Qt::QueuedConnection);
      }
    });
    look.start();
    const int status = RunWindow({"brisk-update", "--firmware-folder", firmware.path(),
                                  "--expect-sha256", pin});
    look.stop();
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(beginEnabled.has_value()) << "the window never opened";
    EXPECT_EQ(*beginEnabled, !refused);
    if (refused) {
      ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
      EXPECT_TRUE(boxes[0].contains(QString::fromStdString(
          "has SHA-256 " + digest + ", not the " + other +
          " that --expect-sha256 asks for. Use the firmware your supervisor named, or check the "
          "value given.")))
          << boxes[0].toStdString();
    } else {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    }
  }

  const Refusal bad = RunWindowAnsweringTheBox({"brisk-update", "--expect-sha256", "abc"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.text.contains(
      QStringLiteral("--expect-sha256 needs the image's SHA-256 as 64 hex digits, not abc")))
      << bad.text.toStdString();
}

struct Output {
  int status = -1;
  std::string text;
};
Output RunProgram(const std::string& command) {
  Output out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p) != nullptr) out.text += buffer;
  const int status = pclose(p);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(WindowOptions, TheProgramAnswersHelpAlsoAfterTheToolkitsOwnOptions) {
  for (const std::string& options :
       {std::string("--help"), std::string("-platform offscreen --help")}) {
    const Output out = RunProgram(std::string("QT_QPA_PLATFORM=offscreen ") + VT_BRISK_UPDATE_PATH +
                                  " " + options);
    EXPECT_EQ(out.status, 0) << options << "\n" << out.text;
    EXPECT_NE(out.text.find("--firmware-folder DIR"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("VT36_TRACE"), std::string::npos) << out.text;
  }
}

// The window process over the simulator on a pseudo-terminal, "Begin Update" pressed by the
// test's hand, its progress line and button text read from its standard output.
class WindowProcess {
 public:
  // `tracePath`: the wire trace asked for through the environment; "" for none.
  WindowProcess(const std::string& firmwareFolder, const std::string& configHome,
                const std::string& tmpdir, const std::string& tracePath = "") {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
      setenv("TMPDIR", tmpdir.c_str(), 1);
      if (tracePath.empty()) {
        unsetenv("VT36_TRACE");
      } else {
        setenv("VT36_TRACE", tracePath.c_str(), 1);
      }
      const std::string self = fs::read_symlink("/proc/self/exe").string();
      execl(self.c_str(), self.c_str(), "--run-window", "--firmware-folder", firmwareFolder.c_str(),
            "/C1", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~WindowProcess() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  // Reads the progress lines until one contains `text`; false at the end of the output or when
  // no such line came within the limit (a window that hangs fails the test, not the suite).
  bool WaitForProgress(const std::string& text,
                       std::chrono::seconds limit = std::chrono::seconds(120)) {
    if (!out_) return false;
    const int fd = fileno(out_);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (std::size_t eol; (eol = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, eol + 1);
        pending_.erase(0, eol + 1);
        seen_ += line;
        if (line.find(text) != std::string::npos) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        seen_ += "[no line with \"" + text + "\" within the limit]\n";
        return false;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  void Signal(int signal) { kill(pid_, signal); }
  // The exit status, or -1 when the process did not end by itself within the limit.
  int Wait(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int status_ = -1;
  std::string seen_;
  std::string pending_;  // read from the window, not yet a whole line
};

// Every regular file left under a folder.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() || e.is_symlink()) files.push_back(e.path().string());
  }
  return files;
}

// vt36-devsim on a pseudo-terminal, named COM1 in the window's settings under `configHome`;
// ended with the test.
struct Simulator {
  Simulator(const std::string& options, const std::string& configHome) {
    // The simulator's process id first (the shell becomes the simulator), then its pty.
    const std::string command = std::string("echo $$; exec ") + VT_DEVSIM_PATH + " " + options +
                                " --timeout 120 2>&1";
    pipe = popen(command.c_str(), "r");
    char line[512] = {};
    if (pipe == nullptr || fgets(line, sizeof line, pipe) == nullptr) return;
    pid = static_cast<pid_t>(std::strtol(line, nullptr, 10));
    if (pid <= 0 || fgets(line, sizeof line, pipe) == nullptr) return;
    std::string device(line);
    while (!device.empty() && (device.back() == '\n' || device.back() == '\r')) device.pop_back();
    if (device.rfind("/dev/", 0) != 0) return;
    slave = device;
    fs::create_directories(configHome + "/Quorvane Systems");
    std::ofstream(configHome + "/Quorvane Systems/brisk-update.ini")
        << "[Ports]\nCOM1=" << slave << "\n";
  }
  ~Simulator() {
    if (pid > 0) kill(pid, SIGTERM);
    if (pipe) pclose(pipe);
  }
  FILE* pipe = nullptr;
  pid_t pid = -1;
  std::string slave;  // empty when the simulator did not start
};

struct SignalCase {
  const char* name;
  int signal;
  const char* devsimOptions;
  const char* sendWhen;  // the progress line text to wait for
};
void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowSignals : public testing::TestWithParam<SignalCase> {};

TEST_P(WindowSignals, EndTheSessionRemoveThePageImageAndExitWith128PlusTheSignal) {
  const SignalCase& c = GetParam();
  TempDir programDir, configHome, tmpdir, outDir;
  const std::vector<std::uint8_t> image = Image(40);
  programDir.Write("Kadro_VT36_Psion_Base.txt", std::string("2.00 Window\nfw.bin\n"));
  programDir.Write("fw.bin", image);
  SignWithDemoKey(programDir.folder(), "2.00 Window", "fw.bin");
  Simulator devsim(c.devsimOptions, configHome.path());
  ASSERT_FALSE(devsim.slave.empty());
  const std::string& slave = devsim.slave;

  {
    WindowProcess window(programDir.folder(), configHome.path(), tmpdir.path());
    ASSERT_TRUE(window.WaitForProgress(c.sendWhen)) << window.seen();
    window.Signal(c.signal);
    EXPECT_EQ(window.Wait(std::chrono::seconds(60)), 128 + c.signal) << window.seen();
  }
  EXPECT_EQ(FilesUnder(tmpdir.path()), std::vector<std::string>{});
  // The port was given back: another program can open it exclusively now.
  const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    BriskUpdate, WindowSignals,
    testing::Values(
        // During the transfer: the device writes each page slowly, so there is time to act.
        SignalCase{"SigtermDuringTheTransfer", SIGTERM, "--page-write-ms 100", "page  3  of"},
        // While the window waits for a boot request that never comes.
        SignalCase{"SighupWhileWaiting", SIGHUP, "--silent-boot-request", "begin: Cancel Update"}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// VT36_TRACE: the window's trace opens with the support record, as the console's does: the
// program and the system, the port's device and driver, the firmware down to its SHA-256.
TEST(WindowTrace, OpensWithTheSupportRecord) {
  TempDir programDir, configHome, tmpdir, outDir;
  const std::vector<std::uint8_t> image = Image(3);
  programDir.Write("Kadro_VT36_Psion_Base.txt", std::string("2.00 Window\nfw.bin\n"));
  programDir.Write("fw.bin", image);
  SignWithDemoKey(programDir.folder(), "2.00 Window", "fw.bin");
  Simulator devsim("--silent-boot-request", configHome.path());
  ASSERT_FALSE(devsim.slave.empty());
  const std::string tracePath = outDir.folder() + "window.trace";
  {
    WindowProcess window(programDir.folder(), configHome.path(), tmpdir.path(), tracePath);
    ASSERT_TRUE(window.WaitForProgress("begin: Cancel Update")) << window.seen();
    window.Signal(SIGTERM);
    EXPECT_EQ(window.Wait(std::chrono::seconds(60)), 128 + SIGTERM) << window.seen();
  }
  const std::unique_ptr<Sha256> hash = NewSodiumSha256();
  hash->Update(image.data(), image.size());
  std::ifstream in(tracePath);
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(trace.find(std::string("\n# brisk-update ") + build_texts::kVersionText + "\n"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("\n# system: Linux "), std::string::npos) << trace;
  EXPECT_NE(trace.find(" = " + devsim.slave + "\n# port driver: "), std::string::npos) << trace;
  EXPECT_NE(trace.find("\n# firmware: version 2.00 Window\n# firmware image: fw.bin, " +
                       std::to_string(image.size()) + " bytes, SHA-256 " +
                       HexDigest(hash->Finish()) + "\n"),
            std::string::npos)
      << trace;
  EXPECT_LT(trace.find("# firmware image: "), trace.find(" event open " + devsim.slave));
}

}  // namespace
