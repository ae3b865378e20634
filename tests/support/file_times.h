// Local time in the tests: the zone set to UTC for a test's life, and a file's last-write time
// set to a given UTC time.
#pragma once

#include <ctime>
#include <optional>
#include <string>

class UtcTimeZone {
 public:
  UtcTimeZone();
  ~UtcTimeZone();
  UtcTimeZone(const UtcTimeZone&) = delete;
  UtcTimeZone& operator=(const UtcTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// The calendar time `utc` (read as UTC) in seconds since 1970.
std::time_t TimeFromUtc(std::tm utc);
// Sets the file's last-write time; false when it could not be set.
bool SetLastWriteTime(const std::string& path, std::time_t when);
