#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "faulty_files.h"
#include "firmware/variant_tables.h"
#include "support/dialog_access.h"
#include "support/dialog_rig.h"

namespace {

const char kDescription[] = "Kadro_VT36_Psion_Base.txt";
const char kCaption[] = "Tallyvane VT3.6 Vavar Azidor Eviv Update";
const char kProductLine[] =
    "Use to update the Tallyvane VT3.6 Vavar Azidor Eviv firmware in Kadro Mobile via the "
    "Docking Station serial port.";

class FirmwareDescription : public ::testing::Test {
 protected:
  FirmwareDescription() {
    // A usable description still fails if the image it names cannot be opened, so fw.bin has to
    // exist before the load.
    rig.programDir.Write("fw.bin", std::string(300, '\x5A'));
    // What the window shows before the description is read.
    for (int id :
         {ctl::kFirmwareFileLine, ctl::kBootLoaderLine, ctl::kProgressLine, ctl::kStatusLine}) {
      // The marker differs from the empty string and from the texts expected after a load: finding
      // it later means the line was not touched, finding "" means it was cleared.
      rig.window.SetDlgItemText(id, "template");
    }
  }

  void ExpectUnusable() {
    EXPECT_EQ(rig.dlg->FirmwareVersion(), "");
    EXPECT_EQ(rig.dlg->FirmwareFile(), "");
    EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareVersionLine), "Firmware version  =  ");
    EXPECT_FALSE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
    ExpectCommonLines();
  }
  void ExpectCommonLines() {
    EXPECT_EQ(rig.window.GetDlgItemText(ctl::kProductLine), kProductLine);
    EXPECT_EQ(rig.window.GetDlgItemText(ctl::kBootLoaderLine), "");
    EXPECT_EQ(rig.window.GetDlgItemText(ctl::kProgressLine), "");
    EXPECT_EQ(rig.window.GetDlgItemText(ctl::kStatusLine), "");
    EXPECT_EQ(DialogAccess(*rig.dlg).m_strWaitPrompt, "");
  }

  DialogRig rig;
};

struct UsableCase {
  const char* content;
  const char* version;
};

// The gtest string printer escapes CR, LF and tab, so cases that differ only in their line ends
// can be told apart in the output.
void PrintTo(const UsableCase& c, std::ostream* os) {
  ::testing::internal::UniversalPrint(std::string(c.content), os);
}

class UsableDescription : public FirmwareDescription,
                          public ::testing::WithParamInterface<UsableCase> {};

TEST_P(UsableDescription, FillsTheFieldsAndLines) {
  rig.programDir.Write(kDescription, std::string(GetParam().content));
  DialogAccess(*rig.dlg).m_strWaitPrompt = "left over";

  rig.dlg->LoadFirmwareDescription();

  EXPECT_EQ(rig.dlg->FirmwareVersion(), GetParam().version);
  EXPECT_EQ(rig.dlg->FirmwareFile(), "fw.bin");
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareVersionLine),
            std::string("Firmware version  =  ") + GetParam().version);
  EXPECT_EQ(
      rig.window.GetDlgItemText(ctl::kFirmwareFileLine).rfind("Firmware file  =  fw.bin     (", 0),
      0u);
  EXPECT_TRUE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_TRUE(rig.window.boxes().empty());
  ExpectCommonLines();
}

// A line ends at LF, and one CR directly before it is dropped: "2.0\r5\r\r\n" gives "2.0\r5\r".
// Blanks and tabs belong to the version, and whatever follows the second line has no effect.
INSTANTIATE_TEST_SUITE_P(
    Contents, UsableDescription,
    ::testing::Values(UsableCase{"2.05\nfw.bin\n", "2.05"},
                      UsableCase{"2.05\r\nfw.bin\r\n", "2.05"},
                      UsableCase{"2.05\nfw.bin", "2.05"},  // last line without a line end
                      UsableCase{"  2.05 \t\nfw.bin\n", "  2.05 \t"},
                      UsableCase{"2.0\r5\r\r\nfw.bin\r\n", "2.0\r5\r"},  // a lone CR stays
                      UsableCase{"2.05\nfw.bin\nBASE\n", "2.05"},
                      UsableCase{"2.05\nfw.bin\nABC", "2.05"},
                      UsableCase{"2.05\r\nfw.bin\r\nVARIANT-X\r\nmore\nlines\n", "2.05"}));

TEST_F(FirmwareDescription, LongLinesAreReadWhole) {
  const std::string version(5000, 'v');
  rig.programDir.Write(kDescription, version + "\nfw.bin\n");
  rig.dlg->LoadFirmwareDescription();
  EXPECT_EQ(rig.dlg->FirmwareVersion(), version);
  EXPECT_EQ(rig.dlg->FirmwareFile(), "fw.bin");
}

class ShortDescription : public FirmwareDescription,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(ShortDescription, IsUnusableWithoutAMessage) {
  rig.programDir.Write(kDescription, std::string(GetParam()));
  rig.dlg->LoadFirmwareDescription();
  ExpectUnusable();
  EXPECT_TRUE(rig.window.boxes().empty());
  // The load gives up before it has a name to check, so the marker is still there.
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareFileLine), "template");
}

// A missing second line is not the same as an empty one: "2.05\n" stops here without a message,
// while "2.05\n\n" goes on to the image check.
INSTANTIATE_TEST_SUITE_P(Contents, ShortDescription, ::testing::Values("", "2.05\n", "2.05"));

