/*
 * Checks the two levels of temporary folders: one private folder for each user, and inside it a
 * separate folder for each run that holds its page image. The run tests first get the private
 * folder and then pass it to RunFolder::Create, which also clears away runs that have ended. A run
 * counts as alive while its lock is held, and its folder goes when the RunFolder object does. The
 * recurring question is what happens to entries that somebody else put at the expected places.
 */
#include "platform/posix/private_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/run_folder.h"
#include "support/temp_dir.h"

namespace {

// The members are public because the run folder tests call ExpectPrivate without deriving from
// this fixture.
class PrivateTempFolder : public ::testing::Test {
 public:
  // Has to match the name built by the code under test; for user 1000 it ends in vt36-update-1000.
  // It carries no final slash, as symlink and unlink need the bare name.
  std::string FixedName() const {
    return base.path() + "/vt36-update-" + std::to_string(::geteuid());
  }
  static void ExpectPrivate(const std::string& folder) {
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    struct stat st {};
    ASSERT_EQ(::lstat(folder.substr(0, folder.size() - 1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }

  TempDir base;
};

TEST_F(PrivateTempFolder, CreatesTheFixedFolderAndReusesIt) {
  const auto folder = MakePrivateTempFolder(base.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, FixedName() + "/");
  ExpectPrivate(*folder);
  EXPECT_EQ(MakePrivateTempFolder(base.path() + "/"), folder);
}

TEST_F(PrivateTempFolder, TightensAnOpenFolderOfOurs) {
  ASSERT_EQ(::mkdir(FixedName().c_str(), 0700), 0);
  // The mode given to mkdir is reduced by the umask, so the open mode is set separately.
  ASSERT_EQ(::chmod(FixedName().c_str(), 0777), 0);
  const auto folder = MakePrivateTempFolder(base.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, FixedName() + "/");
  ExpectPrivate(*folder);
}

TEST_F(PrivateTempFolder, DoesNotFollowALinkOrUseAFilePlantedAtTheFixedName) {
  for (const bool link : {true, false}) {
    TempDir planted;
    // With 0755 on the target, a mode change that went through the link would show up as 0700.
    ASSERT_EQ(::chmod(planted.path().c_str(), 0755), 0);
    if (link) {
      ASSERT_EQ(::symlink(planted.path().c_str(), FixedName().c_str()), 0);
    } else {
      // Write takes a name relative to the base folder, so that part is cut off the full path.
      base.Write(FixedName().substr(base.folder().size()), std::string("x"));
    }

    const auto folder = MakePrivateTempFolder(base.path());
    ASSERT_TRUE(folder);
    EXPECT_NE(*folder, FixedName() + "/");
    // The replacement must still lie below the base.
    EXPECT_EQ(folder->rfind(base.folder(), 0), 0u);
    ExpectPrivate(*folder);
    struct stat st {};
    ASSERT_EQ(::stat(planted.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // the link's target is untouched
    ASSERT_EQ(::unlink(FixedName().c_str()), 0);
  }
}

TEST_F(PrivateTempFolder, NothingWhenNoFolderCanBeMade) {
  EXPECT_EQ(MakePrivateTempFolder(base.path() + "/does/not/exist"), std::nullopt);
}

}  // namespace

namespace {

// lstat does not follow links, so a link to a folder does not count as one.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class RunFolders : public ::testing::Test {
 protected:
  // ASSERT cannot be used in a function that returns a value. On failure the expectation is
  // recorded and the caller gets an empty text instead of reading an empty optional.
  std::string Private() {
    const auto folder = MakePrivateTempFolder(base.path());
    EXPECT_TRUE(folder);
    return folder.value_or(std::string());
  }
  TempDir base;
};

TEST_F(RunFolders, EachRunHasAFreshPrivateFolderThatGoesWithIt) {
  const std::string privateFolder = Private();
  std::string firstPath;
  {
    // Both runs live in the inner block, so leaving it destroys them, and the check after it sees
    // whether the folder went too.
    auto first = RunFolder::Create(privateFolder);
    auto second = RunFolder::Create(privateFolder);
    ASSERT_TRUE(first && second);
    firstPath = first->path();
    EXPECT_NE(first->path(), second->path());
    for (const RunFolder* run : {first.get(), second.get()}) {
      EXPECT_EQ(run->path().rfind(privateFolder, 0), 0u);
      PrivateTempFolder::ExpectPrivate(run->path());
    }
    // A live run is no leftover: another run's clean-up leaves it and its page image alone.
    base.Write(first->path().substr(base.folder().size()) + "Hex.tmp", std::string("image"));
    EXPECT_EQ(RunFolder::RemoveDeadRuns(privateFolder), 0);
    EXPECT_TRUE(base.Exists(first->path().substr(base.folder().size()) + "Hex.tmp"));
  }
  EXPECT_FALSE(IsFolder(firstPath));
}

TEST_F(RunFolders, LeftoversOfDeadRunsGoAndNothingElseIsTouched) {
  const std::string privateFolder = Private();
  const std::string rel = privateFolder.substr(base.folder().size());
  // A run that died: its folder is there, its lock is free.
  ASSERT_EQ(::mkdir((privateFolder + "run-dead01").c_str(), 0700), 0);
  // The page image makes the folder non-empty, so it has to be deleted before the folder can be
  // removed.
  base.Write(rel + "run-dead01/Hex.tmp", std::string("old image"));
  // Not ours to judge: a link named like a run folder, and another kind of entry.
  TempDir elsewhere;
  // If the clean-up followed the link and emptied its target, this file would be gone.
  elsewhere.Write("keep", std::string("x"));
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (privateFolder + "run-link01").c_str()), 0);
  base.Write(rel + "notes", std::string("y"));

  // No separate clean-up call is made: creating a run is what removes the dead one.
  auto run = RunFolder::Create(privateFolder);
  ASSERT_TRUE(run);
  EXPECT_FALSE(IsFolder(privateFolder + "run-dead01"));
  EXPECT_TRUE(elsewhere.Exists("keep"));
  EXPECT_TRUE(base.Exists(rel + "notes"));
  ::unlink((privateFolder + "run-link01").c_str());
}

// Another local user left the private folder open and planted a page image in it: the folder
// is closed again, and the run writes its own page image elsewhere, never the planted one.
TEST_F(RunFolders, APageImagePlantedInAnOpenPrivateFolderIsNeverUsed) {
  const std::string fixed = base.path() + "/vt36-update-" + std::to_string(::geteuid());
  ASSERT_EQ(::mkdir(fixed.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(fixed.c_str(), 0777), 0);
  const std::string rel = fixed.substr(base.folder().size());
  base.Write(rel + "/Hex.tmp", std::string("planted"));

  // Getting the private folder sets its mode back to 0700 but does not empty it, so the planted
  // file is still inside.
  const std::string privateFolder = Private();
  PrivateTempFolder::ExpectPrivate(privateFolder);
  auto run = RunFolder::Create(privateFolder);
  ASSERT_TRUE(run);
  // A folder of its own gives the run a different path for Hex.tmp, and that one starts without
  // any page image.
  EXPECT_NE(run->path(), privateFolder);
  EXPECT_FALSE(base.Exists(run->path().substr(base.folder().size()) + "Hex.tmp"));
  EXPECT_EQ(base.Read(rel + "/Hex.tmp"),
            std::vector<std::uint8_t>({'p', 'l', 'a', 'n', 't', 'e', 'd'}));
}

}  // namespace
