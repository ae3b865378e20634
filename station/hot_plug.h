// The system's news of serial devices coming and going, for --watch: on Linux udev's
// announcements of tty devices. Where there is none, the watch reads the ports regularly.
#pragma once

#include <memory>

class HotPlugNews {
 public:
  virtual ~HotPlugNews() = default;
  // True when a serial device came or went since the last call; never waits.
  virtual bool Take() = 0;
};

// nullptr where the system announces nothing (or its announcements cannot be had now).
std::unique_ptr<HotPlugNews> MakeHotPlugNews();
