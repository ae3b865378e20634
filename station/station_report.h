// The station's report: one record per device, appended to a file the workshop keeps as its
// running log. A CSV file with a fixed header, or (a name ending in ".jsonl") one JSON object
// per line. An existing file is only ever appended to, and only when it is a report of the
// same kind; anything else is refused before a device is touched.
#pragma once

#include <fstream>
#include <string>

#include "station_row.h"

// What the report says about the firmware, the same for every device of a run.
struct StationFirmware {
  std::string file;
  std::string version;
  std::string sha256;  // empty when it was not computed
};

// The firmware as the description file in `folder` names it: its version (first line) and file
// (second line); empty where the file cannot be read. Whether it is usable is for each session
// to find out.
StationFirmware ReadStationFirmware(const std::string& folder);

class StationReport {
 public:
  static const char* const kCsvHeader;

  // Checks `path` without creating or changing anything; false with `error` set when it cannot
  // be used.
  bool Check(const std::string& path, std::string& error);
  // Checks `path` and opens it for appending (made, with its header, when new or empty); false
  // with `error` set when it cannot be used.
  bool Open(const std::string& path, std::string& error);
  // Appends the record of one device that has ended; false when it could not be written.
  bool Add(const StationRow& row, const StationFirmware& firmware);

  const std::string& Path() const { return path_; }

  // The record as a CSV line (with its line end) or a JSON object (without).
  static std::string CsvRecord(const StationRow& row, const StationFirmware& firmware);
  static std::string JsonRecord(const StationRow& row, const StationFirmware& firmware);
  // One CSV field, quoted when it must be; text that a spreadsheet would take for a formula
  // gets a leading apostrophe.
  static std::string CsvField(const std::string& text);

 private:
  std::string path_;
  bool json_ = false;
  bool empty_ = true;  // as Check found it
  std::ofstream out_;
};
