/*
 * Checks that MakePrivateTempFolder hands out a folder of the effective user with mode 0700, below
 * the base it is given. It prefers a name made from the user id and reuses it on later calls; if a
 * link or a plain file has that name it makes another folder in the base, and it returns nullopt
 * if it can make none.
 */
#include "platform/posix/private_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace {

class PrivateTempFolder : public ::testing::Test {
 protected:
  std::string FixedName() const {
    return base.path() + "/vt36-update-" + std::to_string(::geteuid());
  }
  static void ExpectPrivate(const std::string& folder) {
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    struct stat st {};
    // The final slash is cut off because with it lstat would follow a link and report its target.
    ASSERT_EQ(::lstat(folder.substr(0, folder.size() - 1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The mask takes in the set-id and sticky bits, so these must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }

  TempDir base;
};

TEST_F(PrivateTempFolder, CreatesTheFixedFolderAndReusesIt) {
  const auto folder = MakePrivateTempFolder(base.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, FixedName() + "/");
  ExpectPrivate(*folder);
  // A slash at the end of the base makes no difference to the result.
  EXPECT_EQ(MakePrivateTempFolder(base.path() + "/"), folder);
}

TEST_F(PrivateTempFolder, TightensAnOpenFolderOfOurs) {
  ASSERT_EQ(::mkdir(FixedName().c_str(), 0700), 0);
  ASSERT_EQ(::chmod(FixedName().c_str(), 0777), 0);
  const auto folder = MakePrivateTempFolder(base.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, FixedName() + "/");
  ExpectPrivate(*folder);
}

TEST_F(PrivateTempFolder, DoesNotFollowALinkOrUseAFilePlantedAtTheFixedName) {
  for (const bool link : {true, false}) {
    TempDir planted;
    ASSERT_EQ(::chmod(planted.path().c_str(), 0755), 0);
    if (link) {
      ASSERT_EQ(::symlink(planted.path().c_str(), FixedName().c_str()), 0);
    } else {
      base.Write(FixedName().substr(base.folder().size()), std::string("x"));
    }

    const auto folder = MakePrivateTempFolder(base.path());
    ASSERT_TRUE(folder);
    EXPECT_NE(*folder, FixedName() + "/");
    EXPECT_EQ(folder->rfind(base.folder(), 0), 0u);
    ExpectPrivate(*folder);
    struct stat st {};
    ASSERT_EQ(::stat(planted.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // the link's target is untouched
    // Clears the name for the second round, which puts a plain file there.
    ASSERT_EQ(::unlink(FixedName().c_str()), 0);
  }
}

TEST_F(PrivateTempFolder, NothingWhenNoFolderCanBeMade) {
  EXPECT_EQ(MakePrivateTempFolder(base.path() + "/does/not/exist"), std::nullopt);
}

}  // namespace
