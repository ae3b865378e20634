// The support record's SHA-256 of the firmware image, with the hash the program uses on this
// system (Nettle on Linux, the system's CNG on Windows), against the standard's test vectors.
#include "app/support_record.h"
#include "signature/sodium_sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/native_file_system.h"
#include "support/temp_dir.h"

#if defined(_WIN32)
#include "platform/win32/win32_support_facts.h"
#else
#include "platform/posix/posix_support_facts.h"
#endif

namespace {

// Checks SHA-256 digests against published vectors, then the lines FirmwareRecord writes about a
// firmware image. One factory picks the platform's hash, and both the direct digest checks and the
// facts handed to FirmwareRecord draw on it, so both tests exercise the same implementation. The
// text of a million 'a' links them: the digest checked in the first test is expected again in the
// second test's record line.
std::unique_ptr<Sha256> SystemSha256() {
#if defined(_WIN32)
  return Win32SupportFacts().NewSha256();
#else
  return NewSodiumSha256();
#endif
}

// System and port questions get empty answers, so the expected record lines rest only on
// FirmwareRecord's arguments, the file and the hash.
class HashOnlyFacts : public SupportFacts {
 public:
  std::string System() override { return {}; }
  std::vector<std::string> Port(const std::string&) override { return {}; }
  std::unique_ptr<Sha256> NewSha256() override { return SystemSha256(); }
};

std::string Digest(const std::string& text, std::size_t chunk) {
  std::unique_ptr<Sha256> hash = SystemSha256();
  // A missing hash yields a text that equals no digest, so the comparison fails readably instead
  // of dereferencing null.
  if (!hash) return "no SHA-256";
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    const std::size_t n = std::min(chunk, text.size() - at);
    hash->Update(reinterpret_cast<const std::uint8_t*>(text.data() + at), n);
  }
  return HexDigest(hash->Finish());
}

TEST(SupportRecord, Sha256GivesTheStandardsTestVectors) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // One more than the size keeps the step above zero even for the empty text, and hands any
    // other text over in a single Update.
    EXPECT_EQ(Digest(c.text, c.text.size() + 1), c.digest) << c.text.size();
    // Pieces of 7 bytes make the hash carry state between calls: the 56-byte text takes 8 updates,
    // and the million bytes end with a piece of 1.
    EXPECT_EQ(Digest(c.text, 7), c.digest) << c.text.size() << " in pieces";
  }
}

TEST(SupportRecord, NamesTheFirmwareImageBySizeAndSha256) {
  TempDir dir;
  NativeFileSystem files;
  HashOnlyFacts facts;
  const std::string image = dir.Write("fw.bin", std::string(1000000, 'a'));
  EXPECT_EQ(FirmwareRecord("2.00 release", "fw.bin", image, files, facts),
            (std::vector<std::string>{
                "firmware: version 2.00 release",
                "firmware image: fw.bin, 1000000 bytes, SHA-256 "
                "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));
  // Nothing wrote gone.bin, so the record still names it but gives neither size nor digest.
  EXPECT_EQ(FirmwareRecord("2.00", "gone.bin", dir.path() + "/gone.bin", files, facts),
            (std::vector<std::string>{"firmware: version 2.00",
                                      "firmware image: gone.bin (cannot be read)"}));
  EXPECT_EQ(FirmwareRecord("", "", "", files, facts),
            std::vector<std::string>{"firmware: no usable firmware description"});
}

}  // namespace
