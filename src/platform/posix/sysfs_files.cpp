/*
 * Wraps file-system reads so that failures come back as empty or false values instead of
 * exceptions.
 */
#include "platform/posix/sysfs_files.h"

#include <cctype>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace sysfs {

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  // An empty file opens but yields no line, so it gives the same answer as a missing one.
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

fs::path Canonical(const fs::path& path) {
  // The error_code overload is what keeps this from throwing.
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  return ec ? fs::path() : c;
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace sysfs
