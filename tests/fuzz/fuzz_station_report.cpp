// The station's report appended to a file that is already there: the fuzzer's bytes are the
// file (a CSV report, or JSON lines when the name ends in ".jsonl"). Whatever it holds, the
// report either refuses it with a reason and leaves it as it was, or keeps every byte of it and
// appends one record behind it on a line of its own, so that the next run takes the file as
// its own report again.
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
  before += in.Rest();

  const std::string path = dir.path() + (json ? "/report.jsonl" : "/report.csv");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << before;
  }
  const std::string record =
      json ? StationReport::JsonRecord(row, {}) + "\n" : StationReport::CsvRecord(row, {});
  StationReport report;
  std::string error;
  if (!report.Open(path, error)) {
    Require(!error.empty() && error.find(path) != std::string::npos, "refused without a reason");
    Require(ReadAll(path) == before, "a refused report was changed");
    return 0;
  }
  Require(report.Add(row, {}), "the record was not written");
  const std::string after = ReadAll(path);
  Require(after.compare(0, before.size(), before) == 0, "the file's earlier content was changed");
  Require(after.size() >= before.size() + record.size() &&
              after.compare(after.size() - record.size(), record.size(), record) == 0,
          "the record is not at the end");
  const std::string between =
      after.substr(before.size(), after.size() - before.size() - record.size());
  const std::string header = json || !before.empty() ? "" : std::string(StationReport::kCsvHeader) +
                                                                "\r\n";
  Require(between == header || between == "\n" || between == "\r\n",
          "unexpected bytes before the record");
  Require(before.empty() || before.back() == '\n' || !between.empty(),
          "the record was glued onto the file's last line");
  // The next run takes the file as its own report again.
  StationReport again;
  Require(again.Open(path, error), "the report refuses its own file: " + error);
  return 0;
}
