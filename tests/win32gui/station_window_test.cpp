// The station window on Windows: its template fits the free area at 96 and 120 dpi whatever
// the number of ports (the list scrolls), every mnemonic is its own; the console it runs is
// found beside the program or in an absolute PATH folder, never in a relative one.
#include "station_window.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "screen_fit.h"
#include "station_main.h"
#include "support/temp_dir.h"

namespace gui_test {
namespace {

TEST(NativeStationWindow, TheTemplateFitsTheFreeAreaAtEachResolution) {
  for (const std::size_t ports : {std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
    std::vector<tpl::ControlTemplate> store;
    const tpl::DialogTemplate t = win32ui::StationTemplate(ports, store);
    for (const int dpi : {96, 120}) {
      SCOPED_TRACE(std::to_string(ports) + " ports at " + std::to_string(dpi) + " dpi");
      // A laptop's screen less its task bar.
      const RECT area{0, 0, 1366 * dpi / 96, 728 * dpi / 96};
      EXPECT_EQ(win32ui::FittingPointSize(t, area, dpi), t.fontPoints);
      // A small one: a smaller font, and then it fits.
      const RECT small{0, 0, 800, 520};
      EXPECT_LE(win32ui::FittingPointSize(t, small, dpi), t.fontPoints);
    }
    // The mnemonics: each letter once.
    std::set<char> letters;
    for (const tpl::ControlTemplate& c : store) {
      const std::string text = c.text;
      const std::size_t amp = text.find('&');
      if (amp == std::string::npos || (c.style & tpl::kNoPrefix) != 0) continue;
      const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[amp + 1])));
      EXPECT_TRUE(letters.insert(letter).second) << text;
    }
    EXPECT_EQ(letters.size(), 5u);  // Ports, Update, Cancel, Save, Close
  }
}

TEST(NativeStationWindow, TheConsoleIsFoundBesideTheProgramOrInAnAbsolutePathFolder) {
  TempDir dir;
  const std::string beside = dir.folder() + "program";
  const std::string onPath = dir.folder() + "tools";
  std::filesystem::create_directories(beside);
  std::filesystem::create_directories(onPath);
  std::ofstream(onPath + "\\brisk-update-cli.exe") << "x";
  const std::string windowsPath = std::filesystem::path(onPath).make_preferred().string();
  EXPECT_EQ(FindStationConsole(beside, "relative\\tools;" + windowsPath),
            windowsPath + "\\brisk-update-cli.exe");
  EXPECT_EQ(FindStationConsole(beside, "\"" + windowsPath + "\""),
            windowsPath + "\\brisk-update-cli.exe");
  EXPECT_EQ(FindStationConsole(beside, "tools"), "");
  std::ofstream(beside + "\\brisk-update-cli.exe") << "x";
  EXPECT_EQ(FindStationConsole(beside, windowsPath), beside + "\\brisk-update-cli.exe");
}

}  // namespace
}  // namespace gui_test
