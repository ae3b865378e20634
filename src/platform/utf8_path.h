// A path from the program's own text, which is UTF-8 on every system (on Windows by the
// manifest's code page). std::filesystem would read a plain char string in another narrow
// encoding on Windows, and a folder like "Brisk Ω" would then name nothing.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
