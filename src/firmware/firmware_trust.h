// Which firmware the dialog may send: the keys this computer trusts for firmware signatures,
// whether an image must be signed, and a supervisor's pinned SHA-256. Made by the program's
// composition root (app/firmware_trust_setup.h) and handed to the dialog before it opens; a
// dialog without one checks no signatures (the tests of the plain file check).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signature/minisign.h"

struct FirmwareTrust {
  std::vector<minisign::TrustedKey> keys;
  // True for firmware from --firmware-folder, or where the administrator requires signatures.
  bool requireSignature = false;
  // Why requireSignature is set, for the refusal ("it comes from --firmware-folder").
  std::string requireReason;
  // Where an administrator installs keys, named in the refusals.
  std::string keysFolder;
  // --expect-sha256: the image must have exactly this SHA-256.
  std::optional<minisign::Sha256Digest> expectedSha256;
};

// The image as the last check read and accepted it: what the page image is made from.
struct VerifiedFirmware {
  std::string file;  // m_strFirmwareFile when it was read
  std::vector<std::uint8_t> bytes;
  std::string sha256;     // lower-case hex
  std::string signer;     // the trusted key's name; "" when the image is not signed
  std::string keyId;      // 16 hex digits; "" when not signed
  std::string publicKey;  // "RWQ..."; "" when not signed
};

class FileSystem;

// Checks the image `file` at `path` in `folder` (read into `bytes`) against `trust`: the pinned
// SHA-256, then the signature "<path>.minisig", whose trusted comment must name `version` and
// `file`. "" when the image may be used (`accepted` then holds it), otherwise the refusal: which
// file, what is wrong, what to do.
std::string CheckFirmwareImage(FileSystem& files, const std::string& folder,
                               const std::string& path, const std::string& version,
                               const std::string& file, std::vector<std::uint8_t> bytes,
                               const FirmwareTrust& trust,
                               std::optional<VerifiedFirmware>& accepted);

// The firmware line a tool tip or a screen reader gives: "SHA-256 <hex>, signed by <name> <key>"
// or "..., not signed".
std::string FirmwareIdentityText(const VerifiedFirmware& firmware);

// The same as the console prints it, in lines that fit 80 columns (a signer's name aside):
// "Firmware image: <file>", "  SHA-256    <hex>", then "  signed by  <name>" and
// "  public key <key>", or "  not signed".
std::vector<std::string> FirmwareIdentityLines(const VerifiedFirmware& firmware);
