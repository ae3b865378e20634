// The start-up's folders on Windows: the temporary folder by the program's rule with this
// run's own folder inside it, and the program folder from the command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_startup_environment.h"
#include "platform/win32/windows_api.h"
#include "support/temp_dir.h"

namespace {

// Sets TMP (which GetTempPathA reads first) for the length of a test.
class ScopedTmp {
 public:
  explicit ScopedTmp(const std::string& value) {
    char old[MAX_PATH] = {};
    if (GetEnvironmentVariableA("TMP", old, sizeof old) > 0) old_ = old;
    SetEnvironmentVariableA("TMP", value.c_str());
  }
  ~ScopedTmp() { SetEnvironmentVariableA("TMP", old_ ? old_->c_str() : nullptr); }

 private:
  std::optional<std::string> old_;
};

std::string WithBackslashes(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

TEST(Win32Startup, TheTemporaryFolderIsTheLongFormEndingInABackslash) {
  TempDir dir;
  const std::string folder = WithBackslashes(dir.path());
  ScopedTmp tmp(folder);
  EXPECT_EQ(UserTempFolder(), folder + "\\");
}

TEST(Win32Startup, WithoutALongFormTheTemporaryFolderIsDriveC) {
  TempDir dir;
  ScopedTmp tmp(WithBackslashes(dir.path()) + "\\no such folder");
  EXPECT_EQ(UserTempFolder(), "C:\\");
}

TEST(Win32Startup, EveryRunGetsAFreshFolderOfItsOwnThatGoesAway) {
  TempDir dir;
  const std::string base = WithBackslashes(dir.path()) + "\\";
  const std::string first = MakeRunFolder(base);
  const std::string second = MakeRunFolder(base);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(base, 0), 0u);
  EXPECT_EQ(first.back(), '\\');
  EXPECT_TRUE(std::filesystem::is_directory(first));
  EXPECT_TRUE(std::filesystem::is_empty(first));

  dir.Write(first.substr(base.size()) + "Hex.tmp", std::string("page"));
  RemoveRunFolder(first);
  RemoveRunFolder(second);
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));
}

TEST(Win32Startup, NoRunFolderInAFolderThatCannotBeWritten) {
  TempDir dir;
  EXPECT_EQ(MakeRunFolder(WithBackslashes(dir.path()) + "\\missing\\"), "");
}

TEST(Win32Startup, TheEnvironmentsTemporaryFolderLivesInsideTheUsersAndIsRemoved) {
  TempDir dir;
  const std::string folder = WithBackslashes(dir.path()) + "\\";
  ScopedTmp tmp(folder);
  std::string runFolder;
  {
    Win32StartupEnvironment environment;
    runFolder = environment.TempFolder();
    EXPECT_EQ(environment.TempFolder(), runFolder);  // one per run
    EXPECT_EQ(runFolder.rfind(folder, 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(runFolder));
  }
  EXPECT_FALSE(std::filesystem::exists(runFolder));
}

TEST(Win32Startup, FoldersThatEarlierRunsLeftAreRemovedButNotThoseOfALiveRun) {
  TempDir dir;
  const std::string folder = WithBackslashes(dir.path()) + "\\";
  ScopedTmp tmp(folder);
  namespace fs = std::filesystem;
  // Left by a run that crashed, page image and all.
  ASSERT_TRUE(fs::create_directory(folder + "vt36-update-4711-123"));
  dir.Write("vt36-update-4711-123/Hex.tmp", std::string("page"));
  ASSERT_TRUE(fs::create_directory(folder + "vt36-update-4712-9"));
  // Not ours, though close: they stay.
  ASSERT_TRUE(fs::create_directory(folder + "vt36-update-notes"));
  dir.Write("vt36-update-4713-1", std::string("a file"));

  Win32StartupEnvironment live;
  const std::string liveFolder = live.TempFolder();
  ASSERT_FALSE(liveFolder.empty());
  dir.Write(liveFolder.substr(folder.size()) + "Hex.tmp", std::string("live page"));
  EXPECT_FALSE(fs::exists(folder + "vt36-update-4711-123"));
  EXPECT_FALSE(fs::exists(folder + "vt36-update-4712-9"));
  EXPECT_TRUE(fs::is_directory(folder + "vt36-update-notes"));
  EXPECT_TRUE(fs::is_regular_file(folder + "vt36-update-4713-1"));

  {
    // A second run (or a --list-ports) while the first waits for the device, its page image
    // built and closed until the transfer: the first run's folder and page image stay.
    Win32StartupEnvironment second;
    ASSERT_FALSE(second.TempFolder().empty());
    EXPECT_NE(second.TempFolder(), liveFolder);
    EXPECT_TRUE(fs::is_directory(liveFolder));
    const std::string livePage = "live page";
    EXPECT_EQ(dir.Read(liveFolder.substr(folder.size()) + "Hex.tmp"),
              std::vector<std::uint8_t>(livePage.begin(), livePage.end()));
  }
}

TEST(Win32Startup, TheProgramFolderIsTheFolderOfThisProgram) {
  char module[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, module, MAX_PATH), 0u);
  std::string expected(module);
  expected.erase(expected.rfind('\\') + 1);
  const std::string folder = Win32StartupEnvironment().ProgramFolder();
  EXPECT_EQ(lstrcmpiA(folder.c_str(), expected.c_str()), 0) << folder << " vs " << expected;
}

}  // namespace
