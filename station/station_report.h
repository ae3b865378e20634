// The station's report: one record per device, appended to a file the workshop keeps as its
// running log. A CSV file with a fixed header, or (a name ending in ".jsonl") one JSON object
// per line. An existing file is only ever appended to, and only when it is a report of the
// same kind; anything else is refused before a device is touched.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "station_row.h"

// The firmware as the station read it at its start (each session reads it again; the report
// gives what each session sent).
struct StationFirmware {
  std::string file;
  std::string version;
  std::string sha256;  // empty when it was not computed
};

// The firmware as the description file in `folder` names it: its version (first line) and file
// (second line); empty where the file cannot be read. Whether it is usable is for each session
// to find out.
StationFirmware ReadStationFirmware(const std::string& folder);

class ReportFile;

class StationReport {
 public:
  // The header of a report this program writes, and the one of reports older programs wrote
  // (without image_pages and trace): such a report is appended to with its own columns.
  static const char* const kCsvHeader;
  static const char* const kCsvHeaderWithoutTrace;

  StationReport();
  ~StationReport();

  // Checks `path` and opens it for appending: it must be a report of the same kind (or empty,
  // or not there yet) and take a record's worth of bytes. False with `error` set (the system's
  // reason included) when it cannot be used; a file made here for it is removed again.
  bool Open(const std::string& path, std::string& error);
  // Appends the record of one device that has ended, whole or not at all, after the records
  // kept from earlier failed writes. False when it could not be written (`error`: why); it is
  // then kept and tried again with the next record and by Retry.
  bool Add(const StationRow& row, std::string* error = nullptr);
  // Tries the kept records again; true when none is left.
  bool Retry(std::string* error = nullptr);
  // The devices whose records could not be written so far, in the order they ended: "COM3
  // (/dev/ttyUSB3)".
  std::vector<std::string> Unwritten() const;

  const std::string& Path() const { return path_; }

  // The record as a CSV line (with its line end) or a JSON object (without).
  static std::string CsvRecord(const StationRow& row, bool withTrace = true);
  static std::string JsonRecord(const StationRow& row);
  // One CSV field, quoted when it must be; text that a spreadsheet would take for a formula
  // gets a leading apostrophe.
  static std::string CsvField(const std::string& text);

 private:
  struct Kept {
    std::string port;
    std::string text;
  };
  // The checks of Open on the locked file.
  bool Check(ReportFile& file, std::string& error);
  // Writes `text` at the end under the lock, after cutting off a torn last line.
  bool Write(const std::string& text, std::string& error);

  std::string path_;
  bool json_ = false;
  bool withTrace_ = true;  // the CSV report has the image_pages and trace columns
  std::unique_ptr<ReportFile> file_;
  std::vector<Kept> kept_;
};
