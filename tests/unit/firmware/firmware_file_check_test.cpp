/*
 * Runs CheckFirmwareFile on a name placed in m_strFirmwareFile and checks its answer and what the
 * window then shows. An image that opens gives 1 and its last write time behind the name; one that
 * does not gives 0, a single warning and a disabled begin button. The success cases write the file
 * and set its time before the call, and in both outcomes the name in the dialog stays as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ctime>
#include <optional>
#include <string>

#include "support/dialog_rig.h"
#include "support/file_times.h"

namespace {

// std::tm counts years from 1900 and months from 0, so July 2018 is stored as 118 and 6.
std::tm Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

const char kCaption[] = "Tallyvane VT3.6 Vavar Azidor Eviv Update";

// The stamp is local time: the tests run in UTC so the expected texts are fixed.
class FirmwareFileCheck : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper; the calling test runs on.
  void WriteFirmware(const std::string& name, std::tm utc) {
    const std::string path = rig.programDir.Write(name, std::string("\x01\x02\x03"));
    ASSERT_TRUE(SetLastWriteTime(path, TimeFromUtc(utc)));
  }

  // Members are built in this order and destroyed in reverse, so the time zone object is there
  // before the dialog and outlives it.
  UtcTimeZone utc_;
  DialogRig rig;
};

// The stamp includes the five blanks that part it from the file name.
struct StampCase {
  int year, month, day, hour, minute, second;
  const char* stamp;
};

void PrintTo(const StampCase& c, std::ostream* os) {
  *os << '"' << c.stamp << '"';
}

class FirmwareFileStamp : public FirmwareFileCheck,
                          public ::testing::WithParamInterface<StampCase> {};

TEST_P(FirmwareFileStamp, ShowsTheNameAndTheLastWriteTime) {
  const StampCase& c = GetParam();
  WriteFirmware("VT36 base.bin", Utc(c.year, c.month, c.day, c.hour, c.minute, c.second));
  rig.dlg->m_strFirmwareFile = "VT36 base.bin";

  EXPECT_EQ(rig.dlg->CheckFirmwareFile(), 1);
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareFileLine),
            std::string("Firmware file  =  VT36 base.bin") + c.stamp);
  EXPECT_TRUE(rig.window.boxes().empty());
  EXPECT_TRUE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_EQ(rig.dlg->m_strFirmwareFile, "VT36 base.bin");
}

// Hours run on a twelve hour clock and are filled with a blank to two places: 14:05:09 gives "
// 2:05:09 PM". Noon is 12 PM, while the hour after midnight shows as 0. Minutes and seconds take a
// leading zero, month and day do not.
INSTANTIATE_TEST_SUITE_P(
    Hours, FirmwareFileStamp,
    ::testing::Values(StampCase{2018, 7, 17, 14, 5, 9, "     (7-17-2018,  2:05:09 PM)"},
                      StampCase{2018, 7, 17, 10, 30, 0, "     (7-17-2018, 10:30:00 AM)"},
                      StampCase{2018, 7, 17, 12, 0, 0, "     (7-17-2018, 12:00:00 PM)"},
                      StampCase{2018, 7, 17, 0, 7, 3, "     (7-17-2018,  0:07:03 AM)"},
                      StampCase{2019, 3, 1, 23, 59, 59, "     (3-1-2019, 11:59:59 PM)"},
                      StampCase{2020, 12, 31, 13, 0, 0, "     (12-31-2020,  1:00:00 PM)"}));

enum class Unopenable { kMissing, kEmptyName, kHeldByAnotherProgram, kFolder };
void PrintTo(Unopenable u, std::ostream* os) {
  // Indexed by the enumerator's value, so the texts must keep the order of the enum.
  const char* names[] = {"missing", "empty name", "held by another program", "a folder"};
  *os << names[static_cast<int>(u)];
}

class FirmwareFileFailure : public FirmwareFileCheck,
                            public ::testing::WithParamInterface<Unopenable> {};

TEST_P(FirmwareFileFailure, WarnsDisablesBeginAndShowsNoStamp) {
  std::string name = "fw.bin";
  NativeFileSystem otherProgram;
  // Lives to the end of the test, which keeps the file held while the check runs.
  std::unique_ptr<File> held;
  switch (GetParam()) {
    case Unopenable::kMissing:
      break;
    case Unopenable::kEmptyName:
      name = "";
      break;
    case Unopenable::kHeldByAnotherProgram:
      WriteFirmware(name, Utc(2018, 1, 1, 0, 0, 0));
      held = otherProgram.Open(rig.programDir.folder() + name, FileMode::kReadExclusive);
      ASSERT_NE(held, nullptr);
      break;
    case Unopenable::kFolder:
      name = "sub";
      // Something does exist at this path, so the failure comes from its being a folder.
      ASSERT_TRUE(std::filesystem::create_directory(rig.programDir.folder() + name));
      break;
  }
  rig.dlg->m_strFirmwareFile = name;

  EXPECT_EQ(rig.dlg->CheckFirmwareFile(), 0);
  ASSERT_EQ(rig.window.boxes().size(), 1u);
  const RecordedBox& box = rig.window.boxes()[0];
  // The warning gives the name as it was set, without the program folder in front.
  EXPECT_EQ(box.text, "Unable to open the firmware hex file:     \n     " + name + "     ");
  EXPECT_EQ(box.caption, kCaption);
  EXPECT_EQ(box.style, mb::kIconExclamation);
  EXPECT_FALSE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
  // The name is shown on failure as well; the missing stamp is what tells the two outcomes apart
  // here.
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareFileLine), "Firmware file  =  " + name);
  EXPECT_EQ(rig.dlg->m_strFirmwareFile, name);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareFileFailure,
                         ::testing::Values(Unopenable::kMissing, Unopenable::kEmptyName,
                                           Unopenable::kHeldByAnotherProgram, Unopenable::kFolder));

}  // namespace
