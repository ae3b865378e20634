/*
 * Turns the text of key and signature files into fixed-size structs and checks a signature against
 * the trusted keys and an expected comment. Both parsers take the same path: size and NUL checks,
 * SplitLines, the comment prefix, DecodeLine, the algorithm bytes, then copies from fixed offsets;
 * the first failure fills `error` and leaves `value` empty. Verify then goes through key lookup,
 * file signature, global signature and comment, and sets `ok` only after the last. The remaining
 * functions convert ids, keys and digests to and from text.
 */
#include "signature/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Algorithm, key id and key: 42 bytes, which is 56 base64 characters without padding. A signature
// line holds 74 bytes, so 100 characters with one "=".
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

void EnsureSodium() {
  // sodium_init is safe to call more than once, from any thread; it fails only when the
  // system has no source of randomness, which checking a signature does not need.
  static const int once = sodium_init();
  (void)once;
}

// Splits text into lines ending in "\n" or "\r\n"; a last line without line end counts.
// Nothing but empty lines may follow `wanted` lines.
bool SplitLines(std::string_view text, std::size_t wanted, std::vector<std::string_view>& lines,
                std::string& error) {
  // The lines are views into `text`, so they live only as long as the caller's buffer. "a\r\nb\n"
  // gives "a" and "b": after the last line end nothing is left, so no empty third line is added.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (lines.size() > wanted && lines.back().empty()) lines.pop_back();
  // Empty lines at the end are gone by now, so a surplus means there is text after the wanted
  // lines. An empty line within the wanted count stays and is left to the caller's own checks.
  if (lines.size() > wanted) {
    error = "has more than " + std::to_string(wanted) + " lines";
    return false;
  }
  if (lines.size() < wanted) {
    error = "is cut short: it ends after line " + std::to_string(lines.size()) + " of " +
            std::to_string(wanted);
    return false;
  }
  return true;
}

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Decodes one line of base64 of exactly `size` bytes.
bool DecodeLine(std::string_view line, std::size_t size, std::vector<std::uint8_t>& out,
                std::string& error, int lineNumber, const char* what) {
  // Base64 text is longer than what it encodes, so the line's own length is always room enough;
  // the surplus is cut off after decoding.
  out.assign(line.size(), 0);
  std::size_t length = 0;
  const char* end = nullptr;
  // Because `end` is passed, libsodium may report success after stopping at a character it does
  // not know. Only comparing `end` with the line's end catches trailing junk. No ignore set is
  // given, so blanks are refused too.
  if (line.empty() || sodium_base642bin(out.data(), out.size(), line.data(), line.size(), nullptr,
                                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != line.data() + line.size()) {
    error = "line " + std::to_string(lineNumber) + " is not valid base64";
    return false;
  }
  // The callers index and copy at fixed offsets without further checks, so the exact length must
  // be settled here.
  if (length != size) {
    error = "line " + std::to_string(lineNumber) + " holds " + std::to_string(length) +
            " bytes, " + what + " has " + std::to_string(size);
    return false;
  }
  out.resize(length);
  return true;
}

// Makes the two algorithm bytes printable for an error message: 'E' followed by 0x07 becomes
// "E\x07". `p` must point to at least two bytes.
std::string AlgorithmText(const std::uint8_t* p) {
  std::string text;
  for (int i = 0; i < 2; ++i) {
    const unsigned char c = p[i];
    if (c >= 0x21 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

}  // namespace

Parsed<PublicKey> ParsePublicKey(std::string_view text) {
  Parsed<PublicKey> result;
  if (text.empty()) {
    result.error = "is empty";
    return result;
  }
  if (text.size() > kMaxFileBytes) {
    result.error = "is too large for a public key file (more than " +
                   std::to_string(kMaxFileBytes) + " bytes)";
    return result;
  }
  std::vector<std::string_view> lines;
  std::string why;
  if (HasNul(text)) {
    result.error = "is not a minisign public key file: it holds a NUL byte";
    return result;
  }
  if (!SplitLines(text, 2, lines, why)) {
    result.error = "is not a minisign public key file: it " + why;
    return result;
  }
  // SplitLines has guaranteed exactly two lines. substr stops at the line's end, so a line shorter
  // than the prefix simply compares unequal.
  if (lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
    result.error = "is not a minisign public key file: line 1 does not start with \"untrusted "
                   "comment: \"";
    return result;
  }
  std::vector<std::uint8_t> bytes;
  if (!DecodeLine(lines[1], kKeyBytes, bytes, why, 2, "an Ed25519 public key")) {
    result.error = "is not a minisign public key file: " + why;
    return result;
  }
  if (bytes[0] != 'E' || bytes[1] != 'd') {
    result.error = "is a public key of an unknown algorithm \"" + AlgorithmText(bytes.data()) +
                   "\" (only Ed25519, \"Ed\", is known)";
    return result;
  }
  PublicKey key;
  // Bytes 2 to 9 are the id and 10 to 41 the key, the same layout PublicKeyText writes.
  std::copy_n(bytes.begin() + 2, 8, key.id.begin());
  std::copy_n(bytes.begin() + 10, 32, key.key.begin());
  key.comment = std::string(lines[0].substr(kUntrusted.size()));
  result.value = std::move(key);
  return result;
}

Parsed<Signature> ParseSignature(std::string_view text) {
  Parsed<Signature> result;
  if (text.empty()) {
    result.error = "is empty";
    return result;
  }
  if (text.size() > kMaxFileBytes) {
    result.error = "is too large for a signature file (more than " +
                   std::to_string(kMaxFileBytes) + " bytes)";
    return result;
  }
  if (HasNul(text)) {
    result.error = "is not a minisign signature file: it holds a NUL byte";
    return result;
  }
  std::vector<std::string_view> lines;
  std::string why;
  if (!SplitLines(text, 4, lines, why)) {
    result.error = "is not a minisign signature file: it " + why;
    return result;
  }
  if (lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
    result.error = "is not a minisign signature file: line 1 does not start with \"untrusted "
                   "comment: \"";
    return result;
  }
  std::vector<std::uint8_t> bytes;
  if (!DecodeLine(lines[1], kSignatureBytes, bytes, why, 2, "an Ed25519 signature")) {
    result.error = "is not a minisign signature file: " + why;
    return result;
  }
  Signature sig;
  // Only the case of the second letter differs; Verify uses the flag to choose which message the
  // signature covers.
  if (bytes[0] == 'E' && bytes[1] == 'd') {
    sig.prehashed = false;
  } else if (bytes[0] == 'E' && bytes[1] == 'D') {
    sig.prehashed = true;
  } else {
    result.error = "is a signature of an unknown algorithm \"" + AlgorithmText(bytes.data()) +
                   "\" (only Ed25519, \"Ed\" and \"ED\", is known)";
    return result;
  }
  std::copy_n(bytes.begin() + 2, 8, sig.id.begin());
  std::copy_n(bytes.begin() + 10, 64, sig.signature.begin());
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) {
    result.error =
        "is not a minisign signature file: line 3 does not start with \"trusted comment: \"";
    return result;
  }
  // SplitLines has already removed a carriage return, so CRLF line ends do not alter the bytes
  // that the global signature is checked over.
  sig.trustedComment = std::string(lines[2].substr(kTrusted.size()));
  std::vector<std::uint8_t> global;
  if (!DecodeLine(lines[3], 64, global, why, 4, "a global signature")) {
    result.error = "is not a minisign signature file: " + why;
    return result;
  }
  std::copy(global.begin(), global.end(), sig.globalSignature.begin());
  result.value = std::move(sig);
  return result;
}

Verdict Verify(const Signature& sig, std::span<const std::uint8_t> file,
               const std::vector<TrustedKey>& trusted, std::string_view expectedComment) {
  EnsureSodium();
  Verdict verdict;
  // The id only selects which key to try, and the first match wins; the proof is the signature
  // check below.
  const auto found = std::find_if(trusted.begin(), trusted.end(),
                                  [&](const TrustedKey& k) { return k.key.id == sig.id; });
  if (found == trusted.end()) {
    verdict.unknownKey = true;
    verdict.error = "is signed by key " + KeyIdText(sig.id) + ", which this computer does not "
                    "trust";
    return verdict;
  }
  const std::uint8_t* message = file.data();
  std::size_t messageLength = file.size();
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> prehash{};
  if (sig.prehashed) {
    // The full 64 bytes must be asked for: BLAKE2b mixes the output length into the hash, so a
    // shorter one would not be a prefix of it.
    crypto_generichash(prehash.data(), prehash.size(), file.data(), file.size(), nullptr, 0);
    message = prehash.data();
    messageLength = prehash.size();
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message, messageLength,
                                  found->key.key.data()) != 0) {
    verdict.error = "does not match the image: the image was changed after it was signed, or "
                    "the signature is of another file";
    return verdict;
  }
  // Rebuilds the globally signed message: the 64 signature bytes, then the comment. This binds the
  // comment to this one signature, so a comment taken from another signature file fails.
  std::vector<std::uint8_t> signedComment(sig.signature.begin(), sig.signature.end());
  signedComment.insert(signedComment.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (crypto_sign_verify_detached(sig.globalSignature.data(), signedComment.data(),
                                  signedComment.size(), found->key.key.data()) != 0) {
    verdict.error = "has a trusted comment that was changed after it was signed";
    return verdict;
  }
  // Compared only after the global signature holds, so the message quotes a comment the key's
  // holder signed. A genuine image of another version is refused here.
  if (sig.trustedComment != expectedComment) {
    verdict.error = "was made for \"" + sig.trustedComment +
                    "\", but the firmware description names \"" + std::string(expectedComment) +
                    "\"";
    return verdict;
  }
  verdict.ok = true;
  // Points into `trusted`, so that vector must outlive the verdict and stay unmodified.
  verdict.signer = &*found;
  return verdict;
}

std::string KeyIdText(const KeyId& id) {
  // minisign reads the id as a little-endian number and prints it in hex.
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Runs from the last byte to the first: id bytes 01 02 ... 08 give "0807060504030201". Testing
  // before decrementing keeps the unsigned index from wrapping.
  for (std::size_t i = id.size(); i-- > 0;) {
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 15];
  }
  return text;
}

std::string PublicKeyText(const PublicKey& key) {
  std::array<std::uint8_t, kKeyBytes> bytes{};
  bytes[0] = 'E';
  bytes[1] = 'd';
  std::copy(key.id.begin(), key.id.end(), bytes.begin() + 2);
  std::copy(key.key.begin(), key.key.end(), bytes.begin() + 10);
  // The encoded length counts the terminating NUL that libsodium writes, 57 for 42 bytes; the
  // resize below drops it.
  std::string text(sodium_base64_ENCODED_LEN(kKeyBytes, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string KeyName(const PublicKey& key, const std::string& fallback) {
  const std::string& c = key.comment;
  // rfind from position 0 tests for a prefix only, so a default comment matches whatever follows
  // it.
  if (c.empty() || c.rfind("minisign public key", 0) == 0) return fallback;
  return c;
}

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
  EnsureSodium();
  Sha256Digest digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return digest;
}

std::string HexText(std::span<const std::uint8_t> bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// Blanks are dropped before counting, so grouped digits are accepted; any other character, a line
// end included, gives nullopt.
std::optional<Sha256Digest> ParseSha256Text(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
    digits += c;
  }
  if (digits.size() != 64) return std::nullopt;
  Sha256Digest digest{};
  auto value = [](char c) {
    // Digits sort below letters in ASCII, and setting bit 0x20 folds upper case to lower: 'F'
    // becomes 'f', which gives 15. "3F" thus becomes 3 << 4 | 15, or 63.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  };
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<std::uint8_t>(value(digits[2 * i]) << 4 | value(digits[2 * i + 1]));
  }
  return digest;
}

// Verify compares the whole text, so order, spacing and case all count: "version=2.00 file=a.bin".
std::string FirmwareComment(std::string_view version, std::string_view file) {
  return "version=" + std::string(version) + " file=" + std::string(file);
}

}  // namespace minisign
