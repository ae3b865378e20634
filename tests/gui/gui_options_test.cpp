// The window program's own options; everything else goes to the shared start-up (/C<n>).
#include <gtest/gtest.h>

#include "gui_main.h"

namespace {

// One command line and what parsing it must give. When error is true the two expected fields are
// not compared, so such rows leave them empty.
struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> firmwareFolder;
  std::vector<std::string> startupArgs;
  bool error;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) {
  *os << c.name;
}

class GuiOptionsTable : public testing::TestWithParam<OptionsCase> {};

TEST_P(GuiOptionsTable, Parse) {
  const OptionsCase& c = GetParam();
  const GuiOptions options = ParseGuiOptions(c.args);
  // Compares only whether there is an error; its wording just appears in the failure output.
  EXPECT_EQ(!options.error.empty(), c.error) << options.error;
  if (c.error) return;
  EXPECT_EQ(options.firmwareFolder, c.firmwareFolder);
  EXPECT_EQ(options.startupArgs, c.startupArgs);
}

// The folder option and its value are taken out of the start-up arguments: "--firmware-folder
// /opt/fw -C3" gives "/opt/fw/" and leaves "-C3", while "res/demo/" already ends in a slash and
// gets no second. Row names become part of the test names, so they must be unique and hold no
// spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    BriskUpdate, GuiOptionsTable,
    testing::Values(
        OptionsCase{"Nothing", {"brisk-update"}, std::nullopt, {"brisk-update"}, false},
        OptionsCase{"PortSwitchGoesToStartUp",
                    {"brisk-update", "/C5"},
                    std::nullopt,
                    {"brisk-update", "/C5"},
                    false},
        OptionsCase{"FirmwareFolderGetsASeparator",
                    {"brisk-update", "--firmware-folder", "/opt/fw", "-C3"},
                    "/opt/fw/",
                    {"brisk-update", "-C3"},
                    false},
        OptionsCase{"FirmwareFolderWithEquals",
                    {"brisk-update", "--firmware-folder=res/demo/"},
                    "res/demo/",
                    {"brisk-update"},
                    false},
        OptionsCase{"FirmwareFolderMissing", {"brisk-update", "--firmware-folder"}, {}, {}, true},
        OptionsCase{"FirmwareFolderEmpty", {"brisk-update", "--firmware-folder="}, {}, {}, true},
        OptionsCase{"OtherArgumentsGoToStartUpWhichIgnoresThem",
                    {"brisk-update", "--port", "x", "/C7"},
                    std::nullopt,
                    {"brisk-update", "--port", "x", "/C7"},
                    false}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

}  // namespace
