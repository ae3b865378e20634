// Small reads of the files the kernel publishes (sysfs attributes, /proc entries) and of the
// links under /dev, for the port map and the port check. None of them throws: a file that is
// missing or cannot be read gives the empty answer.
#pragma once

#include <filesystem>
#include <string>

namespace sysfs {

// The first line of a small file without its line end or trailing blanks; "" when it cannot
// be read.
std::string FirstLine(const std::filesystem::path& file);
// Where a path leads with every link followed; empty when it leads nowhere.
std::filesystem::path Canonical(const std::filesystem::path& path);
// Whether something is at the path (a dangling link is not).
bool Exists(const std::filesystem::path& path);

}  // namespace sysfs
