// The station's report appended to a file that is already there: the fuzzer's bytes are the
// file (a CSV report, or JSON lines when the name ends in ".jsonl"). Whatever it holds, the
// report either refuses it with a reason and leaves it as it was, or appends one record on a
// line of its own behind what the file held (a torn last line, or a torn header alone, may be
// cut back first; nothing before it is touched), so that the next run takes the file as its
// own report again.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_input.h"
#include "station_report.h"
#include "support/temp_dir.h"

namespace {

void Require(bool holds, const std::string& what) {
  if (!holds) FuzzFailure(what);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TempDir dir;
  FuzzInput in(data, size);
  const std::uint8_t flags = in.Byte();
  const bool json = flags & 1;
  std::string before;
  // A head start past the header check, which blind bytes seldom pass.
  if (flags & 2) {
    before = json ? R"({"port":"COM1","outcome":"updated"})" : StationReport::kCsvHeader;
    if (flags & 4) before += json ? "\n" : "\r\n";
  }
  StationRow row;
  row.port.number = 4;
  row.port.device = "/dev/ttyUSB0";
  row.outcome = StationOutcome::kFailed;
  row.exitStatus = 1;
  row.message = in.Text(24);
  row.endedMs = 2000;
  before += in.Rest();

  const std::string path = dir.path() + (json ? "/report.jsonl" : "/report.csv");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << before;
  }
  StationReport report;
  std::string error;
  if (!report.Open(path, error)) {
    Require(!error.empty() && error.find(path) != std::string::npos, "refused without a reason");
    Require(ReadAll(path) == before, "a refused report was changed");
    return 0;
  }
  Require(report.Add(row, &error), "the record was not written: " + error);
  const std::string after = ReadAll(path);
  // The record as this file's columns have it: an older program's header has fewer.
  std::string record = json ? StationReport::JsonRecord(row) + "\n" : "";
  if (!json) {
    for (bool withTrace : {true, false}) {
      const std::string r = StationReport::CsvRecord(row, withTrace);
      if (after.size() >= r.size() && after.compare(after.size() - r.size(), r.size(), r) == 0) {
        record = r;
      }
    }
  }
  Require(!record.empty() && after.size() >= record.size() &&
              after.compare(after.size() - record.size(), record.size(), record) == 0,
          "the record is not at the end");
  const std::string head = after.substr(0, after.size() - record.size());
  const std::string header = std::string(StationReport::kCsvHeader) + "\r\n";
  const std::size_t lastLineEnd = before.rfind('\n');
  const std::string whole = lastLineEnd == std::string::npos ? "" : before.substr(0, lastLineEnd + 1);
  const bool kept = head == before && (before.empty() || before.back() == '\n');
  const bool tornLineCut = head == whole && !whole.empty();
  // A CSV file of one line that is the header's beginning (its carriage return aside) is a torn
  // header: it is begun again.
  std::string firstLine = before;
  if (!firstLine.empty() && firstLine.back() == '\r') firstLine.pop_back();
  const bool headerBegun = !json && head == header && lastLineEnd == std::string::npos &&
                           header.compare(0, firstLine.size(), firstLine) == 0;
  const bool jsonBegun = json && head.empty() && lastLineEnd == std::string::npos;
  Require(kept || tornLineCut || headerBegun || jsonBegun,
          "the file before the record is not what it held, whole lines kept");
  // The next run takes the file as its own report again.
  StationReport again;
  Require(again.Open(path, error), "the report refuses its own file: " + error);
  return 0;
}
