// For the benchmark only: with VT_BENCH_FIRST_PAINT set, a window reports the wall-clock time
// of its first paint and the process's peak memory on standard error, then the program quits.
#pragma once

#include <sys/resource.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace bench_probe {

class FirstPaintWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!done_ && event->type() == QEvent::Paint) {
      done_ = true;
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      // Report once the paint itself is over.
      QTimer::singleShot(0, [now] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "first-paint-ns %lld\npeak-rss-kb %ld\n",
                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                     usage.ru_maxrss);
        std::fflush(stderr);
        std::_Exit(0);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool done_ = false;
};

inline void WatchFirstPaint(QWidget& window) {
  if (!std::getenv("VT_BENCH_FIRST_PAINT")) return;
  window.installEventFilter(new FirstPaintWatcher(&window));
}

}  // namespace bench_probe
