/*
 * Checks how signature and public key files are parsed and verified, with libsodium making the
 * test data. Key pairs come from fixed seeds, and a helper lays out their text files, so a test
 * can spoil one piece and leave the rest valid. Parsing comes first and gives either a value or an
 * error text; a parsed signature is then verified against an image, a list of trusted keys and the
 * comment expected for that image. Where the reason for a refusal matters, part of its message is
 * matched, so rewording an error can fail a test here.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "signature/minisign.h"

namespace {

// No characters to ignore are passed to sodium_hex2bin, so a blank or stray character fails the
// check instead of being skipped. An empty string gives an empty vector, which the first RFC
// vector needs for its message.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  size_t length = 0;
  EXPECT_EQ(sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length,
                           nullptr),
            0);
  bytes.resize(length);
  return bytes;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  // The macro's length includes the closing NUL that sodium_bin2base64 writes: 42 bytes encode to
  // 56 characters, so 57 are reserved.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Drops that NUL, which would otherwise land in the file text just before the newline.
  text.resize(text.size() - 1);
  return text;
}

// A key pair from a 32-byte seed, as RFC 8032 gives its test keys, in minisign's files.
struct TestKey {
  // The id counts up from idByte (0x11, 0x12 and so on) and does not depend on the seed. Two keys
  // in one test therefore need different idByte values to have different ids.
  explicit TestKey(const std::string& seedHex, std::uint8_t idByte = 0x11) {
    const std::vector<std::uint8_t> seed = FromHex(seedHex);
    // Reads 32 bytes whatever the vector's size, so seedHex must hold 64 digits.
    crypto_sign_seed_keypair(pk, sk, seed.data());
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(idByte + i);
  }
  std::string PublicKeyFile(const std::string& comment = "Test vendor key") const {
    // The encoded line is 2 algorithm bytes, the 8-byte id and the 32-byte key, 42 bytes in all.
    std::vector<std::uint8_t> bytes{'E', 'd'};
    bytes.insert(bytes.end(), id.begin(), id.end());
    bytes.insert(bytes.end(), pk, pk + 32);
    return "untrusted comment: " + comment + "\n" + Base64(bytes) + "\n";
  }
  minisign::TrustedKey Trusted() const {
    minisign::TrustedKey key;
    // Takes the key through its text form and the parser, so verification gets it just as it would
    // from a file.
    key.key = *minisign::ParsePublicKey(PublicKeyFile()).value;
    key.name = "Test vendor key";
    return key;
  }
  // A signature file over `signature` (the Ed25519 signature of the file or of its hash).
  std::string SignatureFile(const char algorithm[2], const std::vector<std::uint8_t>& signature,
                            const std::string& comment) const {
    std::vector<std::uint8_t> line{static_cast<std::uint8_t>(algorithm[0]),
                                   static_cast<std::uint8_t>(algorithm[1])};
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), signature.begin(), signature.end());
    std::vector<std::uint8_t> global(64);
    // The second signature covers the 64 signature bytes followed by the comment text, without the
    // "trusted comment: " prefix or the newline. That binds the comment to this one signature:
    // changing either breaks it.
    std::vector<std::uint8_t> signedComment(signature.begin(), signature.end());
    signedComment.insert(signedComment.end(), comment.begin(), comment.end());
    crypto_sign_detached(global.data(), nullptr, signedComment.data(), signedComment.size(), sk);
    return "untrusted comment: signature from a test key\n" + Base64(line) +
           "\ntrusted comment: " + comment + "\n" + Base64(global) + "\n";
  }
  std::string SignPrehashed(const std::vector<std::uint8_t>& file,
                            const std::string& comment) const {
    std::vector<std::uint8_t> hash(64), signature(64);
    // The prehashed form signs the 64-byte unkeyed BLAKE2b hash in place of the file. "ED" marks
    // it, while "Ed" marks a signature over the file's own bytes.
    crypto_generichash(hash.data(), hash.size(), file.data(), file.size(), nullptr, 0);
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), sk);
    return SignatureFile("ED", signature, comment);
  }
  unsigned char pk[32];
  unsigned char sk[64];
  minisign::KeyId id{};
};

// RFC 8032, section 7.1, tests 1 and 2.
struct Rfc8032Vector {
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
};
const Rfc8032Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
     "b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
     "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

// The legacy form signs the message bytes directly, so the RFC's published signatures can go into
// a file unchanged. Only the signature over the trusted comment is made here, with the key from
// the same seed.
TEST(Minisign, TheLegacyFormVerifiesTheRfc8032VectorsAndRefusesThemChanged) {
  for (const Rfc8032Vector& v : kVectors) {
    SCOPED_TRACE(v.publicKey);
    const TestKey key(v.seed);
    // Shows that the seed gave the published public key before anything is built on it.
    ASSERT_EQ(minisign::HexText(key.pk), v.publicKey);
    const std::vector<std::uint8_t> message = FromHex(v.message);
    const std::string comment = minisign::FirmwareComment("1.0", "fw.bin");
    const auto sig = minisign::ParseSignature(key.SignatureFile("Ed", FromHex(v.signature), comment));
    ASSERT_TRUE(sig.value) << sig.error;
    EXPECT_FALSE(sig.value->prehashed);
    const std::vector<minisign::TrustedKey> trusted{key.Trusted()};
    const minisign::Verdict good = minisign::Verify(*sig.value, message, trusted, comment);
    EXPECT_TRUE(good.ok) << good.error;
    ASSERT_NE(good.signer, nullptr);
    EXPECT_EQ(good.signer->name, "Test vendor key");

    std::vector<std::uint8_t> changed = message;
    // One zero byte more makes another message, also for the first vector, whose message is empty.
    changed.push_back(0x00);
    EXPECT_FALSE(minisign::Verify(*sig.value, changed, trusted, comment).ok);
    minisign::Signature flipped = *sig.value;
    // One flipped bit spoils the signature over the message and also the one over the trusted
    // comment, which covers these bytes.
    flipped.signature[5] ^= 0x01;
    EXPECT_FALSE(minisign::Verify(flipped, message, trusted, comment).ok);
  }
}

TEST(Minisign, KeyIdsAndPublicKeysShowAsMinisignShowsThem) {
  // The demo key of res/demo, as minisign -G printed it.
  const auto key = minisign::ParsePublicKey(
      "untrusted comment: minisign public key AB5E1FC91DDA90FF\n"
      "RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs\n");
  ASSERT_TRUE(key.value) << key.error;
  EXPECT_EQ(minisign::KeyIdText(key.value->id), "AB5E1FC91DDA90FF");
  EXPECT_EQ(minisign::PublicKeyText(*key.value),
            "RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs");
  // This file's comment is only minisign's standard text with the key id, so the fallback passed
  // as second argument becomes the name.
  EXPECT_EQ(minisign::KeyName(*key.value, "quorvane-demo"), "quorvane-demo");
  // The same key with a comment of its own, which wins over the fallback "x". The line ends in CR
  // LF, and the CR must not become part of the name; the last line has no newline at all.
  const auto named = minisign::ParsePublicKey(
      "untrusted comment: Quorvane Systems demo key\r\n"
      "RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs");
  ASSERT_TRUE(named.value) << named.error;
  EXPECT_EQ(minisign::KeyName(*named.value, "x"), "Quorvane Systems demo key");
}

TEST(Minisign, EachBadSignatureIsRefusedWithItsOwnReason) {
  const TestKey key(kVectors[0].seed);
  // Has its own seed and its own ids from 0x60 up, so it matches the trusted key in neither.
  const TestKey other(kVectors[1].seed, 0x60);
  const std::vector<std::uint8_t> image{1, 2, 3, 4, 5};
  const std::string comment = minisign::FirmwareComment("2.00 Demo", "fw.bin");
  const std::string good = key.SignPrehashed(image, comment);
  // Cuts out the text between the first two newlines. They stand at 44 and 145, so the length is
  // 145 - 44 - 1 = 100 characters, the base64 of 74 bytes.
  const std::string line2 = good.substr(good.find('\n') + 1, good.find('\n', good.find('\n') + 1) -
                                                                 good.find('\n') - 1);
  // 0x58 is 'X'. Padding to the full 74 bytes gets past the length check, so the algorithm is what
  // is refused.
  std::vector<std::uint8_t> unknown = FromHex("5858") ;
  unknown.resize(74, 0);
  std::string changedComment = good;
  changedComment.replace(changedComment.find("version=2.00"), 12, "version=2.01");

  struct Case {
    const char* what;
    std::string text;
    const char* reason;  // part of the refusal
  };
  const Case parseCases[] = {
      {"empty", "", "is empty"},
      {"huge", std::string(minisign::kMaxFileBytes + 1, 'a'), "too large"},
      {"truncated", good.substr(0, good.find("\ntrusted comment") + 1), "cut short: it ends after line 2"},
      {"garbled base64", "untrusted comment: x\n!!!!\ntrusted comment: c\nAAAA\n", "not valid base64"},
      {"short signature line", "untrusted comment: x\nRWQA\ntrusted comment: c\nAAAA\n",
       "holds 3 bytes, an Ed25519 signature has 74"},
      {"no untrusted comment", "comment: x\n" + line2 + "\ntrusted comment: c\nAAAA\n",
       "line 1 does not start"},
      {"unknown algorithm",
       "untrusted comment: x\n" + Base64(unknown) + "\ntrusted comment: c\nAAAA\n",
       "unknown algorithm \"XX\""},
      {"NUL byte", std::string("untrusted comment: x\0\n", 22) + line2 + "\ntrusted comment: c\nA\n",
       "NUL"},
      {"extra line", good + "more\n", "more than 4 lines"},
  };
  for (const Case& c : parseCases) {
    SCOPED_TRACE(c.what);
    const auto parsed = minisign::ParseSignature(c.text);
    EXPECT_FALSE(parsed.value);
    EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
  }

  const std::vector<minisign::TrustedKey> trusted{key.Trusted()};
  const auto sig = minisign::ParseSignature(good);
  ASSERT_TRUE(sig.value) << sig.error;
  // The untouched file passes, so each refusal below comes from the one thing its case changed.
  EXPECT_TRUE(minisign::Verify(*sig.value, image, trusted, comment).ok);

  std::vector<std::uint8_t> oneByte = image;
  // Turns the third byte from 0x03 into 0x83; the size stays the same.
  oneByte[2] ^= 0x80;
  struct VerifyCase {
    const char* what;
    std::string file;
    std::vector<std::uint8_t> image;
    std::string expected;
    const char* reason;
  };
  // These files all parse and must fail only in verification. For the edited comment, the expected
  // text is edited to match, so the refusal has to come from the signature over the comment. The
  // untrusted key's file is valid in itself; its signer is just not in the list.
  const VerifyCase verifyCases[] = {
      {"image changed by one byte", good, oneByte, comment, "does not match the image"},
      {"description's version changed", good, image,
       minisign::FirmwareComment("2.01", "fw.bin"), "was made for \"version=2.00 Demo file=fw.bin\""},
      {"image renamed", good, image, minisign::FirmwareComment("2.00 Demo", "other.bin"),
       "but the firmware description names"},
      {"trusted comment edited", changedComment, image,
       minisign::FirmwareComment("2.01 Demo", "fw.bin"), "trusted comment that was changed"},
      {"untrusted key", other.SignPrehashed(image, comment), image, comment,
       "which this computer does not trust"},
  };
  for (const VerifyCase& c : verifyCases) {
    SCOPED_TRACE(c.what);
    const auto parsed = minisign::ParseSignature(c.file);
    ASSERT_TRUE(parsed.value) << parsed.error;
    const minisign::Verdict verdict = minisign::Verify(*parsed.value, c.image, trusted, c.expected);
    EXPECT_FALSE(verdict.ok);
    EXPECT_NE(verdict.error.find(c.reason), std::string::npos) << verdict.error;
  }
}

TEST(Minisign, BadPublicKeyFilesAreRefused) {
  const TestKey key(kVectors[0].seed);
  const std::string good = key.PublicKeyFile();
  std::vector<std::uint8_t> wrongSize{'E', 'd'};
  // 41 bytes is one short of a key's 42. The other vector below has the right size, so its
  // algorithm is what gets refused.
  wrongSize.resize(41, 7);
  std::vector<std::uint8_t> otherAlgorithm{'R', 'S'};
  otherAlgorithm.resize(42, 7);
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "is empty"},
      {"untrusted comment: k\n" + Base64(wrongSize) + "\n", "holds 41 bytes, an Ed25519 public key has 42"},
      {"untrusted comment: k\n" + Base64(otherAlgorithm) + "\n", "unknown algorithm \"RS\""},
      {good.substr(0, good.find('\n') + 1), "cut short"},
      {"untrusted comment: k\nnot base64 at all\n", "not valid base64"},
      {std::string(5000, 'k'), "too large"},
      {good + "x\n", "more than 2 lines"},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters, to keep the 5000-character case out of the failure message.
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto parsed = minisign::ParsePublicKey(c.text);
    EXPECT_FALSE(parsed.value);
    EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
  }
}

TEST(Minisign, ASha256IsTypedInAnyCaseWithBlanksAndNothingElse) {
  const std::string hex = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const minisign::Sha256Digest empty = minisign::Sha256({});
  EXPECT_EQ(minisign::HexText(empty), hex);
  std::string upperSpaced;
  for (std::size_t i = 0; i < hex.size(); ++i) {
    upperSpaced += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
    // A blank follows every eighth digit, the last one too, so trailing blanks are covered: 64
    // digits and 8 blanks.
    if (i % 8 == 7) upperSpaced += ' ';
  }
  EXPECT_EQ(minisign::ParseSha256Text(upperSpaced), empty);
  // In order: 63 digits, 65 digits, 64 characters ending in a non-digit, nothing, and a "0x"
  // prefix that keeps the length at 64, so counting characters alone would let it through.
  for (const std::string& bad : {hex.substr(1), hex + "0", hex.substr(1) + "g", std::string(""),
                                "0x" + hex.substr(2)}) {
    EXPECT_FALSE(minisign::ParseSha256Text(bad)) << bad;
  }
}

}  // namespace