TEST_F(FirmwareDescription, EmptySecondLineNamesTheProgramFolderAndFailsTheCheck) {
  rig.programDir.Write(kDescription, std::string("2.05\n\n"));
  rig.dlg->LoadFirmwareDescription();
  ExpectUnusable();
  ASSERT_EQ(rig.window.boxes().size(), 1u);
  // The ten blanks are the five before and the five after the name, with the empty name between
  // them.
  EXPECT_EQ(rig.window.boxes()[0].text, "Unable to open the firmware hex file:     \n          ");
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareFileLine), "Firmware file  =  ");
}

// A CR is part of the line end only before an LF: a description whose last byte is a lone CR
// names "fw.bin\r", which is not the image beside it.
TEST_F(FirmwareDescription, LoneCarriageReturnAtTheEndStaysInTheName) {
  rig.programDir.Write(kDescription, std::string("2.05\nfw.bin\r"));
  rig.dlg->LoadFirmwareDescription();
  ExpectUnusable();
  ASSERT_EQ(rig.window.boxes().size(), 1u);
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareFileLine), "Firmware file  =  fw.bin\r");
}

// The description itself is well formed. Both fields are emptied again once the image check fails,
// but the window keeps the name that was tried.
TEST_F(FirmwareDescription, MissingFirmwareImageEmptiesTheFields) {
  rig.programDir.Write(kDescription, std::string("2.05\nother.bin\n"));
  rig.dlg->LoadFirmwareDescription();
  ExpectUnusable();
  ASSERT_EQ(rig.window.boxes().size(), 1u);
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareFileLine), "Firmware file  =  other.bin");
}

enum class Unreadable { kMissing, kHeldByAnotherProgram };
void PrintTo(Unreadable u, std::ostream* os) {
  *os << (u == Unreadable::kMissing ? "missing" : "held by another program");
}

class UnopenableDescription : public FirmwareDescription,
                              public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnopenableDescription, WarnsWithTheFullPath) {
  const std::string path = rig.programDir.folder() + kDescription;
  NativeFileSystem otherProgram;
  // Declared outside the branch so that the handle stays open during the load. The held case
  // therefore also shows that the load gives up on a holder that never lets go.
  std::unique_ptr<File> held;
  if (GetParam() == Unreadable::kHeldByAnotherProgram) {
    rig.programDir.Write(kDescription, std::string("2.05\nfw.bin\n"));
    held = otherProgram.Open(path, FileMode::kReadExclusive);
    ASSERT_NE(held, nullptr);
  }

  rig.dlg->LoadFirmwareDescription();

  ExpectUnusable();
  ASSERT_EQ(rig.window.boxes().size(), 1u);
  EXPECT_EQ(rig.window.boxes()[0].text,
            "Unable to open the firmware description file:     \n     " + path +
                "     \n\nFirmware update wil be disabled.");
  EXPECT_EQ(rig.window.boxes()[0].caption, kCaption);
  EXPECT_EQ(rig.window.boxes()[0].style, mb::kIconExclamation);
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareFileLine), "template");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnopenableDescription,
                         ::testing::Values(Unreadable::kMissing,
                                           Unreadable::kHeldByAnotherProgram));

#if !defined(_WIN32)
// The sessions of a station read the same description at the same moment: a reader that finds
// the file held waits for a holder that is done within a moment, and reads it.
TEST_F(FirmwareDescription, AReaderWaitsForAHolderThatLetsGo) {
  const std::string path = rig.programDir.folder() + kDescription;
  rig.programDir.Write(kDescription, std::string("2.05\nfw.bin\n"));
  NativeFileSystem otherSession;
  std::unique_ptr<File> held = otherSession.Open(path, FileMode::kReadExclusive);
  ASSERT_NE(held, nullptr);
  // Whether the reader tries before or after the holder lets go, it must get the file.
  std::thread reader([&] { rig.dlg->LoadFirmwareDescription(); });
  held->Close();
  reader.join();
  EXPECT_TRUE(rig.window.boxes().empty());
  EXPECT_EQ(rig.dlg->FirmwareVersion(), "2.05");
}
#endif

TEST_F(FirmwareDescription, ReadErrorMakesTheDescriptionUnusable) {
  rig.programDir.Write(kDescription, std::string("2.05\nfw.bin\n"));
  const std::string path = rig.programDir.folder() + kDescription;
  // The file opens but its read fails, which gives a message of its own; the good content must not
  // reach the fields.
  FaultyFileSystem files(FileFaults::ReadFailsAt(path, 1));
  UseFiles(rig, files);

  rig.dlg->LoadFirmwareDescription();

  ExpectUnusable();
  ASSERT_EQ(rig.window.boxes().size(), 1u);
  EXPECT_EQ(rig.window.boxes()[0].text,
            "Unable to read the firmware description file:     \n     " + path +
                "     \n\nFirmware update will be disabled.");
  EXPECT_EQ(rig.window.boxes()[0].caption, kCaption);
  EXPECT_EQ(rig.window.boxes()[0].style, mb::kIconExclamation);
}

// Entries are compared whole and with case, in table order. "Base" stands twice and yields
// "first"; "base" and "Base " match nothing and yield nullopt, not an empty text.
TEST(VariantTable, FirstExactMatchWins) {
  constexpr VariantTable table{
      {{"Base", "first"}, {"BASE", "upper"}, {"Base", "second"}, {"", ""}}};
  EXPECT_EQ(LookUpVariant(table, "Base"), "first");
  EXPECT_EQ(LookUpVariant(table, "BASE"), "upper");
  EXPECT_EQ(LookUpVariant(table, "base"), std::nullopt);
  EXPECT_EQ(LookUpVariant(table, "Base "), std::nullopt);
}

}  // namespace
