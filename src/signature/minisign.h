// Signatures of firmware images in the minisign format (Ed25519), checked with libsodium.
//
// A public key file is two lines: "untrusted comment: ..." and the base64 of "Ed", the 8-byte
// key id and the 32-byte Ed25519 key. A signature file ("<image>.minisig") is four lines: an
// untrusted comment; the base64 of the algorithm ("Ed": the signature is over the file itself,
// "ED": over the BLAKE2b-512 of the file), the key id and the 64-byte signature; "trusted
// comment: ..."; the base64 of the global signature over the signature followed by the trusted
// comment's text. Only standard C++ and libsodium: no system headers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace minisign {

// The most a key or signature file may hold; anything longer is refused unread.
constexpr std::size_t kMaxFileBytes = 4096;

using KeyId = std::array<std::uint8_t, 8>;
using Sha256Digest = std::array<std::uint8_t, 32>;

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};
  std::string comment;  // the untrusted comment's text, after "untrusted comment: "
};

struct Signature {
  bool prehashed = false;  // "ED": BLAKE2b-512 of the file; "Ed": the file itself
  KeyId id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> globalSignature{};
};

// Either the parsed value or the reason it was refused (a sentence fragment that follows the
// file's name: "... is empty", "... is not a minisign signature file: ...").
template <typename T>
struct Parsed {
  std::optional<T> value;
  std::string error;
};

Parsed<PublicKey> ParsePublicKey(std::string_view text);
Parsed<Signature> ParseSignature(std::string_view text);

// A key this computer trusts, with the name the technician is shown.
struct TrustedKey {
  PublicKey key;
  std::string name;    // "Quorvane Systems demo key"
  std::string source;  // where it came from: "built in" or the key file's path
};

// What a signature check found.
struct Verdict {
  bool ok = false;
  std::string error;                  // when !ok: what is wrong, as a sentence fragment
  bool unknownKey = false;            // when !ok: by a key that is not among the trusted
  const TrustedKey* signer = nullptr;  // when ok, and when the key id was known
};

// Checks `sig` over `file` against the trusted keys; the trusted comment must equal
// `expectedComment` exactly.
Verdict Verify(const Signature& sig, std::span<const std::uint8_t> file,
               const std::vector<TrustedKey>& trusted, std::string_view expectedComment);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string KeyIdText(const KeyId& id);
// The public key as the second line of its file has it ("RWQ..."), for `minisign -P`.
std::string PublicKeyText(const PublicKey& key);
// The name shown for a trusted key: its comment, unless that is minisign's default one, then
// `fallback`.
std::string KeyName(const PublicKey& key, const std::string& fallback);

// SHA-256 (libsodium's), and its lower-case hex.
Sha256Digest Sha256(std::span<const std::uint8_t> bytes);
std::string HexText(std::span<const std::uint8_t> bytes);
// A SHA-256 typed by a person: 64 hex digits in any case, blanks anywhere are ignored.
std::optional<Sha256Digest> ParseSha256Text(std::string_view text);

// The trusted comment the signing script writes and the check expects.
std::string FirmwareComment(std::string_view version, std::string_view file);

}  // namespace minisign
