// Signatures made by Debian's minisign program, with a key made in the test (minisign -G -W,
// no password), so nothing depends on a secret of the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "signature/minisign.h"
#include "support/temp_dir.h"

namespace {

// A file that can't be opened reads as an empty string, so it shows up as a parse error in the
// caller and not here. Binary mode keeps the image's bytes as they are.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Returns the raw status of std::system, not an exit code, so compare it with 0 only. The
// command's output is thrown away; rerun it by hand to see why it failed.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Each test gets a new key pair in its own folder, and that key is the only trusted one. A failed
// assertion in SetUp keeps the test body from running.
class MinisignProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Shell("minisign -G -W -p " + dir.folder() + "k.pub -s " + dir.folder() + "k.key"), 0)
        << "minisign is needed (apt-get install minisign)";
    const auto key = minisign::ParsePublicKey(Read(dir.folder() + "k.pub"));
    ASSERT_TRUE(key.value) << key.error;
    trusted.push_back({*key.value, "test key", "k.pub"});
  }
  TempDir dir;
  std::vector<minisign::TrustedKey> trusted;
};

TEST_F(MinisignProgram, ItsPrehashedAndLegacySignaturesVerify) {
  const std::string image = dir.Write("fw.bin", std::string(3000, '\x5a') + "end");
  const std::string comment = minisign::FirmwareComment("3.1", "fw.bin");
  // minisign prehashes by default, and -l asks for the legacy form. The second pass signs the same
  // image, so its signature file replaces the first.
  for (const char* form : {"", "-l"}) {
    SCOPED_TRACE(*form ? "legacy" : "prehashed");
    // The quotes keep the comment, which contains a blank, as one argument. With input from
    // /dev/null, a prompt can't hang the test.
    ASSERT_EQ(Shell("minisign -S " + std::string(form) + " -s " + dir.folder() + "k.key -m " +
                  image + " -t '" + comment + "' </dev/null"),
              0);
    const auto sig = minisign::ParseSignature(Read(image + ".minisig"));
    ASSERT_TRUE(sig.value) << sig.error;
    EXPECT_EQ(sig.value->prehashed, *form == '\0');
    const minisign::Verdict verdict =
        minisign::Verify(*sig.value, Bytes(Read(image)), trusted, comment);
    EXPECT_TRUE(verdict.ok) << verdict.error;
    EXPECT_FALSE(minisign::Verify(*sig.value, Bytes(Read(image) + "x"), trusted, comment).ok);
  }
}

TEST_F(MinisignProgram, TheSigningScriptWritesWhatMinisignAndTheCheckAccept) {
  dir.Write("Kadro_VT36_Psion_Base.txt", std::string("4.0 Field\r\nfw.bin\r\n"));
  const std::string image = dir.Write("fw.bin", std::string("\x01\x02\x03", 3));
  // The script gets only the key and the folder, so it has to find the image by what the folder
  // holds.
  ASSERT_EQ(Shell("bash " VT_SOURCE_DIR "/tools/sign-firmware.sh " + dir.folder() + "k.key " +
                dir.path()),
            0);
  EXPECT_EQ(Shell("minisign -V -p " + dir.folder() + "k.pub -m " + image), 0);
  const auto sig = minisign::ParseSignature(Read(image + ".minisig"));
  ASSERT_TRUE(sig.value) << sig.error;
  EXPECT_TRUE(sig.value->prehashed);
  EXPECT_EQ(sig.value->trustedComment, "version=4.0 Field file=fw.bin");
  EXPECT_TRUE(minisign::Verify(*sig.value, Bytes(Read(image)), trusted,
                               minisign::FirmwareComment("4.0 Field", "fw.bin"))
                  .ok);
}

// Ties the demo files in the source tree together: the image is the one the description names, and
// the expected comment is built from the same two lines. Changing the image, the version or the
// name means signing again.
TEST(DemoFirmware, ItsSignatureIsByTheDemoKey) {
  const std::string demo = VT_SOURCE_DIR "/res/demo/";
  const auto key = minisign::ParsePublicKey(Read(demo + "quorvane-demo.pub"));
  ASSERT_TRUE(key.value) << key.error;
  const auto sig = minisign::ParseSignature(Read(demo + "VT36_Demo_Firmware.bin.minisig"));
  ASSERT_TRUE(sig.value) << sig.error;
  std::ifstream description(demo + "Kadro_VT36_Psion_Base.txt");
  std::string version, file;
  std::getline(description, version);
  std::getline(description, file);
  const minisign::Verdict verdict =
      minisign::Verify(*sig.value, Bytes(Read(demo + file)), {{*key.value, "demo", ""}},
                       minisign::FirmwareComment(version, file));
  EXPECT_TRUE(verdict.ok) << verdict.error;
}

}  // namespace
