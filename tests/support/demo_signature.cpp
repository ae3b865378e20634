/*
 * Builds a minisign signature file for a test image with libsodium. The secret key is decoded from
 * the demo key file, the image's hash is signed with it, and a second signature ties the trusted
 * comment to the first. The checks on the decoded key come before its fixed offsets are used, and
 * a failed one returns before anything is written.
 */
#include "support/demo_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Base64(const std::vector<unsigned char>& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a closing NUL, which must not reach the file: 3 bytes give 5, cut to
  // 4.
  text.resize(text.size() - 1);
  return text;
}

}  // namespace

void SignWithDemoKey(const std::string& folder, const std::string& version,
                     const std::string& file) {
  // A secret key file made with minisign -G -W: no key derivation, so the key lies in the
  // clear: "Ed", kdf "\0\0", checksum "B2", salt (32), limits (16), key id (8), key (64), sum.
  const std::string keyFile = ReadFile(VT_SOURCE_DIR "/res/demo/quorvane-demo-DO-NOT-USE.key");
  // Skips the comment line; the key is the Base64 on the second.
  const std::size_t lineStart = keyFile.find('\n') + 1;
  const std::string line = keyFile.substr(lineStart, keyFile.find('\n', lineStart) - lineStart);
  std::vector<unsigned char> key(line.size());
  std::size_t length = 0;
  ASSERT_EQ(sodium_base642bin(key.data(), key.size(), line.data(), line.size(), nullptr, &length,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // 158 bytes in all; an unreadable key file decodes to 0 bytes and stops here.
  ASSERT_EQ(length, 2u + 2 + 2 + 32 + 16 + 8 + 64 + 32);
  ASSERT_EQ(key[2], 0);
  ASSERT_EQ(key[3], 0);
  // The id follows 2 + 2 + 2 + 32 + 16 = 54 bytes, the key 8 later.
  const unsigned char* id = key.data() + 54;
  const unsigned char* secret = key.data() + 62;

  const std::string image = ReadFile(folder + file);
  unsigned char hash[64];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(image.data()),
                     image.size(), nullptr, 0);
  std::vector<unsigned char> signature(64);
  crypto_sign_detached(signature.data(), nullptr, hash, sizeof hash, secret);
  const std::string comment = "version=" + version + " file=" + file;
  // Covers the 64 raw signature bytes and then the comment, so neither can be swapped alone.
  std::vector<unsigned char> signedComment = signature;
  signedComment.insert(signedComment.end(), comment.begin(), comment.end());
  std::vector<unsigned char> global(64);
  crypto_sign_detached(global.data(), nullptr, signedComment.data(), signedComment.size(), secret);
  // "ED" marks a signature over the hash, unlike the key file's "Ed".
  std::vector<unsigned char> line2{'E', 'D'};
  line2.insert(line2.end(), id, id + 8);
  line2.insert(line2.end(), signature.begin(), signature.end());
  std::ofstream out(folder + file + ".minisig", std::ios::binary | std::ios::trunc);
  out << "untrusted comment: signature from the demo key\n"
      << Base64(line2) << "\ntrusted comment: " << comment << "\n"
      << Base64(global) << "\n";
  ASSERT_TRUE(out.good());
}
