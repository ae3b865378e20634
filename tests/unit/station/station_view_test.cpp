// The console's station views: the live table fitted to the terminal's width, and what texts
// from the system (adapter names, device paths) can do on the terminal.
#include "station_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::size_t Characters(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Whether `text` is well-formed UTF-8 (no sequence cut short).
bool WholeUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The lines of the output with the table's own control sequences (cursor up, clear) taken out;
// false in `clean` when any other escape is left.
std::vector<std::string> ScreenLines(const std::string& output, bool& clean) {
  std::string text;
  clean = true;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      text += output[i];
      continue;
    }
    std::size_t end = i + 1;
    if (end < output.size() && output[end] == '[') {
      ++end;
      while (end < output.size() && output[end] >= '0' && output[end] <= '9') ++end;
      if (end < output.size() && (output[end] == 'F' || output[end] == 'J' || output[end] == 'K')) {
        i = end;
        continue;
      }
    }
    clean = false;
    text += output[i];
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

StationRow TransferringRow() {
  StationRow row;
  row.port.number = 3;
  row.port.device = "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00";
  // Two-byte and three-byte characters where a cut by bytes would split one.
  row.port.description = "Адаптер «Überlänge» USB ↔ RS-232 Kabel";
  row.port.serialNumber = "ÄÖÜ1234567890ßß";
  row.phase = "transferring";
  row.page = 41;
  row.pages = 160;
  row.pagesResent = 2;
  row.startedMs = 1000;
  return row;
}

// At every width the table's lines fit without wrapping, cut by characters; the columns go in
// a fixed order, the adapter first.
TEST(StationTable, FitsTheTerminalsWidthAndGivesWayAdapterFirst) {
  const StationRow row = TransferringRow();
  for (const std::size_t columns : {200u, 140u, 120u, 100u, 80u, 60u, 40u, 20u}) {
    const std::string line = StationTableLine(row, 61000, columns);
    EXPECT_LE(Characters(line), columns - 1) << columns << ": " << line;
    EXPECT_TRUE(WholeUtf8(line)) << columns;
    EXPECT_EQ(line.rfind("COM3", 0), 0u) << line;
  }
  const std::string wide = StationTableLine(row, 61000, 200);
  EXPECT_NE(wide.find("Адаптер"), std::string::npos) << wide;
  EXPECT_NE(wide.find("ÄÖÜ"), std::string::npos) << wide;
  EXPECT_NE(wide.find("41/160"), std::string::npos) << wide;
  // Narrower: the adapter goes while the serial number stays ...
  const std::string at120 = StationTableLine(row, 61000, 120);
  EXPECT_EQ(at120.find("Адаптер"), std::string::npos) << at120;
  EXPECT_NE(at120.find("ÄÖÜ"), std::string::npos) << at120;
  // ... and at 80 columns the page count and the time still show.
  const std::string at80 = StationTableLine(row, 61000, 80);
  EXPECT_NE(at80.find("41/160"), std::string::npos) << at80;
  EXPECT_NE(at80.find("01:00"), std::string::npos) << at80;
  EXPECT_NE(at80.find("transferring"), std::string::npos) << at80;
}

// A port without a COM number is named by its device, in the device's column: not cut to
// "/dev/p~" in the port's.
TEST(StationTable, APortWithoutANumberIsNamedByItsDevice) {
  StationRow row = TransferringRow();
  row.port.number = -1;
  row.port.device = "/dev/pts/7";
  const std::string line = StationTableLine(row, 61000, 120);
  EXPECT_EQ(line.rfind("-      /dev/pts/7 ", 0), 0u) << line;
  row.outcome = StationOutcome::kUpdated;
  const std::string summary = StationSummary({row});
  EXPECT_NE(summary.find("\n-      /dev/pts/7 "), std::string::npos) << summary;
  EXPECT_EQ(summary.find("/dev/p~"), std::string::npos) << summary;
}

