// Window tests that need a real X server (run by tests/gui_x11/on_xvfb.sh, which starts one):
// input as the X server queues it, from xdotool.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("brisk-update"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
