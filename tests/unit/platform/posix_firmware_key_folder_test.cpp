// The administrator's key folder on Linux: which key files count, and the notes for those that
// are ignored because someone other than their owner could have put them there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/posix_firmware_key_folder.h"
#include "support/temp_dir.h"

namespace {

std::string DemoKey() {
  std::ifstream in(VT_SOURCE_DIR "/res/demo/quorvane-demo.pub");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Notes(const KeyFolderContents& contents) {
  std::string all;
  for (const std::string& note : contents.notes) all += note + "\n";
  return all;
}

TEST(PosixFirmwareKeys, KeysOnlyRootOrTheUserCanWriteCountAndTheOthersAreNamed) {
  TempDir dir;
  const std::string folder = dir.path();
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  const std::string good = dir.Write("vendor.pub", DemoKey());
  ASSERT_EQ(chmod(good.c_str(), 0644), 0);
  const std::string groupWritable = dir.Write("group.pub", DemoKey());
  ASSERT_EQ(chmod(groupWritable.c_str(), 0664), 0);
  const std::string othersOwn = dir.Write("nobody.pub", DemoKey());
  ASSERT_EQ(chmod(othersOwn.c_str(), 0644), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(othersOwn.c_str(), 65534, 65534), 0);
  }
  const std::string broken = dir.Write("short.pub", std::string("untrusted comment: x\nRWQ=\n"));
  ASSERT_EQ(chmod(broken.c_str(), 0644), 0);
  std::filesystem::create_symlink(good, folder + "/link.pub");
  dir.Write("notes.txt", std::string("not a key"));

  PosixFirmwareKeys keys;
  const KeyFolderContents contents = keys.Read(folder);
  ASSERT_EQ(contents.keys.size(), 1u) << Notes(contents);
  EXPECT_EQ(contents.keys[0].name, "Quorvane Systems demo key");
  EXPECT_EQ(contents.keys[0].source, folder + "/vendor.pub");
  EXPECT_FALSE(contents.requireSignature);
  const std::string notes = Notes(contents);
  EXPECT_NE(notes.find("The firmware key " + folder +
                       "/group.pub is ignored: users other than its owner may write it (mode 664)."),
            std::string::npos)
      << notes;
  if (geteuid() == 0) {
    EXPECT_NE(notes.find("/nobody.pub is ignored: it belongs to user 65534, not to root"),
              std::string::npos)
        << notes;
  }
  EXPECT_NE(notes.find("/short.pub is ignored: it is not a minisign public key file"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("/link.pub is ignored: it is not a plain file"), std::string::npos) << notes;
  EXPECT_EQ(notes.find("notes.txt"), std::string::npos);
}

TEST(PosixFirmwareKeys, AFolderOthersMayWriteIsIgnoredButItsRequireSignatureCounts) {
  TempDir dir;
  dir.Write("vendor.pub", DemoKey());
  dir.Write("require-signature", std::string());
  PosixFirmwareKeys keys;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_TRUE(keys.Read(dir.path()).requireSignature);
  EXPECT_EQ(keys.Read(dir.path()).keys.size(), 1u);

  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const KeyFolderContents contents = keys.Read(dir.path());
  EXPECT_TRUE(contents.keys.empty());
  EXPECT_TRUE(contents.requireSignature);
  EXPECT_NE(Notes(contents).find("The firmware key folder " + dir.path() +
                                 " is ignored: users other than its owner may write it (mode 777)"),
            std::string::npos)
      << Notes(contents);

  // No folder: nothing, and nothing to say.
  const KeyFolderContents none = keys.Read(dir.path() + "/missing");
  EXPECT_TRUE(none.keys.empty());
  EXPECT_TRUE(none.notes.empty());
  EXPECT_FALSE(none.requireSignature);
}

}  // namespace
