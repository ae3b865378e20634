// How the programs end a folder named on the command line (--firmware-folder): with the
// system's own separator, unless it ends in one already ('/' is taken on Windows as well), so
// that the names made from it show one kind of separator.
#pragma once

#include <string>

#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

inline std::string WithFolderSeparator(const std::string& folder) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == kFolderSeparator)) return folder;
  return folder + kFolderSeparator;
}
