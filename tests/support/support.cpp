/*
 * Gives tests a private folder that goes away with its object, a time zone that is put back
 * afterwards, and a way to stamp a file's last-write time. The file helpers join a name to the
 * folder the constructor made. The zone belongs to the whole process, so nested zone objects must
 * end in the reverse order of their making.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "support/file_times.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"

TempDir::TempDir() {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path();
  std::random_device random;
  // A taken name is no error: the loop draws another number, and path_ staying empty is what keeps
  // it going, for 100 tries at most.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "vt36-test-%08x", static_cast<unsigned>(random()));
    std::error_code ec;
    // False when the name is taken: only a folder made here is used.
    if (fs::create_directory(base / name, ec)) {
      fs::permissions(base / name, fs::perms::owner_all, ec);
      path_ = (base / name).string();
    }
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder for the test");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  const std::string full = folder() + name;
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
  return Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> TempDir::Read(const std::string& name) const {
  std::ifstream in(folder() + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool TempDir::Exists(const std::string& name) const {
  std::error_code ec;
  // The link itself is looked at, so a link to a missing target still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(folder() + name, ec));
}

namespace {

void SetTimeZone(const std::optional<std::string>& zone) {
#if defined(_WIN32)
  // An empty value removes the variable here, so no zone and an empty one come to the same.
  _putenv_s("TZ", zone ? zone->c_str() : "");
  _tzset();
#else
  if (zone) {
    ::setenv("TZ", zone->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
#endif
}

}  // namespace

UtcTimeZone::UtcTimeZone() {
  // Copied before the change below, which may invalidate the pointer getenv gave.
  if (const char* tz = std::getenv("TZ")) old_ = tz;
  SetTimeZone("UTC");
}

UtcTimeZone::~UtcTimeZone() { SetTimeZone(old_); }

std::time_t TimeFromUtc(std::tm utc) {
#if defined(_WIN32)
  return _mkgmtime(&utc);
#else
  return ::timegm(&utc);
#endif
}

bool SetLastWriteTime(const std::string& path, std::time_t when) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The file clock may count from another epoch than 1970, so the time is converted.
  const auto at = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when));
  fs::last_write_time(path, at, ec);
  return !ec;
}
