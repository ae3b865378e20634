// Files with share mode 0 against the system: a second opener is refused in every pairing, the
// page image is emptied only once held alone, devices and folders are never opened.
#include <gtest/gtest.h>
#include "platform/win32/windows_api.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/win32_file_system.h"
#include "support/file_times.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// These strings become parts of test names, which googletest allows only letters, digits and
// underscores in, so a new mode needs its own case here: the fallback "?" would make an invalid
// name.
std::string ModeName(FileMode m) {
  switch (m) {
    case FileMode::kReadExclusive: return "ReadExclusive";
    case FileMode::kReadWriteExclusive: return "ReadWriteExclusive";
    case FileMode::kCreateReadWriteExclusive: return "CreateReadWriteExclusive";
  }
  return "?";
}

struct Pair {
  FileMode first;
  FileMode second;
};

class SecondOpener : public ::testing::TestWithParam<Pair> {};

// Each pair runs with its own folder and file. The first opener stays alive in a local variable,
// because the refusals last only as long as its handle is open.
TEST_P(SecondOpener, IsRefusedWhileTheFirstHoldsTheFile) {
  TempDir dir;
  const std::string path = dir.Write("Hex.tmp", Bytes(40, 0x11));
  Win32FileSystem files;
  std::unique_ptr<File> first = files.Open(path, GetParam().first);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(files.Open(path, GetParam().second), nullptr);
  // ... also for another program: share mode 0 holds for every opener.
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // Closing the handle, not destroying the object, must end the exclusive hold: `first` still
  // exists when the second open is tried again and has to succeed.
  ASSERT_TRUE(first->Close());
  EXPECT_NE(files.Open(path, GetParam().second), nullptr);
}

// Builds the full product, 3 x 3 = 9 pairs, with a mode paired with itself and both orders of two
// different modes, since either side could be the one that fails to exclude.
std::vector<Pair> AllPairs() {
  const FileMode modes[] = {FileMode::kReadExclusive, FileMode::kReadWriteExclusive,
                            FileMode::kCreateReadWriteExclusive};
  std::vector<Pair> pairs;
  for (FileMode a : modes) {
    for (FileMode b : modes) pairs.push_back({a, b});
  }
  return pairs;
}

// The generator gives names such as ReadExclusive_then_ReadWriteExclusive, unique because both
// modes are in them, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Modes, SecondOpener, ::testing::ValuesIn(AllPairs()),
                         [](const auto& info) {
                           return ModeName(info.param.first) + "_then_" +
                                  ModeName(info.param.second);
                         });

TEST(Win32Files, CreateEmptiesAnExistingFileOnlyWhenItHoldsItAlone) {
  TempDir dir;
  const std::string path = dir.Write("Hex.tmp", Bytes(40, 0x11));
  Win32FileSystem files;
  // This handle shares reading, so the refusal below comes from the new opener's demand to be
  // alone. The 40 bytes compared afterwards show that the refused open had not already emptied the
  // file.
  HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files.Open(path, FileMode::kCreateReadWriteExclusive), nullptr);
  CloseHandle(other);
  EXPECT_EQ(dir.Read("Hex.tmp"), Bytes(40, 0x11));

  std::unique_ptr<File> file = files.Open(path, FileMode::kCreateReadWriteExclusive);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetLength(), 0u);
  const Bytes page(256, 0xA5);
  ASSERT_TRUE(file->Write(page.data(), 256));
  // The write left the position at 256, so without this step the read would start at the end and
  // return 0.
  ASSERT_TRUE(file->Seek(0));
  // The buffer is larger than the page on purpose: the first read comes back short with 256 of
  // 300, the second with 0 at the end of the file.
  Bytes back(300, 0);
  EXPECT_EQ(file->Read(back.data(), 300), 256);
  EXPECT_EQ(file->Read(back.data(), 300), 0);
  EXPECT_EQ(file->GetLength(), 256u);
  // The file has to be closed before the folder helper reads it by path, as an exclusive hold
  // refuses other openers.
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(dir.Read("Hex.tmp"), page);
}

TEST(Win32Files, CreateMakesAMissingFile) {
  TempDir dir;
  Win32FileSystem files;
  const std::string path = dir.folder() + "Hex.tmp";
  EXPECT_FALSE(files.Exists(path));
  // The returned object is a temporary that dies with this statement; a handle still open with
  // share mode 0 would make the removal below fail.
  ASSERT_NE(files.Open(path, FileMode::kCreateReadWriteExclusive), nullptr);
  EXPECT_TRUE(files.Exists(path));
  EXPECT_TRUE(files.Remove(path));
  EXPECT_FALSE(files.Exists(path));
  EXPECT_FALSE(files.Remove(path));
}

TEST(Win32Files, NeverOpensAFolderOrADevice) {
  TempDir dir;
  Win32FileSystem files;
  ASSERT_TRUE(std::filesystem::create_directory(dir.folder() + "sub"));
  for (FileMode mode : {FileMode::kReadExclusive, FileMode::kReadWriteExclusive,
                        FileMode::kCreateReadWriteExclusive}) {
    SCOPED_TRACE(ModeName(mode));
    EXPECT_EQ(files.Open(dir.folder() + "sub", mode), nullptr);
    EXPECT_EQ(files.Open("NUL", mode), nullptr);
    // Windows can take a reserved device name for the device even behind a folder path, so this
    // form is tried as well as the bare one.
    EXPECT_EQ(files.Open(dir.folder() + "NUL", mode), nullptr);
    EXPECT_EQ(files.Open("", mode), nullptr);
  }
  // Only the two modes that need an existing file are tried here, as the create mode would make
  // it.
  EXPECT_EQ(files.Open(dir.folder() + "missing.bin", FileMode::kReadExclusive), nullptr);
  EXPECT_EQ(files.Open(dir.folder() + "missing.bin", FileMode::kReadWriteExclusive), nullptr);
}

TEST(Win32Files, LastWriteTimeIsTheFilesInSecondsSince1970) {
  TempDir dir;
  const std::string path = dir.Write("fw.bin", Bytes(3, 1));
  std::tm t{};
  // tm_year counts from 1900, giving 118, and tm_mon from 0, so 6 is July.
  t.tm_year = 2018 - 1900;
  t.tm_mon = 6;
  t.tm_mday = 17;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  const std::time_t when = TimeFromUtc(t);
  ASSERT_TRUE(SetLastWriteTime(path, when));
  Win32FileSystem files;
  std::unique_ptr<File> file = files.Open(path, FileMode::kReadExclusive);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetLastWriteTime(), when);
  // A FILETIME counts 100 ns steps from 1601. The 11644473600 seconds from there to 1970, times
  // 10000000, give this number, which must map to 0.
  EXPECT_EQ(FileTimeToUnixTime(116444736000000000ull), 0);
}

}  // namespace
