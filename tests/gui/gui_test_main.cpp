// The window tests run a real QApplication; with no display they use the offscreen platform.
// Started with --run-window ARGS..., the program is instead the window program itself (the
// same RunWindow) with a hand that presses "Begin Update" once it can and prints each text of
// the progress line: tests drive a whole window process from outside this way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui_main.h"
#include "template_widgets.h"
#include "ui/dialog_ids.h"

namespace {

int RunWindowPressingBegin(int argc, char** argv) {
  std::vector<std::string> args{"brisk-update"};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  bool pressed = false;
  std::string progress;
  std::string button;
  QTimer hand;
  hand.setInterval(20);
  QObject::connect(&hand, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* begin = top->findChild<QPushButton*>(QString::number(ctl::kBeginCancel));
      auto* line = dynamic_cast<qtui::StaticText*>(
          top->findChild<QWidget*>(QString::number(ctl::kProgressLine)));
      if (begin == nullptr || line == nullptr || !top->isVisible()) continue;
      if (!pressed && begin->isEnabled()) {
        pressed = true;
        begin->click();
      }
      if (begin->text().toStdString() != button) {
        button = begin->text().toStdString();
        std::printf("begin: %s\n", button.c_str());
        std::fflush(stdout);
      }
      if (line->text().toStdString() != progress) {
        progress = line->text().toStdString();
        std::printf("progress: %s\n", progress.c_str());
        std::fflush(stdout);
      }
    }
  });
  hand.start();
  return RunWindow(args);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("brisk-update"));
  if (argc > 1 && std::strcmp(argv[1], "--run-window") == 0) {
    return RunWindowPressingBegin(argc, argv);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
