// What the station makes of the lines a session prints (its --json events, and whatever else
// shares the pipe): the lines taken one by one as the station takes them, the row's outcome
// settled from an exit status, the row shown by each console view and written as a report
// record. Whatever the lines say, nothing crashes or throws, the row's message is one line, a
// row of the live table and a device's end line hold no control character, every line of the
// JSON view reads back as JSON, and each report record reads back with all its columns.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "station_report.h"
#include "station_row.h"
#include "station_view.h"

namespace {

void Require(bool holds, const std::string& what) {
  if (!holds) FuzzFailure(what);
}

bool HasControl(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The fields of one CSV record that ends with CR LF; false when it is not exactly one record.
bool ReadCsvRecord(const std::string& text, std::vector<std::string>& fields) {
  fields.assign(1, "");
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && fields.back().empty()) {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\r' && i + 2 == text.size() && text[i + 1] == '\n') {
      return true;
    } else if (c == '\r' || c == '\n' || c == '"') {
      return false;
    } else {
      fields.back() += c;
    }
  }
  return false;
}

constexpr int kStatuses[] = {0, 1, 2, 129, 130, 143, 137, 3, -1, 255};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const int status = kStatuses[in.Byte() % std::size(kStatuses)];
  const std::uint8_t flags = in.Byte();
  const std::string output = in.Rest();

  StationRow row;
  row.port.number = flags & 1 ? 4 : -1;
  row.port.device = "/dev/ttyUSB0";
  row.port.description = "FTDI FT232R USB UART";
  row.startedMs = 1000;
  row.startedText = "2027-01-02T02:00:00+00:00";
  if (flags & 2) row.endedBy = "no sign of progress for 60 s; the station ended the session";

  std::ostringstream linesOut, jsonOut, tableOut, notes;
  const auto lines = MakeStationView(StationViewKind::kLines, linesOut, notes);
  const auto json = MakeStationView(StationViewKind::kJson, jsonOut, notes);
  const auto table = MakeStationView(StationViewKind::kTable, tableOut, notes, (flags & 4) != 0);
  std::vector<StationView*> views = {lines.get(), json.get(), table.get()};
  for (StationView* view : views) view->Begin({row});

  // Split as the station splits the pipe: at line feeds, the rest taken when the output ends.
  std::int64_t now = 1000;
  auto take = [&](const std::string& line) {
    now += 100;
    std::optional<StationLine> taken = row.TakeLine(line, now);
    Require(!HasControl(StationTableLine(row, now)), "a table row holds a control character");
    if (!taken) return;
    nlohmann::ordered_json* event = &taken->json;
    Require(event->is_object() && (*event)["event"].is_string(), "an event without its kind");
    if ((*event)["event"] == "result") return;
    (*event)["port"] = row.port.Name();
    const std::size_t shown = linesOut.str().size();
    for (StationView* view : views) view->Event(row, *event);
    // The plain lines' view writes one line per event at most: no text of the session's
    // forges another.
    const std::string added = linesOut.str().substr(shown);
    Require(added.empty() || (added.find('\n') == added.size() - 1 && added.back() == '\n'),
            "an event became more than one line of the plain view");
  };
  std::size_t from = 0;
  for (std::size_t end; (end = output.find('\n', from)) != std::string::npos; from = end + 1) {
    take(output.substr(from, end - from));
  }
  if (from < output.size()) take(output.substr(from));

  row.Finish(status, now + 100, "2027-01-02T02:01:00+00:00");
  Require(row.Ended(), "the row did not end");
  const std::string message = row.Message();
  Require(message.find_first_of("\r\n") == std::string::npos, "the message is more than a line");
  Require(!HasControl(StationEndLine(row)), "an end line holds a control character");
  Require(!HasControl(StationTableLine(row, now)), "a table row holds a control character");
  nlohmann::ordered_json result = {{"event", "result"}, {"port", row.port.Name()}};
  for (StationView* view : views) {
    view->Ended(row, result);
    view->Refresh({row}, now);
    view->End({row});
  }
  std::istringstream jsonLines(jsonOut.str());
  for (std::string line; std::getline(jsonLines, line);) {
    Require(nlohmann::json::accept(line), "the JSON view wrote a line that is not JSON");
  }

  // The report's record of the row, in both forms, with every column of the header.
  std::size_t columns = 1;
  for (const char* c = StationReport::kCsvHeader; *c != '\0'; ++c) columns += *c == ',';
  std::vector<std::string> fields;
  Require(ReadCsvRecord(StationReport::CsvRecord(row), fields), "the CSV record is not one record");
  Require(fields.size() == columns,
          "the CSV record has " + std::to_string(fields.size()) + " fields");
  const std::string shown = !message.empty() && std::string("=+-@\t\r").find(message[0]) !=
                                                    std::string::npos
                                ? "'" + message
                                : message;
  Require(std::find(fields.begin(), fields.end(), shown) != fields.end(),
          "the CSV record lost the row's message");
  const nlohmann::json record =
      nlohmann::json::parse(StationReport::JsonRecord(row), nullptr, false);
  Require(record.is_object() && record.size() == columns, "the JSON record lost a column");
  return 0;
}
