// The report's file on this system: opened for reading and appending, locked against other
// stations for each check and append, written in one call whose result is checked, and cut
// back where a write was torn. Every failure carries the system's reason.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ReportFile {
 public:
  virtual ~ReportFile() = default;
  // Takes or gives back the exclusive lock other stations on the same file wait for.
  virtual bool Lock(std::string& error) = 0;
  virtual void Unlock() = 0;
  virtual std::optional<std::uint64_t> Size(std::string& error) = 0;
  // Up to `length` bytes from `offset`.
  virtual bool ReadAt(std::uint64_t offset, std::size_t length, std::string& out,
                      std::string& error) = 0;
  virtual bool Truncate(std::uint64_t size, std::string& error) = 0;
  // Writes `data` at the file's end in one call; false (and nothing written, as far as the
  // system lets it be cut back) when not all of it went in.
  virtual bool Append(const std::string& data, std::string& error) = 0;
  // Whether this open made the file.
  virtual bool Created() const = 0;
};

// Opens (and makes, when it is not there) `path`; nullptr with the system's reason in `error`.
std::unique_ptr<ReportFile> OpenReportFile(const std::string& path, std::string& error);
// Removes a file this station made and could not use.
void RemoveReportFile(const std::string& path);
