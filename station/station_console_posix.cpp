// Where a station window finds the console on Linux: an executable file, PATH folders
// separated by ':'.
#include <unistd.h>

#include <filesystem>

#include "station_panel.h"

const char kStationConsoleName[] = "brisk-update-cli";

std::string FindStationConsole(const std::string& selfFolder, const std::string& pathVariable) {
  static constexpr ProgramSearch kSearch{
      kStationConsoleName, ':', false,
      [](const std::string& folder) { return !folder.empty() && folder[0] == '/'; },
      [](const std::string& folder, const std::string& name) {
        return (std::filesystem::path(folder) / name).string();
      },
      [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
      }};
  return FindProgram(kSearch, selfFolder, pathVariable);
}
