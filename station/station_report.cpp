/*
 * Keeps a report file that grows by one record for each device that has ended. Open must succeed
 * before anything can be written: under the file's lock it has Check accept, begin or refuse the
 * report. Add then turns a row into CSV or JSON text and queues it in kept_, and Retry hands the
 * queue, oldest first, to Write, which locks the file, drops a torn last line and appends. The
 * lock is taken anew for each record, so stations sharing a report take turns. What Open finds in
 * json_ and withTrace_ sets the form of the records that follow.
 */
#include "station_report.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "config/program_names.h"
#include "report_file.h"

namespace {

// The length test comes first: for a text shorter than `end` the unsigned subtraction would wrap
// and compare would throw.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The row's duration in tenths of a second, rounded.
std::int64_t Tenths(const StationRow& row) {
  const std::int64_t ms = row.endedMs - row.startedMs;
  // 1249 ms gives 12 tenths (1299 / 100) and 1250 ms gives 13. An end at or before the start
  // counts as 0, so the report never shows a negative duration.
  return ms <= 0 ? 0 : (ms + 50) / 100;
}

std::string SecondsText(const StationRow& row) {
  return std::to_string(Tenths(row) / 10) + "." + std::to_string(Tenths(row) % 10);
}

}  // namespace

// `folder` and the file name are joined with no separator added. The hash is not computed here and
// stays empty.
StationFirmware ReadStationFirmware(const std::string& folder) {
  StationFirmware firmware;
  std::ifstream in(folder + kFirmwareDescriptionName, std::ios::binary);
  // The file is read as binary, so the carriage return of a CR LF line end arrives with the text
  // and is taken off here. A missing file or line leaves the text empty.
  auto line = [&](std::string& text) {
    if (std::getline(in, text) && !text.empty() && text.back() == '\r') text.pop_back();
  };
  line(firmware.version);
  line(firmware.file);
  // A line of more than 260 characters counts as not given; cutting it would make up a name the
  // file does not hold.
  if (firmware.file.size() > 260) firmware.file.clear();
  if (firmware.version.size() > 260) firmware.version.clear();
  return firmware;
}

// The columns must stay in the order of CsvRecord's fields. The shorter header must stay the
// beginning of this one, because CsvRecord serves both by leaving out the last two fields.
const char* const StationReport::kCsvHeader =
    "port,device,adapter,firmware_file,firmware_version,firmware_sha256,bootloader_version,"
    "started,ended,seconds,pages,pages_resent,outcome,exit_status,message,image_pages,trace";
const char* const StationReport::kCsvHeaderWithoutTrace =
    "port,device,adapter,firmware_file,firmware_version,firmware_sha256,bootloader_version,"
    "started,ended,seconds,pages,pages_resent,outcome,exit_status,message";

namespace {

// How many bytes the start writes (and cuts off again) to find a full disk before any port is
// touched: room for a good many records, and more than the unused end of a file's last block,
// which a full disk still leaves.
constexpr std::size_t kProbeBytes = 8192;
constexpr std::size_t kChunk = 4096;

// Holds the report's lock for a scope.
class Locked {
 public:
  Locked(ReportFile& file, std::string& error) : file_(file), held_(file.Lock(error)) {}
  ~Locked() {
    // Only a lock that was really taken is given back; after a failed Lock the reason is in
    // `error` and there is nothing to undo.
    if (held_) file_.Unlock();
  }
  bool held() const { return held_; }

 private:
  ReportFile& file_;
  bool held_;
};

// Where the last whole line of a file of `size` bytes ends (0 when it has none); nullopt when
// the file cannot be read.
std::optional<std::uint64_t> EndOfLastLine(ReportFile& file, std::uint64_t size,
                                           std::string& error) {
  // Reads backwards in chunks until one holds a line feed, so a long log is not read whole. With
  // 10000 bytes the first chunk starts at 5904, the next at 1808, the last at 0.
  std::uint64_t end = size;
  while (end > 0) {
    const std::uint64_t from = end > kChunk ? end - kChunk : 0;
    std::string chunk;
    if (!file.ReadAt(from, static_cast<std::size_t>(end - from), chunk, error)) {
      return std::nullopt;
    }
    const std::size_t at = chunk.rfind('\n');
    // The offset just after the line feed is also the size to cut the file to: a line feed at 10
    // in the chunk from 5904 gives 5915.
    if (at != std::string::npos) return from + at + 1;
    end = from;
  }
  return 0;
}

}  // namespace

// Both are defined here, where ReportFile is a complete type, as the unique_ptr member needs for
// deleting it.
StationReport::StationReport() = default;
StationReport::~StationReport() = default;

