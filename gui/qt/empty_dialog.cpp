// The yardstick of the benchmark: an empty Qt dialog, built like the window program.
#include <QApplication>
#include <QDialog>

#include "bench_probe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.resize(640, 480);
  bench_probe::WatchFirstPaint(dialog);
  return dialog.exec();
}
