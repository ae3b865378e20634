/*
 * Checks BuildPageImage, which copies a firmware file from the program folder into Hex.tmp in the
 * temporary folder, in whole pages filled up with 0xFF. The tests write a firmware file, set the
 * page size, build, and compare the result, the recorded boxes and what is left on disk. Faults
 * are placed in turn on the source, on the target and in the middle of the copy. What should
 * remain of Hex.tmp after a failure depends on where it happened, so the suites differ mainly in
 * that.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "faulty_files.h"
#include "support/dialog_access.h"
#include "support/dialog_rig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const char kErrorCaption[] = "Firmware Update Error";

// The values run 1, 8, 15 and so on, modulo 256. As 7 is odd, no value repeats within 256 bytes,
// so a lost or shifted byte shows in the comparison.
Bytes Firmware(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

class PageImage : public ::testing::Test {
 protected:
  // A page size that works, so tests that are not about the size need not set it.
  PageImage() { DialogAccess(*rig.dlg).m_nPageSize = 256; }

  std::int32_t Build(const std::string& name = "fw.bin") { return rig.dlg->BuildPageImage(name); }
  // The caption is optional because one failure shows a box without a caption of its own, which is
  // expected as nullopt. The count is asserted first, since the lines after it index the box.
  void ExpectOneBox(const std::string& text, const std::optional<std::string>& caption) {
    ASSERT_EQ(rig.window.boxes().size(), 1u);
    EXPECT_EQ(rig.window.boxes()[0].text, text);
    EXPECT_EQ(rig.window.boxes()[0].caption, caption);
    EXPECT_EQ(rig.window.boxes()[0].style, mb::kOk);
  }

  DialogRig rig;
};

// A firmware length and the page size it is to be cut into.
struct LayoutCase {
  std::size_t length;
  std::int32_t pageSize;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.length << " bytes in pages of " << c.pageSize;
}

class PageImageLayout : public PageImage, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PageImageLayout, HoldsTheImageInWholePagesFilledWithFF) {
  const auto [length, pageSize] = GetParam();
  DialogAccess(*rig.dlg).m_nPageSize = pageSize;
  rig.programDir.Write("fw.bin", Firmware(length));

  EXPECT_EQ(Build(), 1);

  // Rounds up to whole pages: 513 bytes in pages of 256 give (513 + 255) / 256 = 3 pages, that is
  // 768 bytes with 255 of fill. Length 0 gives no page, so the expected file exists but is empty.
  const std::size_t pages = (length + pageSize - 1) / pageSize;
  Bytes expected = Firmware(length);
  expected.resize(pages * pageSize, 0xFF);
  EXPECT_EQ(rig.tempDir.Read("Hex.tmp"), expected);
  EXPECT_TRUE(rig.window.boxes().empty());
}

// The lengths cover an empty image, exact multiples, which must not gain a page of fill, and one
// byte beyond a multiple, which must.
INSTANTIATE_TEST_SUITE_P(Lengths, PageImageLayout,
                         ::testing::Values(LayoutCase{0, 256}, LayoutCase{1, 256},
                                           LayoutCase{256, 256}, LayoutCase{512, 256},
                                           LayoutCase{513, 256}, LayoutCase{33, 16},
                                           LayoutCase{1025, 512}));

TEST_F(PageImage, AbsoluteNameIsStillTakenInsideTheProgramFolder) {
  rig.programDir.Write("fw.bin", Firmware(10));
  // The file does exist at that absolute path; it is refused because the name is looked up beneath
  // the program folder.
  EXPECT_EQ(Build(rig.programDir.folder() + "fw.bin"), 0);
  ExpectOneBox("Unable to open the firmware file.", kErrorCaption);
}

// The order must match the texts in PrintTo, which is indexed by value.
enum class SourceFault { kMissing, kHeldByAnotherProgram, kFolder };
void PrintTo(SourceFault f, std::ostream* os) {
  const char* names[] = {"missing", "held by another program", "a folder"};
  *os << names[static_cast<int>(f)];
}

class PageImageSourceFault : public PageImage, public ::testing::WithParamInterface<SourceFault> {};

TEST_P(PageImageSourceFault, RemovesAnOldPageImageAndReports) {
  NativeFileSystem otherProgram;
  std::unique_ptr<File> held;
  switch (GetParam()) {
    case SourceFault::kMissing:
      break;
    case SourceFault::kHeldByAnotherProgram:
      rig.programDir.Write("fw.bin", Firmware(10));
      held = otherProgram.Open(rig.programDir.folder() + "fw.bin", FileMode::kReadExclusive);
      ASSERT_NE(held, nullptr);
      break;
    case SourceFault::kFolder:
      ASSERT_TRUE(std::filesystem::create_directory(rig.programDir.folder() + "fw.bin"));
      break;
  }
  // Stands for the page image of an earlier run. It must go even though the build fails at the
  // source, or the old firmware could pass for the new one. The target faults below are different:
  // there the source opens, and what occupies the place is kept.
  rig.tempDir.Write("Hex.tmp", Bytes(512, 0x55));

  EXPECT_EQ(Build(), 0);
  EXPECT_FALSE(rig.tempDir.Exists("Hex.tmp"));
  ExpectOneBox("Unable to open the firmware file.", kErrorCaption);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageImageSourceFault,
                         ::testing::Values(SourceFault::kMissing,
                                           SourceFault::kHeldByAnotherProgram,
                                           SourceFault::kFolder));

// Whatever is found where the page image goes was not written by this build: it is neither
// used nor touched.
enum class TargetFault { kFolder, kLinkToAnotherFile, kHeldByAnotherProgram, kFileLeftThere };
void PrintTo(TargetFault f, std::ostream* os) {
  const char* names[] = {"a folder", "a link to another file", "held by another program",
                         "a file left there"};
  *os << names[static_cast<int>(f)];
}

class PageImageTargetFault : public PageImage, public ::testing::WithParamInterface<TargetFault> {};

TEST_P(PageImageTargetFault, LeavesWhatWasThereAndReports) {
  rig.programDir.Write("fw.bin", Firmware(300));
  const std::string target = rig.PageImagePath();
  TempDir elsewhere;
  // Lies outside the temporary folder and is reachable only through the link, so a build that
  // followed the link would overwrite it.
  const std::string victim = elsewhere.Write("victim", Bytes(40, 0x11));
  NativeFileSystem otherProgram;
  std::unique_ptr<File> held;
  switch (GetParam()) {
    case TargetFault::kFolder:
      ASSERT_TRUE(std::filesystem::create_directory(target));
      break;
    case TargetFault::kLinkToAnotherFile: {
      std::error_code ec;
      std::filesystem::create_symlink(victim, target, ec);
      if (ec) GTEST_SKIP() << "no symbolic links on this system: " << ec.message();
      break;
    }
    case TargetFault::kHeldByAnotherProgram:
      rig.tempDir.Write("Hex.tmp", Bytes(40, 0x11));
      // Held for reading and writing, so the build can neither open the file nor replace it.
      held = otherProgram.Open(target, FileMode::kReadWriteExclusive);
      ASSERT_NE(held, nullptr);
      break;
    // Nobody holds this file, yet the build must still fail: the page image has to be newly
    // created, never written over an existing file.
    case TargetFault::kFileLeftThere:
      rig.tempDir.Write("Hex.tmp", Bytes(40, 0x11));
      break;
  }

  EXPECT_EQ(Build(), 0);
  ExpectOneBox("Unable to create the temporary firmware file.", kErrorCaption);
  EXPECT_TRUE(rig.tempDir.Exists("Hex.tmp"));
  // Matters for the link case, where writing through the link would change these bytes; in the
  // other cases nothing refers to the file.
  EXPECT_EQ(elsewhere.Read("victim"), Bytes(40, 0x11));
  if (GetParam() == TargetFault::kHeldByAnotherProgram ||
      GetParam() == TargetFault::kFileLeftThere) {
    held.reset();  // read it once the other program lets go
    EXPECT_EQ(rig.tempDir.Read("Hex.tmp"), Bytes(40, 0x11));
  }
  // The firmware image was let go.
  EXPECT_NE(otherProgram.Open(rig.programDir.folder() + "fw.bin", FileMode::kReadExclusive),
            nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageImageTargetFault,
                         ::testing::Values(TargetFault::kFolder, TargetFault::kLinkToAnotherFile,
                                           TargetFault::kHeldByAnotherProgram,
                                           TargetFault::kFileLeftThere));

// Says which call on which file is to fail. Calls are counted from 1, and 0 means that this kind
// of call does not fail.
struct CopyFaultCase {
  const char* what;
  bool onSource;  // else on the page image
  int failReadCall;
  int failWriteCall;
  bool failClose;
  const char* text;
};

void PrintTo(const CopyFaultCase& c, std::ostream* os) {
  *os << c.what << " fails";
}

class PageImageCopyFault : public PageImage, public ::testing::WithParamInterface<CopyFaultCase> {};

TEST_P(PageImageCopyFault, LeavesNoPageImageAndReports) {
  const CopyFaultCase& c = GetParam();
  // 1000 bytes take four pages of 256, so a later read or write can fail when part of the image
  // has already been copied.
  rig.programDir.Write("fw.bin", Firmware(1000));
  FileFaults faults;
  // The faults apply to this one path only; the other file of the copy behaves normally.
  faults.path = c.onSource ? rig.programDir.folder() + "fw.bin" : rig.PageImagePath();
  faults.failReadCall = c.failReadCall;
  faults.failWriteCall = c.failWriteCall;
  faults.failClose = c.failClose;
  FaultyFileSystem files(faults);
  UseFiles(rig, files);
  DialogAccess(*rig.dlg).m_nPageSize = 256;

  EXPECT_EQ(Build(), 0) << c.what;
  // Hex.tmp was created by this build, so a half-written one must be removed again.
  EXPECT_FALSE(rig.tempDir.Exists("Hex.tmp")) << c.what;
  ExpectOneBox(c.text, kErrorCaption);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageImageCopyFault,
    ::testing::Values(
        CopyFaultCase{"first read", true, 1, 0, false, "Unable to read the firmware file."},
        CopyFaultCase{"later read", true, 3, 0, false, "Unable to read the firmware file."},
        CopyFaultCase{"write", false, 0, 2, false, "Unable to write the temporary firmware file."},
        CopyFaultCase{"close", false, 0, 0, true, "Unable to write the temporary firmware file."}));

TEST_F(PageImage, PageCountMismatchReportsWithTheApplicationNameAndKeepsThePageImage) {
  rig.programDir.Write("fw.bin", Firmware(300));
  FileFaults faults;
  faults.path = rig.programDir.folder() + "fw.bin";
  // The file claims 1024 bytes but holds 300. Four pages are therefore required (1024 / 256), but
  // the data fills only two.
  faults.reportedLength = 1024;
  FaultyFileSystem files(faults);
  UseFiles(rig, files);
  DialogAccess(*rig.dlg).m_nPageSize = 256;

  EXPECT_EQ(Build(), 0);
  ExpectOneBox(
      "Invalid binary output file: \n    Number of pages required = 4\n"
      "    Number of pages written = 2",
      std::nullopt);
  // The two pages written, 2 * 256 = 512 bytes, stay on disk, unlike after a failed read or write.
  EXPECT_EQ(rig.tempDir.Read("Hex.tmp").size(), 512u);
}

TEST_F(PageImage, PageSizeThatDoesNotFitTheBufferIsRefused) {
  rig.programDir.Write("fw.bin", Firmware(300));
  // 512 is accepted in the layout cases above, so 513 is the first size over the limit; 0 and -1
  // can't divide an image into pages.
  for (const std::int32_t pageSize : {0, -1, 513}) {
    DialogAccess(*rig.dlg).m_nPageSize = pageSize;
    EXPECT_EQ(Build(), 0) << pageSize;
    EXPECT_FALSE(rig.tempDir.Exists("Hex.tmp")) << pageSize;
  }
  // The boxes add up over the loop: one for each refused size.
  EXPECT_EQ(rig.window.boxes().size(), 3u);
}

TEST_F(PageImage, RemoveDeletesThePageImageAndIsSilentWhenThereIsNone) {
  rig.tempDir.Write("Hex.tmp", Bytes(256, 0x55));
  rig.dlg->RemovePageImage();
  EXPECT_FALSE(rig.tempDir.Exists("Hex.tmp"));
  // The second call finds no file, which must count as success and not be reported.
  rig.dlg->RemovePageImage();
  EXPECT_TRUE(rig.window.boxes().empty());
}

}  // namespace
