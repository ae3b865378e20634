/*
 * Checks how the dialog judges a firmware file before an update. Each test puts files, folders,
 * links or FIFOs in the rig's temporary program folder, sets the dialog's fields through
 * DialogAccess and calls CheckFirmwareFile. It then compares the result with what the recorded
 * window holds: message boxes, the firmware line and the state of the Begin button. An accepted
 * file gives 1 and no box; a refused one gives 0 and a warning box. The parameterised suites
 * extend one fixture, so all of them share its rig and time zone.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "support/dialog_access.h"
#include "support/dialog_rig.h"
#include "support/file_times.h"

namespace {

// std::tm counts years from 1900 and months from 0, so July 2018 is stored as tm_year 118 and
// tm_mon 6. The fields not set here stay zero.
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

// The last part of a folder's path, whichever separator the system uses.
std::string LastComponent(std::string path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // returned. "/tmp/abc/" gives "abc", because the loop has already dropped the trailing
  // separator.
  return path.substr(path.find_last_of("/\\") + 1);
}

// False where the system makes no symbolic links (Windows without the right to make them).
bool MakeLink(const std::string& target, const std::string& link) {
  // The error_code overload reports a failure instead of throwing, so callers can skip or leave
  // out the link case.
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  return !error;
}

const char kCaption[] = "Tallyvane VT3.6 Vavar Azidor Eviv Update";

// The stamp is local time: the tests run in UTC so the expected texts are fixed.
class FirmwareFileCheck : public ::testing::Test {
 protected:
  // The name may include a subfolder, which the test must have created first. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  void WriteFirmware(const std::string& name, std::tm utc) {
    const std::string path = rig.programDir.Write(name, std::string("\x01\x02\x03"));
    ASSERT_TRUE(SetLastWriteTime(path, TimeFromUtc(utc)));
  }

  // Declared before the rig, so it is constructed first and destroyed last: the dialog lives
  // entirely within its lifetime.
  UtcTimeZone utc_;
  DialogRig rig;
};

// A UTC time and the exact text expected after the file name, including the five spaces in front
// of the bracket.
struct StampCase {
  int year, month, day, hour, minute, second;
  const char* stamp;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in its
// output; otherwise it would print the raw bytes of the struct.
void PrintTo(const StampCase& c, std::ostream* os) {
  *os << '"' << c.stamp << '"';
}

class FirmwareFileStamp : public FirmwareFileCheck,
                          public ::testing::WithParamInterface<StampCase> {};

TEST_P(FirmwareFileStamp, ShowsTheNameAndTheLastWriteTime) {
  const StampCase& c = GetParam();
  // The name contains a space, so the comparison of the line also shows that it is neither cut nor
  // quoted.
  WriteFirmware("VT36 base.bin", Utc(c.year, c.month, c.day, c.hour, c.minute, c.second));
  DialogAccess(*rig.dlg).m_strFirmwareFile = "VT36 base.bin";

  EXPECT_EQ(rig.dlg->CheckFirmwareFile(), 1);
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareFileLine),
            std::string("Firmware file  =  VT36 base.bin") + c.stamp);
  EXPECT_TRUE(rig.window.boxes().empty());
  // Acceptance must leave Begin usable and the name unchanged, as the update goes on from both.
  EXPECT_TRUE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_EQ(rig.dlg->FirmwareFile(), "VT36 base.bin");
}

// The cases sit on the edges of the 12-hour clock: 14 becomes " 2" padded to two places, 12 stays
// 12 PM, and midnight is shown as 0, not 12. Minutes and seconds have two digits, while month and
// day are not padded, as in 3-1-2019.
INSTANTIATE_TEST_SUITE_P(
    Hours, FirmwareFileStamp,
    ::testing::Values(StampCase{2018, 7, 17, 14, 5, 9, "     (7-17-2018,  2:05:09 PM)"},
                      StampCase{2018, 7, 17, 10, 30, 0, "     (7-17-2018, 10:30:00 AM)"},
                      StampCase{2018, 7, 17, 12, 0, 0, "     (7-17-2018, 12:00:00 PM)"},
                      StampCase{2018, 7, 17, 0, 7, 3, "     (7-17-2018,  0:07:03 AM)"},
                      StampCase{2019, 3, 1, 23, 59, 59, "     (3-1-2019, 11:59:59 PM)"},
                      StampCase{2020, 12, 31, 13, 0, 0, "     (12-31-2020,  1:00:00 PM)"}));

// The values index the array in PrintTo below, so a new one needs its text at the same position.
enum class Unopenable { kMissing, kEmptyName, kHeldByAnotherProgram, kFolder };
void PrintTo(Unopenable u, std::ostream* os) {
  const char* names[] = {"missing", "empty name", "held by another program", "a folder"};
  *os << names[static_cast<int>(u)];
}

class FirmwareFileFailure : public FirmwareFileCheck,
                            public ::testing::WithParamInterface<Unopenable> {};

TEST_P(FirmwareFileFailure, WarnsDisablesBeginAndShowsNoStamp) {
  std::string name = "fw.bin";
  NativeFileSystem otherProgram;
  // Declared outside the switch so that the file stays open during the check, and after
  // otherProgram so that it is closed before that object goes away.
  std::unique_ptr<File> held;
  switch (GetParam()) {
    case Unopenable::kMissing:
      break;
    case Unopenable::kEmptyName:
      name = "";
      break;
    // The file itself is good here; the exclusive open through a second file system object is the
    // only reason for the refusal.
    case Unopenable::kHeldByAnotherProgram:
      WriteFirmware(name, Utc(2018, 1, 1, 0, 0, 0));
      held = otherProgram.Open(rig.programDir.folder() + name, FileMode::kReadExclusive);
      ASSERT_NE(held, nullptr);
      break;
    // Something does exist under this name, so a check for mere existence would wrongly accept it.
    case Unopenable::kFolder:
      name = "sub";
      ASSERT_TRUE(std::filesystem::create_directory(rig.programDir.folder() + name));
      break;
  }
  DialogAccess(*rig.dlg).m_strFirmwareFile = name;

  EXPECT_EQ(rig.dlg->CheckFirmwareFile(), 0);
  // This has to be an ASSERT, since the next line indexes the first box.
  ASSERT_EQ(rig.window.boxes().size(), 1u);
  const RecordedBox& box = rig.window.boxes()[0];
  // The name has five spaces on each side, so the empty name leaves a second line of ten spaces.
  EXPECT_EQ(box.text, "Unable to open the firmware hex file:     \n     " + name + "     ");
  EXPECT_EQ(box.caption, kCaption);
  EXPECT_EQ(box.style, mb::kIconExclamation);
  EXPECT_FALSE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
  // The name is still shown after a refusal; only the stamp is left off.
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareFileLine), "Firmware file  =  " + name);
  EXPECT_EQ(rig.dlg->FirmwareFile(), name);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareFileFailure,
                         ::testing::Values(Unopenable::kMissing, Unopenable::kEmptyName,
                                           Unopenable::kHeldByAnotherProgram, Unopenable::kFolder));

// A description from elsewhere must not send a file from outside the firmware folder.
enum class Outside { kParentFolder, kLinkPointingOut, kAbsoluteWithNoProgramFolder };
void PrintTo(Outside o, std::ostream* os) {
  const char* names[] = {"..", "a link pointing out", "an absolute name, no program folder"};
  *os << names[static_cast<int>(o)];
}

class FirmwareOutsideTheFolder : public FirmwareFileCheck,
                                 public ::testing::WithParamInterface<Outside> {};

TEST_P(FirmwareOutsideTheFolder, IsRefusedByTheCheckAndTheCopy) {
  TempDir elsewhere;
  const std::string secret = elsewhere.Write("id_rsa", std::string("private key"));
  std::string name;
  switch (GetParam()) {
    case Outside::kParentFolder:
      // Climbs out of the program folder into a sibling, which works only if both temporary
      // folders share a parent. The ASSERT proves that the path reaches the file, so the refusal
      // can't be due to a missing one.
      name = "../" + LastComponent(elsewhere.path()) + "/id_rsa";
      ASSERT_TRUE(std::filesystem::exists(rig.programDir.folder() + name));
      break;
    case Outside::kLinkPointingOut:
      name = "fw.bin";
      if (!MakeLink(secret, rig.programDir.folder() + name)) GTEST_SKIP() << "no links here";
      break;
    case Outside::kAbsoluteWithNoProgramFolder:
      // With nothing in front of it, an absolute name would open as it stands, so the empty folder
      // must itself lead to a refusal.
      DialogAccess(*rig.dlg).m_strProgramFolder = "";
      name = secret;
      break;
  }
  DialogAccess(*rig.dlg).m_strFirmwareFile = name;
  // A valid page size, so that BuildPageImage refuses because of the file and not because of the
  // size.
  DialogAccess(*rig.dlg).m_nPageSize = 256;

  EXPECT_EQ(rig.dlg->CheckFirmwareFile(), 0);
  // Called although the check has refused: the copy must refuse on its own, with its own box after
  // that of the check.
  EXPECT_EQ(rig.dlg->BuildPageImage(name), 0);
  ASSERT_EQ(rig.window.boxes().size(), 2u);
  EXPECT_EQ(rig.window.boxes()[0].text,
            "Unable to open the firmware hex file:     \n     " + name + "     ");
  EXPECT_EQ(rig.window.boxes()[1].text, "Unable to open the firmware file.");
  EXPECT_FALSE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_FALSE(rig.tempDir.Exists("Hex.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareOutsideTheFolder,
                         ::testing::Values(Outside::kParentFolder, Outside::kLinkPointingOut,
                                           Outside::kAbsoluteWithNoProgramFolder));

// The rule concerns where a name ends up, not how it is spelled: "sub/../sub/fw.bin" contains ".."
// but stays inside. The link's target is relative and is therefore resolved from the folder
// holding the link.
TEST_F(FirmwareFileCheck, NamesThatStayInsideTheFolderAreTaken) {
  ASSERT_TRUE(std::filesystem::create_directory(rig.programDir.folder() + "sub"));
  WriteFirmware("sub/fw.bin", Utc(2018, 1, 1, 0, 0, 0));
  std::vector<std::string> names = {"sub/fw.bin", "sub/../sub/fw.bin"};
  if (MakeLink("sub/fw.bin", rig.programDir.folder() + "link.bin")) names.push_back("link.bin");
  for (const std::string& name : names) {
    DialogAccess(*rig.dlg).m_strFirmwareFile = name;
    EXPECT_EQ(rig.dlg->CheckFirmwareFile(), 1) << name;
  }
  EXPECT_TRUE(rig.window.boxes().empty());
}

#ifndef _WIN32
// A FIFO (or a terminal, another device) where a file belongs is refused at once; opening it
// must not wait for a writer. Should the open ever block, the FIFO is given a writer so the
// test ends.
TEST_F(FirmwareFileCheck, AFifoInPlaceOfAFileIsRefusedAtOnce) {
  const std::string fifo = rig.programDir.folder() + "fw.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string description = rig.programDir.folder() + "Kadro_VT36_Psion_Base.txt";
  ASSERT_EQ(::mkfifo(description.c_str(), 0600), 0);

  // Runs the call on its own thread and gives it 20 seconds. A non-blocking open for writing
  // succeeds only while a reader has the FIFO open, otherwise it gives -1, hence the test before
  // close. Merely giving up would not end the test, because the destructor of a std::async future
  // waits for the call to return.
  auto withinDeadline = [&](const std::string& path, auto&& call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    done.wait();
    if (writer >= 0) ::close(writer);
    return false;
  };

  DialogAccess(*rig.dlg).m_strFirmwareFile = "fw.bin";
  // Neither result of the check is -1, so a call that never stored its result would show. Reading
  // it afterwards is no race, as withinDeadline returns only once the call has finished.
  std::int32_t checked = -1;
  EXPECT_TRUE(withinDeadline(fifo, [&] { checked = rig.dlg->CheckFirmwareFile(); }));
  EXPECT_EQ(checked, 0);
  EXPECT_TRUE(withinDeadline(description, [&] { rig.dlg->LoadFirmwareDescription(); }));
  ASSERT_EQ(rig.window.boxes().size(), 2u);
  EXPECT_EQ(rig.window.boxes()[0].text,
            "Unable to open the firmware hex file:     \n     fw.bin     ");
  // rfind with position 0 can match only at the start, so this compares the beginning of the text
  // and leaves the rest open.
  EXPECT_EQ(rig.window.boxes()[1].text.rfind("Unable to open the firmware description file:", 0),
            0u);
  // The name set above is gone: a description that can't be read leaves no firmware file chosen.
  EXPECT_TRUE(rig.dlg->FirmwareFile().empty());
}

#endif

}  // namespace
