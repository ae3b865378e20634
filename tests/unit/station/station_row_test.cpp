// What a station's row makes of its session's lines: it reads them through the console's one
// definition of them (src/json_lines) and nothing else.
#include "station_row.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// A session's lines as the console writes them: a page answered "@" once, the boot loader's
// version as its event and as the line the console prints.
const std::vector<std::string> kSession = {
    R"({"event":"phase","phase":"wake-up"})",
    R"({"event":"phase","phase":"waiting"})",
    R"({"event":"firmware","version":"9.99 test","file":"fw.bin","sha256":"ab12","bytes":768,)"
    R"("signer":"Test key","key_id":"AB5E1FC91DDA90FF","public_key":"RWT"})",
    R"({"event":"phase","phase":"version"})",
    R"({"event":"bootloader","version":"TQ-PH36-2.00"})",
    R"({"event":"info","text":"Boot loader version  =  TQ-PH36-2.00"})",
    R"({"event":"phase","phase":"ready"})",
    R"({"event":"page","page":1,"pages":2,"resends":0,"rejects":0})",
    R"({"event":"page","page":1,"pages":2,"resends":1,"rejects":1,"resend":true})",
    R"({"event":"page","page":2,"pages":2,"resends":0,"rejects":1})",
    R"({"event":"message","caption":"Firmware Update Complete","text":"Done.  ","icon":"none"})",
    R"({"event":"result","status":0,"outcome":"updated"})"};

StationRow Take(const std::vector<std::string>& lines) {
  StationRow row;
  std::int64_t now = 1000;
  for (const std::string& line : lines) row.TakeLine(line, now += 100);
  row.Finish(0, now + 100, "t");
  return row;
}

// Keys the console never writes, some in the spellings readers of its lines have taken for a
// page, a page count, a resend or the boot loader's version, change nothing in the row: what it
// shows and reports comes from the fields the console writes.
TEST(StationRowLines, KeysTheConsoleNeverWritesChangeNothing) {
  const StationRow row = Take(kSession);
  EXPECT_EQ(row.bootLoaderVersion, "TQ-PH36-2.00");
  EXPECT_EQ(row.page, 2);
  EXPECT_EQ(row.pages, 2);
  EXPECT_EQ(row.pagesResent, 1);
  EXPECT_EQ(row.firmwareSigner, "Test key");
  EXPECT_EQ(row.message, "Done.");

  std::vector<std::string> noisy;
  for (const std::string& line : kSession) {
    nlohmann::ordered_json event = nlohmann::ordered_json::parse(line);
    event.update({{"n", 7},
                  {"of", 9},
                  {"total", 9},
                  {"resent", 5},
                  {"bootloader_version", "X-1"},
                  {"bootloaderVersion", "X-2"},
                  {"bootloader", "X-3"}});
    noisy.push_back(event.dump());
  }
  // So are events the console never writes: a page told in other keys, a phase of its own.
  noisy.push_back(R"({"event":"page","n":9,"of":9,"resent":3})");
  const StationRow other = Take(noisy);
  EXPECT_EQ(other.bootLoaderVersion, row.bootLoaderVersion);
  EXPECT_EQ(other.page, row.page);
  EXPECT_EQ(other.pages, row.pages);
  EXPECT_EQ(other.pagesResent, row.pagesResent);
  EXPECT_EQ(other.firmwareFile, row.firmwareFile);
  EXPECT_EQ(other.firmwareSha256, row.firmwareSha256);
  EXPECT_EQ(other.Message(), row.Message());
  EXPECT_EQ(other.outcome, StationOutcome::kUpdated);
}

// The boot loader's version is the "bootloader" event's; the console's printed line of it is
// text for people, and a version in it is no version.
TEST(StationRowLines, TheBootLoadersVersionComesFromItsEventAlone) {
  EXPECT_EQ(Take({R"({"event":"info","text":"Boot loader version  =  TQ-PH36-2.00"})"})
                .bootLoaderVersion,
            "");
  EXPECT_EQ(Take({R"({"event":"bootloader","version":" TQ-PH36-2.00\n"})"}).bootLoaderVersion,
            "TQ-PH36-2.00");
}

}  // namespace
