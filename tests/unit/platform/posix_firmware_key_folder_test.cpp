// The administrator's key folder on Linux, read as the technician reads it: an ordinary user.
// Which key files count, the notes for those that are ignored because someone other than root
// could have put them there, and the require-signature setting, also where this user cannot
// look.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/firmware_trust_setup.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_firmware_key_folder.h"
#include "support/as_ordinary_user.h"
#include "support/demo_signature.h"
#include "support/temp_dir.h"

namespace {

std::string DemoKey() {
  std::ifstream in(VT_SOURCE_DIR "/res/demo/quorvane-demo.pub");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a read found, one line each: "trusted <source> = <name>", "require-signature",
// "note <text>"; every line starts with a line feed.
std::string Describe(const KeyFolderContents& contents) {
  std::string all;
  for (const minisign::TrustedKey& key : contents.keys) {
    all += "\ntrusted " + key.source + " = " + key.name;
  }
  if (contents.requireSignature) all += "\nrequire-signature";
  for (const std::string& note : contents.notes) all += "\nnote " + note;
  return all;
}

// Reads `folder` as the ordinary user.
std::string ReadAsOrdinaryUser(const std::string& folder) {
  const std::optional<std::string> read = AsOrdinaryUser([&] {
    PosixFirmwareKeys keys;
    return Describe(keys.Read(folder));
  });
  EXPECT_TRUE(read.has_value()) << "the child could not run as the ordinary user";
  return read.value_or("");
}

class PosixFirmwareKeys_ : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set up files the ordinary user reads";
    // The folder as an administrator installs it: root's, 755.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  }
  // A key file of root's with `mode`, owned by `uid`.
  std::string Key(const std::string& name, mode_t mode, uid_t uid = 0,
                  const std::string& text = DemoKey()) {
    const std::string path = dir_.Write(name, text);
    EXPECT_EQ(chown(path.c_str(), uid, uid == 0 ? 0 : kOrdinaryGroup), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  TempDir dir_;
};

TEST_F(PosixFirmwareKeys_, OnlyKeysThatRootOwnsAndAloneMayWriteCount) {
  const std::string folder = dir_.path();
  Key("vendor.pub", 0644);
  Key("own.pub", 0644, kOrdinaryUser);  // the technician's own file: they could change it
  Key("group.pub", 0664);
  Key("world.pub", 0646);
  Key("secret.pub", 0600);  // root's alone: the technician cannot read it
  Key("short.pub", 0644, 0, "untrusted comment: x\nRWQ=\n");
  std::filesystem::create_symlink(folder + "/vendor.pub", folder + "/link.pub");
  dir_.Write("notes.txt", std::string("not a key"));

  const std::string read = ReadAsOrdinaryUser(folder);
  const std::string key = "\nnote The firmware key " + folder;
  for (const std::string& line : {
           "\ntrusted " + folder + "/vendor.pub = Quorvane Systems demo key",
           key + "/own.pub is ignored: it belongs to user 65534, not to root.",
           key + "/group.pub is ignored: users other than its owner may write it (mode 664).",
           key + "/world.pub is ignored: users other than its owner may write it (mode 646).",
           key + "/secret.pub is ignored: it is not a plain file that can be read.",
           key + "/short.pub is ignored: it is not a minisign public key file",
           key + "/link.pub is ignored: it is not a plain file that can be read.",
       }) {
    EXPECT_NE(read.find(line), std::string::npos) << line << "\nin:\n" << read;
  }
  // One key and nothing else: no setting, no word of the other file.
  EXPECT_EQ(read.find("\ntrusted "), read.rfind("\ntrusted ")) << read;
  EXPECT_EQ(read.find("require-signature"), std::string::npos) << read;
  EXPECT_EQ(read.find("notes.txt"), std::string::npos) << read;
}

TEST_F(PosixFirmwareKeys_, AFolderOthersMayWriteIsIgnoredAndOneThisUserCannotSeeRequiresSignatures) {
  const std::string folder = dir_.path();
  const std::string ignored = "\nnote The firmware key folder " + folder + " is ignored: ";
  Key("vendor.pub", 0644);
  const struct {
    const char* what;
    mode_t mode;
    uid_t owner;
    bool setting;  // require-signature is in the folder
    std::vector<std::string> says;
  } cases[] = {
      {"root's, 755", 0755, 0, false, {"\ntrusted " + folder + "/vendor.pub"}},
      {"root's, 755, with the setting", 0755, 0, true,
       {"\ntrusted " + folder + "/vendor.pub", "\nrequire-signature"}},
      {"others may write it", 0777, 0, true,
       {ignored + "users other than its owner may write it (mode 777).", "\nrequire-signature"}},
      {"the technician's own", 0755, kOrdinaryUser, false,
       {ignored + "it belongs to user 65534, not to root."}},
      // Searched but not listed: the setting is seen, the keys are not.
      {"may not be listed, with the setting", 0711, 0, true,
       {ignored + "Permission denied.", "\nrequire-signature"}},
      {"may not be listed, without it", 0711, 0, false, {ignored + "Permission denied."}},
      // Not searched either: whether the setting is there cannot be known, so it counts.
      {"may not be searched", 0700, 0, false,
       {ignored + "Permission denied.", "\nrequire-signature",
        "\nnote Whether " + folder + "/require-signature is there cannot be seen"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder + "/require-signature");
    if (c.setting) Key("require-signature", 0644);
    ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner == 0 ? 0 : kOrdinaryGroup), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    const std::string read = ReadAsOrdinaryUser(folder);
    for (const std::string& part : c.says) {
      EXPECT_NE(read.find(part), std::string::npos) << part << "\nin:\n" << read;
    }
    const bool trusted = c.says.front().starts_with("\ntrusted ");
    EXPECT_EQ(read.find("\ntrusted ") != std::string::npos, trusted) << read;
    const bool required = std::find(c.says.begin(), c.says.end(), "\nrequire-signature") !=
                          c.says.end();
    EXPECT_EQ(read.find("\nrequire-signature") != std::string::npos, required) << read;
  }
  ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);

  // No folder: nothing, and nothing to say.
  EXPECT_EQ(ReadAsOrdinaryUser(folder + "/missing"), "");
}

// The key folder of a test: the folder of the rig in place of /etc/brisk-update/keys.
class KeysIn : public PosixFirmwareKeys {
 public:
  explicit KeysIn(std::string folder) : folder_(std::move(folder)) {}
  std::string Folder() override { return folder_; }

 private:
  std::string folder_;
};

// The administrator's require-signature, as a technician's run meets it: unsigned firmware in
// the program's folder is refused, signed firmware is used.
TEST_F(PosixFirmwareKeys_, RequireSignatureRefusesUnsignedFirmwareInTheProgramFolder) {
  Key("require-signature", 0644);
  TempDir program;
  ASSERT_EQ(chmod(program.path().c_str(), 0755), 0);
  const std::string image = program.Write("fw.bin", std::vector<std::uint8_t>(300, 0x5A));
  ASSERT_EQ(chmod(image.c_str(), 0644), 0);
  auto check = [&] {
    const std::optional<std::string> said = AsOrdinaryUser([&] {
      PosixFileSystem files;
      KeysIn keys(dir_.path());
      std::optional<VerifiedFirmware> accepted;
      std::vector<std::string> notes;
      const std::string refusal = CheckFolderFirmware(files, &keys, false, std::nullopt,
                                                      program.folder(), "2.00 Test", "fw.bin",
                                                      accepted, notes);
      return refusal.empty() ? "used, signed by " + accepted->signer : refusal;
    });
    EXPECT_TRUE(said.has_value());
    return said.value_or("");
  };
  const std::string unsigned_ = check();
  EXPECT_NE(unsigned_.find("is not signed by a key this computer trusts: there is no signature "
                           "fw.bin.minisig beside it, and the administrator requires signed "
                           "firmware (" + dir_.path() + "/require-signature)"),
            std::string::npos)
      << unsigned_;
  SignWithDemoKey(program.folder(), "2.00 Test", "fw.bin");
  ASSERT_EQ(chmod((image + ".minisig").c_str(), 0644), 0);
  EXPECT_EQ(check(), "used, signed by Quorvane Systems demo key");
}

}  // namespace
