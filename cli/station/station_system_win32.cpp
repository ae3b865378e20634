// Station mode is not built for Windows yet: the console says so and starts nothing.
#include "station_system.h"

std::unique_ptr<StationSystem> MakeStationSystem() {
  return nullptr;
}

std::string StationSelfPath(const std::string& argv0) {
  return argv0;
}
