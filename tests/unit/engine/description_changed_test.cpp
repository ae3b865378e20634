// Firmware files replaced while the window is open: "Begin Update" reads a changed description
// again before the check, so the version on the screen is always the one of the image sent; a
// description that is no longer usable refuses the session with its warning.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "engine_rig.h"
#include "support/file_times.h"

namespace {

using namespace engine_test;

constexpr char kDescription[] = "Kadro_VT36_Psion_Base.txt";

struct ChangeCase {
  const char* name;
  std::optional<std::string> description;  // written over the first one; nullopt: removed
  bool newImage;                           // the image file is replaced too
  const char* versionLine;                 // after "Begin Update"
  bool sends;                              // the session runs and the device gets the image
  const char* box;                         // the start of the warning shown, "" for none
  // The new description keeps the first one's last-write time, to the second: replaced within
  // the second it was read in.
  bool sameWriteTime = false;
};
void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.name;
}

class DescriptionChanged : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(DescriptionChanged, BeginUpdateSendsOnlyTheImageOfTheVersionShown) {
  const ChangeCase& c = GetParam();
  EngineRig s({}, PatternImage(2));
  const std::string descriptionPath =
      s.rig.programDir.Write(kDescription, std::string("2.00 Demo\n") + kFirmwareName + "\n");
  const std::time_t readAt = std::time(nullptr);
  ASSERT_TRUE(SetLastWriteTime(descriptionPath, readAt));
  s.dlg().LoadFirmwareDescription();
  ASSERT_EQ(s.window().GetDlgItemText(ctl::kFirmwareVersionLine), "Firmware version  =  2.00 Demo");
  s.window().EnableDlgItem(ctl::kBeginCancel, true);

  // The folder's files are replaced while the window is open.
  const std::vector<std::uint8_t> other = PatternImage(3);
  std::vector<std::uint8_t> otherImage(other.rbegin(), other.rend());
  if (c.description) {
    s.rig.programDir.Write(kDescription, *c.description);
    if (c.sameWriteTime) {
      ASSERT_TRUE(SetLastWriteTime(descriptionPath, readAt));
    }
  } else {
    std::remove((s.rig.programDir.folder() + kDescription).c_str());
  }
  if (c.newImage) s.rig.programDir.Write(kFirmwareName, otherImage);

  s.Press();
  ASSERT_TRUE(s.RunUntilIdle());

  EXPECT_EQ(s.window().GetDlgItemText(ctl::kFirmwareVersionLine), c.versionLine);
  if (c.sends) {
    EXPECT_EQ(s.dlg().Session().Result(), SessionResult::kUpdated);
    EXPECT_EQ(s.rig.device.Image(), c.newImage ? otherImage : s.image());
  } else {
    EXPECT_EQ(s.dlg().Session().Result(), SessionResult::kNotStarted);
    EXPECT_TRUE(s.rig.line.Writes().empty()) << "nothing reaches the line";
    EXPECT_FALSE(s.window().IsDlgItemEnabled(ctl::kBeginCancel));
  }
  if (c.box[0] == '\0') {
    for (const RecordedBox& box : s.window().boxes()) {
      EXPECT_NE(box.caption, std::optional<std::string>(kProduct + " Update")) << box.text;
    }
  } else {
    ASSERT_FALSE(s.window().boxes().empty());
    EXPECT_EQ(s.window().boxes().front().text.rfind(c.box, 0), 0u)
        << s.window().boxes().front().text;
  }
}

const std::string kSame = std::string("2.00 Demo\n") + kFirmwareName + "\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionChanged,
    ::testing::Values(
        ChangeCase{"Unchanged", kSame, false, "Firmware version  =  2.00 Demo", true, ""},
        // The image alone replaced under the same description: sent as before (its stamp shows).
        ChangeCase{"ImageOnly", kSame, true, "Firmware version  =  2.00 Demo", true, ""},
        // As long as the first, in the same second: told apart by what it says.
        ChangeCase{"OtherVersionSameLengthSameSecond",
                   std::string("3.00 Demo\n") + kFirmwareName + "\n", false,
                   "Firmware version  =  3.00 Demo", true, "", true},
        ChangeCase{"OtherVersionSameImageName", std::string("3.00 Other\n") + kFirmwareName + "\n",
                   true, "Firmware version  =  3.00 Other", true, ""},
        ChangeCase{"OtherImageName", std::string("3.00 Other\nother.bin\n"), false,
                   "Firmware version  =  ", false, "Unable to open the firmware hex file:"},
        ChangeCase{"OnlyAVersionLine", std::string("3.00 Other\n"), false,
                   "Firmware version  =  ", false, ""},
        ChangeCase{"Removed", std::nullopt, false, "Firmware version  =  ", false,
                   "Unable to open the firmware description file:"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
