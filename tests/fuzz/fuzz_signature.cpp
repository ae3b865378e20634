// The minisign parsers of firmware signatures and public keys, and the check of a parsed
// signature, on any bytes. Whatever they hold: a parse either gives a value or a reason, never
// both and never neither; a key that parses prints back as the same second line it was read
// from, less any "=" padding differences; and a check of any parsed signature against the
// parsed key ends in a verdict with a reason or an accepted signer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "signature/minisign.h"

namespace {

void Require(bool holds, const char* what) {
  if (!holds) FuzzFailure(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte splits the input into a key file and a signature file; the rest of the
  // signature part stands for the image too.
  if (size == 0) return 0;
  const std::size_t split = size > 1 ? data[0] % size : 0;
  const std::string_view keyText(reinterpret_cast<const char*>(data) + 1, split > 0 ? split - 1 : 0);
  const std::string_view sigText(reinterpret_cast<const char*>(data) + (split > 0 ? split : 1),
                                 size - (split > 0 ? split : 1));

  const minisign::Parsed<minisign::PublicKey> key = minisign::ParsePublicKey(keyText);
  Require(key.value.has_value() != !key.error.empty(), "a key parse gave a value and a reason");
  const minisign::Parsed<minisign::Signature> sig = minisign::ParseSignature(sigText);
  Require(sig.value.has_value() != !sig.error.empty(),
          "a signature parse gave a value and a reason");

  if (key.value) {
    const std::string line = minisign::PublicKeyText(*key.value);
    const minisign::Parsed<minisign::PublicKey> again =
        minisign::ParsePublicKey("untrusted comment: x\n" + line + "\n");
    Require(again.value && again.value->id == key.value->id && again.value->key == key.value->key,
            "a parsed key did not read back the same");
  }
  if (sig.value) {
    std::vector<minisign::TrustedKey> trusted;
    if (key.value) trusted.push_back({*key.value, "fuzz", ""});
    const std::vector<std::uint8_t> image(sigText.begin(), sigText.end());
    const minisign::Verdict verdict =
        minisign::Verify(*sig.value, image, trusted, sig.value->trustedComment);
    Require(verdict.ok ? verdict.signer != nullptr : !verdict.error.empty(),
            "a verdict had neither a signer nor a reason");
  }
  return 0;
}
