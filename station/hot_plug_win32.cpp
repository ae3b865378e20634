// Windows: the watch reads the serial device map every half second; no announcement is used.
#include "hot_plug.h"

std::unique_ptr<HotPlugNews> MakeHotPlugNews() {
  return nullptr;
}