bool StationReport::Open(const std::string& path, std::string& error) {
  path_ = path;
  json_ = EndsWith(path, ".jsonl");
  withTrace_ = true;
  file_.reset();
  // Records still kept for an earlier report are dropped, so Unwritten has to be asked before Open
  // is called again.
  kept_.clear();
  std::error_code ec;
  // With the error code this does not throw. A path that is not there yet passes the test below,
  // while a folder or a device is refused before it is opened.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    error = "the report " + path + " is not a file";
    return false;
  }
  std::string reason;
  std::unique_ptr<ReportFile> file = OpenReportFile(path, reason);
  if (!file) {
    error = "the report " + path + " cannot be opened: " + reason;
    return false;
  }
  bool usable = false;
  {
    // The inner scope gives the lock back before the file can be closed below; the lock's
    // destructor still uses the file.
    const Locked lock(*file, reason);
    if (!lock.held()) {
      error = "the report " + path + " cannot be locked: " + reason;
    } else {
      usable = Check(*file, error);
    }
  }
  if (!usable) {
    // A file made for this report goes again.
    const bool remove = file->Created();
    // Closed before it is removed, as Windows may refuse to remove an open file. Created is asked
    // earlier because the object is gone after this.
    file.reset();
    if (remove) RemoveReportFile(path);
    return false;
  }
  file_ = std::move(file);
  return true;
}

// Runs with the lock held, so no other holder of the lock can append between the size, the probe
// and the cut. On success the file holds what it held before, plus a header where a CSV report was
// begun.
bool StationReport::Check(ReportFile& file, std::string& error) {
  const std::string& path = path_;
  std::string reason;
  auto refuse = [&](const std::string& text) {
    error = text;
    return false;
  };
  std::optional<std::uint64_t> size = file.Size(reason);
  if (!size) return refuse("the report " + path + " cannot be read: " + reason);
  if (*size > 0) {
    std::string head;
    if (!file.ReadAt(0, kChunk, head, reason)) {
      return refuse("the report " + path + " cannot be read: " + reason);
    }
    const std::size_t lineEnd = head.find('\n');
    std::string first = head.substr(0, lineEnd);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    const std::string header = kCsvHeader;
    // A file holding just "port,dev" passes this test. So does the whole shorter header without
    // its line end, as it begins the longer one; that report is begun again with all columns.
    if (!json_ && lineEnd == std::string::npos && *size < kChunk &&
        header.compare(0, first.size(), first) == 0) {
      // Only a torn header, from a station that could write no more: begun again.
      if (!file.Truncate(0, reason)) {
        return refuse("the report " + path + " cannot be written: " + reason);
      }
      size = 0;
    } else if (!json_ && first == kCsvHeaderWithoutTrace) {
      withTrace_ = false;
    } else if (!json_ && first != kCsvHeader) {
      return refuse("the report " + path +
                    " has another header than a station report's; name a new file or one "
                    "written by --report");
    } else if (json_) {
      // Parsing without exceptions yields a discarded value for bad text, which is not an object
      // and so is refused. Only the first line is judged.
      const nlohmann::json record = nlohmann::json::parse(first, nullptr, false);
      if (!record.is_object() || !record.contains("port") || !record.contains("outcome")) {
        return refuse("the report " + path +
                      " does not hold station records; name a new file or one written by "
                      "--report");
      }
    }
  }
  // The size is 0 for a new or empty file and for one whose torn header was just cut off. A JSON
  // report needs no header.
  if (*size == 0 && !json_ && !file.Append(std::string(kCsvHeader) + "\r\n", reason)) {
    return refuse("the report " + path + " cannot be written: " + reason);
  }
  // A full disk shows now, before any port is touched, not at the first device's end.
  const std::optional<std::uint64_t> before = file.Size(reason);
  if (!before || !file.Append(std::string(kProbeBytes, ' '), reason)) {
    std::string ignored;
    // Takes back the header written above, so that a failed start leaves the file empty. The
    // failure to report is the first one, hence the separate text for this call's reason.
    if (*size == 0 && !json_) file.Truncate(0, ignored);
    return refuse("the report " + path + " cannot be written: " + reason);
  }
  if (!file.Truncate(*before, reason)) {
    return refuse("the report " + path + " cannot be written: " + reason);
  }
  return true;
}

bool StationReport::Write(const std::string& text, std::string& error) {
  if (!file_) {
    error = "the report is not open";
    return false;
  }
  const Locked lock(*file_, error);
  if (!lock.held()) return false;
  const std::optional<std::uint64_t> size = file_->Size(error);
  if (!size) return false;
  std::string data = text;
  if (*size > 0) {
    std::string last;
    // CSV and JSON records both end in a line feed, so the last byte alone tells whether the last
    // record is whole.
    if (!file_->ReadAt(*size - 1, 1, last, error)) return false;
    if (last != "\n") {
      // A record torn by an earlier failed write (of this station or another): cut off, so
      // that this one does not join onto it.
      const std::optional<std::uint64_t> end = EndOfLastLine(*file_, *size, error);
      if (!end || !file_->Truncate(*end, error)) return false;
      // No whole line was left, so the header went too. It is written again with the columns this
      // report was opened with, in the same append as the record.
      if (*end == 0 && !json_) {
        data = (withTrace_ ? std::string(kCsvHeader) : std::string(kCsvHeaderWithoutTrace)) +
               "\r\n" + data;
      }
    }
  }
  return file_->Append(data, error);
}

