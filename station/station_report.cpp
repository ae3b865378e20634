#include "station_report.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "config/program_names.h"
#include "platform/utf8_path.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The row's duration in tenths of a second, rounded.
std::int64_t Tenths(const StationRow& row) {
  const std::int64_t ms = row.endedMs - row.startedMs;
  return ms <= 0 ? 0 : (ms + 50) / 100;
}

std::string SecondsText(const StationRow& row) {
  return std::to_string(Tenths(row) / 10) + "." + std::to_string(Tenths(row) % 10);
}

}  // namespace

StationFirmware ReadStationFirmware(const std::string& folder) {
  StationFirmware firmware;
  std::ifstream in(folder + kFirmwareDescriptionName, std::ios::binary);
  auto line = [&](std::string& text) {
    if (std::getline(in, text) && !text.empty() && text.back() == '\r') text.pop_back();
  };
  line(firmware.version);
  line(firmware.file);
  if (firmware.file.size() > 260) firmware.file.clear();
  if (firmware.version.size() > 260) firmware.version.clear();
  return firmware;
}

const char* const StationReport::kCsvHeader =
    "port,device,adapter,firmware_file,firmware_version,firmware_sha256,bootloader_version,"
    "started,ended,seconds,pages,pages_resent,outcome,exit_status,message";

bool StationReport::Open(const std::string& path, std::string& error) {
  if (!Check(path, error)) return false;
  out_.open(path, std::ios::binary | std::ios::app);
  if (!out_) {
    error = "the report " + path + " cannot be written";
    return false;
  }
  if (empty_ && !json_) {
    out_ << kCsvHeader << "\r\n";
    out_.flush();
  }
  return static_cast<bool>(out_);
}

bool StationReport::Check(const std::string& path, std::string& error) {
  path_ = path;
  json_ = EndsWith(path, ".jsonl");
  std::error_code ec;
  const bool exists = std::filesystem::exists(Utf8Path(path), ec);
  if (exists && !std::filesystem::is_regular_file(Utf8Path(path), ec)) {
    error = "the report " + path + " is not a file";
    return false;
  }
  bool empty = true;
  if (exists) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "the report " + path + " cannot be read";
      return false;
    }
    std::string first;
    std::getline(in, first);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    empty = first.empty() && in.eof();
    if (!empty && !json_ && first != kCsvHeader) {
      error = "the report " + path +
              " has another header than a station report's; name a new file or one written by "
              "--report";
      return false;
    }
    if (!empty && json_) {
      const nlohmann::json record = nlohmann::json::parse(first, nullptr, false);
      if (!record.is_object() || !record.contains("port") || !record.contains("outcome")) {
        error = "the report " + path +
                " does not hold station records; name a new file or one written by --report";
        return false;
      }
    }
  }
  empty_ = empty;
  return true;
}

bool StationReport::Add(const StationRow& row, const StationFirmware& firmware) {
  if (!out_.is_open()) return false;
  out_ << (json_ ? JsonRecord(row, firmware) + "\n" : CsvRecord(row, firmware));
  out_.flush();
  return static_cast<bool>(out_);
}

std::string StationReport::CsvField(const std::string& text) {
  std::string value = text;
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' ||
                         value[0] == '@' || value[0] == '\t' || value[0] == '\r')) {
    value.insert(value.begin(), '\'');
  }
  const bool blankAtAnEnd = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  if (value.find_first_of(",\"\r\n") == std::string::npos && !blankAtAnEnd) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string StationReport::CsvRecord(const StationRow& row, const StationFirmware& firmware) {
  const std::string fields[] = {
      row.port.Name(),
      row.port.device,
      row.port.Adapter(),
      firmware.file,
      firmware.version,
      firmware.sha256,
      row.bootLoaderVersion,
      row.startedText,
      row.endedText,
      SecondsText(row),
      std::to_string(row.pages),
      std::to_string(row.pagesResent),
      StationOutcomeName(row.outcome),
      row.exitStatus < 0 ? std::string() : std::to_string(row.exitStatus),
      row.Message(),
  };
  std::string line;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i != 0) line += ',';
    line += CsvField(fields[i]);
  }
  return line + "\r\n";
}

std::string StationReport::JsonRecord(const StationRow& row, const StationFirmware& firmware) {
  nlohmann::ordered_json record = {
      {"port", row.port.Name()},
      {"device", row.port.device},
      {"adapter", row.port.Adapter()},
      {"firmware_file", firmware.file},
      {"firmware_version", firmware.version},
      {"firmware_sha256", firmware.sha256},
      {"bootloader_version", row.bootLoaderVersion},
      {"started", row.startedText},
      {"ended", row.endedText},
      {"seconds", static_cast<double>(Tenths(row)) / 10.0},
      {"pages", row.pages},
      {"pages_resent", row.pagesResent},
      {"outcome", StationOutcomeName(row.outcome)},
      {"exit_status",
       row.exitStatus < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(row.exitStatus)},
      {"message", row.Message()},
  };
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
