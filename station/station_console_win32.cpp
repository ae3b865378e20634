// Where a station window finds the console on Windows: a file that is there, PATH folders
// separated by ';' and perhaps in double quotes, absolute with a drive letter or as a UNC path.
#include <windows.h>

#include "station_panel.h"

const char kStationConsoleName[] = "brisk-update-cli.exe";

std::string FindStationConsole(const std::string& selfFolder, const std::string& pathVariable) {
  static constexpr ProgramSearch kSearch{
      kStationConsoleName, ';', true,
      [](const std::string& folder) {
        return (folder.size() >= 3 && folder[1] == ':' &&
                (folder[2] == '\\' || folder[2] == '/')) ||
               folder.rfind("\\\\", 0) == 0;
      },
      [](const std::string& folder, const std::string& name) {
        if (folder.empty()) return name;
        const char last = folder.back();
        return folder + (last == '\\' || last == '/' ? "" : "\\") + name;
      },
      [](const std::string& path) {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
      }};
  return FindProgram(kSearch, selfFolder, pathVariable);
}