// The lines view's list of ports and the end line of --watch name a port once: by its number
// and device, or, without a number, by its device alone ("/dev/pts/7", not
// "/dev/pts/7: /dev/pts/7").
TEST(StationLines, APortIsNamedOnceInTheListAndTheEndLine) {
  struct Case {
    int number;
    const char* begin;
    const char* end;
  };
  for (const Case& c : {Case{3, "COM3: /dev/pts/7  USB UART\n", "COM3  /dev/pts/7  USB UART: "},
                        Case{-1, "/dev/pts/7  USB UART\n", "/dev/pts/7  USB UART: "}}) {
    StationRow row;
    row.port.number = c.number;
    row.port.device = "/dev/pts/7";
    row.port.description = "USB UART";
    row.outcome = StationOutcome::kUpdated;
    row.endedMs = 24000;
    std::ostringstream out;
    std::ostringstream notes;
    MakeStationView(StationViewKind::kLines, out, notes, false, [] { return std::size_t{80}; })
        ->Begin({row});
    EXPECT_EQ(out.str(), c.begin);
    EXPECT_EQ(StationEndLine(row).rfind(c.end, 0), 0u) << StationEndLine(row);
  }
}

// The drawn table, header and rows, stays within the width it is given, and follows a change
// of the width; redrawing moves up by exactly the lines it drew.
TEST(StationTable, DrawnTableFollowsTheWidth) {
  std::size_t columns = 80;
  std::ostringstream out;
  std::ostringstream notes;
  const std::unique_ptr<StationView> view =
      MakeStationView(StationViewKind::kTable, out, notes, false, [&] { return columns; });
  std::vector<StationRow> rows{TransferringRow(), TransferringRow()};
  rows[1].port.number = 4;
  view->Begin(rows);
  view->Refresh(rows, 5000);
  rows[0].page = 42;
  view->Refresh(rows, 6000);
  bool clean = false;
  for (const std::string& line : ScreenLines(out.str(), clean)) {
    EXPECT_LE(Characters(line), 79u) << line;
  }
  EXPECT_TRUE(clean);
  columns = 100;
  out.str("");
  view->Refresh(rows, 7000);
  const std::vector<std::string> lines = ScreenLines(out.str(), clean);
  ASSERT_EQ(lines.size(), 3u) << out.str();
  EXPECT_GT(Characters(lines[0]), 79u);
  for (const std::string& line : lines) EXPECT_LE(Characters(line), 99u) << line;
}

// Names and paths come from the system and the USB device itself: what is in them is shown,
// and no escape sequence in them reaches the terminal, in any view.
TEST(StationTable, EscapeSequencesInAdapterTextsDoNotActOnTheTerminal) {
  StationRow row = TransferringRow();
  row.port.device = "/dev/ttyUSB\x1b[2J0";
  row.port.description = "Evil\x1b]0;owned\x07 UART\x1b[31m";
  row.port.serialNumber = "\x9b" "6n";
  StationRow ended = row;
  ended.outcome = StationOutcome::kFailed;
  ended.message = "Timed out \x1b[1A";
  ended.endedMs = 9000;
  for (const StationViewKind kind : {StationViewKind::kTable, StationViewKind::kLines}) {
    for (const bool watch : {false, true}) {
      std::ostringstream out;
      std::ostringstream notes;
      const std::unique_ptr<StationView> view =
          MakeStationView(kind, out, notes, watch, [] { return std::size_t{200}; });
      view->Begin({row});
      view->Refresh({row}, 5000);
      view->Note("COM3 " + row.port.device + ": unplugged.");
      view->Ended(ended, nlohmann::ordered_json::object());
      view->End({ended});
      bool clean = false;
      const std::vector<std::string> lines = ScreenLines(out.str(), clean);
      EXPECT_TRUE(clean) << static_cast<int>(kind) << watch << ": " << out.str();
      EXPECT_NE(out.str().find("unplugged"), std::string::npos);
    }
  }
}

}  // namespace