bool StationReport::Retry(std::string* error) {
  std::string reason;
  while (!kept_.empty()) {
    // A record leaves the queue only after it was written, and a failure stops the loop, so
    // records reach the file in the order the devices ended.
    if (!Write(kept_.front().text, reason)) {
      if (error != nullptr) *error = reason;
      return false;
    }
    kept_.erase(kept_.begin());
  }
  return true;
}

bool StationReport::Add(const StationRow& row, std::string* error) {
  // The text is made now, so a later retry writes the row as it was at its end, whatever happens
  // to the row since.
  const std::string text = json_ ? JsonRecord(row) + "\n" : CsvRecord(row, withTrace_);
  // Named as the technician finds the device: its port, and the device behind it.
  std::string name = row.port.Name();
  if (!row.port.device.empty() && row.port.device != name) name += " (" + row.port.device + ")";
  kept_.push_back({name, text});
  // Retry stops at the first record it cannot write: this one is then still kept.
  return Retry(error);
}

std::vector<std::string> StationReport::Unwritten() const {
  std::vector<std::string> ports;
  for (const Kept& k : kept_) ports.push_back(k.port);
  return ports;
}

std::string StationReport::CsvField(const std::string& text) {
  std::string value = text;
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' ||
                         value[0] == '@' || value[0] == '\t' || value[0] == '\r')) {
    // Added before the quoting below, so it lands inside the quotes: =A1,B1 becomes "'=A1,B1".
    value.insert(value.begin(), '\'');
  }
  // Blanks at the ends are quoted because some CSV readers trim them from a bare field.
  const bool blankAtAnEnd = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  if (value.find_first_of(",\"\r\n") == std::string::npos && !blankAtAnEnd) return value;
  std::string quoted = "\"";
  for (char c : value) {
    // A quote inside a quoted field is doubled: 3" pipe becomes "3"" pipe".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string StationReport::CsvRecord(const StationRow& row, bool withTrace) {
  // In the order of kCsvHeader. A child that never ran leaves its exit status empty rather than
  // -1.
  std::vector<std::string> fields = {
      row.port.Name(),
      row.port.device,
      row.port.Adapter(),
      row.firmwareFile,
      row.firmwareVersion,
      row.firmwareSha256,
      row.bootLoaderVersion,
      row.startedText,
      row.endedText,
      SecondsText(row),
      std::to_string(row.PagesAccepted()),
      std::to_string(row.pagesResent),
      StationOutcomeName(row.outcome),
      row.exitStatus < 0 ? std::string() : std::to_string(row.exitStatus),
      row.Message(),
  };
  if (withTrace) {
    // A page count of 0 means the session never told it, so the field stays empty.
    fields.push_back(row.pages > 0 ? std::to_string(row.pages) : std::string());
    fields.push_back(row.traceFile);
  }
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += ',';
    line += CsvField(fields[i]);
  }
  return line + "\r\n";
}

std::string StationReport::JsonRecord(const StationRow& row) {
  // The ordered object keeps the keys in the order of the CSV columns. Where CSV leaves an unknown
  // exit status or page count empty, JSON gets null.
  nlohmann::ordered_json record = {
      {"port", row.port.Name()},
      {"device", row.port.device},
      {"adapter", row.port.Adapter()},
      {"firmware_file", row.firmwareFile},
      {"firmware_version", row.firmwareVersion},
      {"firmware_sha256", row.firmwareSha256},
      {"bootloader_version", row.bootLoaderVersion},
      {"started", row.startedText},
      {"ended", row.endedText},
      {"seconds", static_cast<double>(Tenths(row)) / 10.0},
      {"pages", row.PagesAccepted()},
      {"pages_resent", row.pagesResent},
      {"outcome", StationOutcomeName(row.outcome)},
      {"exit_status",
       row.exitStatus < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(row.exitStatus)},
      {"message", row.Message()},
      {"image_pages",
       row.pages > 0 ? nlohmann::ordered_json(row.pages) : nlohmann::ordered_json()},
      {"trace", row.traceFile},
  };
  // Without indentation the record stays on one line, as the report needs. Bytes that are not
  // valid UTF-8 are replaced; by default dump would throw on them.
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
