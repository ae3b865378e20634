// The firmware image's signature and checksum, checked on the bytes that will be sent: the
// image is read once, here, and the page image is made from these bytes (page_image.cpp), so a
// file replaced after the check is never what goes to the device.
#include <memory>
#include <string>
#include <vector>

#include "build_texts.h"
#include "firmware/firmware_trust.h"
#include "platform/file_system.h"
#include "ui/brisk_update_dlg.h"
#include "ui/dialog_ids.h"

namespace {

constexpr char kSignatureSuffix[] = ".minisig";

// Reads a whole small file: at most `limit` + 1 bytes, so that a longer one is seen as such.
// nullopt when it cannot be read.
std::optional<std::string> ReadSmallFile(File& file, std::size_t limit) {
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const std::int64_t n =
        file.Read(text.data() + got, static_cast<std::uint32_t>(text.size() - got));
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace

std::string FirmwareIdentityText(const VerifiedFirmware& firmware) {
  std::string text = "SHA-256 " + firmware.sha256 + ", ";
  if (firmware.signer.empty()) return text + "not signed";
  return text + "signed by " + firmware.signer + " " + firmware.publicKey;
}

std::vector<std::string> FirmwareIdentityLines(const VerifiedFirmware& firmware) {
  std::vector<std::string> lines{"Firmware image: " + firmware.file,
                                 "  SHA-256    " + firmware.sha256};
  if (firmware.signer.empty()) {
    lines.push_back("  not signed");
  } else {
    lines.push_back("  signed by  " + firmware.signer);
    lines.push_back("  public key " + firmware.publicKey);
  }
  return lines;
}

std::string CBrisk_UpdateDlg::CheckFirmwareSignature(const std::string& path,
                                                     std::vector<std::uint8_t> bytes) {
  return CheckFirmwareImage(m_files, m_strProgramFolder, path, m_strFirmwareVersion,
                            m_strFirmwareFile, std::move(bytes), *m_firmwareTrust,
                            m_verifiedFirmware);
}

void CBrisk_UpdateDlg::DescribeCheckedFirmware() {
  // The firmware lines keep their texts as they are; what was checked is told beside them.
  const std::string identity =
      m_verifiedFirmware ? FirmwareIdentityText(*m_verifiedFirmware) : std::string();
  m_wnd.SetDlgItemDescription(ctl::kFirmwareFileLine, identity);
  m_wnd.SetDlgItemDescription(ctl::kFirmwareVersionLine, identity);
}

std::string CBrisk_UpdateDlg::CheckedFirmwareText() const {
  if (!m_verifiedFirmware) return "";
  return "Firmware " + m_verifiedFirmware->file + ": " + FirmwareIdentityText(*m_verifiedFirmware);
}

std::string CheckFirmwareImage(FileSystem& files, const std::string& programFolder,
                               const std::string& path, const std::string& firmwareVersion,
                               const std::string& firmwareFile, std::vector<std::uint8_t> bytes,
                               const FirmwareTrust& trust,
                               std::optional<VerifiedFirmware>& accepted) {
  const std::string folder =
      programFolder.empty() ? std::string("the current folder") : programFolder;
  const std::string image = "The firmware file " + firmwareFile + " in " + folder;
  const std::string signatureName = firmwareFile + kSignatureSuffix;
  const std::string vendor = build_texts::kVendorText;
  auto untrusted = [&](const std::string& detail) {
    return image + " is not signed by a key this computer trusts: " + detail + ". Ask " + vendor +
           " for signed firmware, or have your administrator install its key in " +
           trust.keysFolder + ".";
  };
  const std::string damaged = " The firmware is not used: ask " + vendor +
                              " for a fresh copy of the signed firmware and its signature.";

  VerifiedFirmware verified;
  verified.file = firmwareFile;
  verified.sha256 = minisign::HexText(minisign::Sha256(bytes));

  if (trust.expectedSha256) {
    const std::string expected = minisign::HexText(*trust.expectedSha256);
    if (verified.sha256 != expected) {
      return image + " has SHA-256 " + verified.sha256 + ", not the " + expected +
             " that --expect-sha256 asks for. Use the firmware your supervisor named, or check "
             "the value given.";
    }
  }

  const std::string signaturePath = path + kSignatureSuffix;
  std::unique_ptr<File> file = files.Open(signaturePath, FileMode::kReadExclusive);
  if (!file) {
    if (files.Exists(signaturePath)) {
      return "The signature " + signatureName + " of the firmware file " + firmwareFile +
             " in " + folder + " cannot be read (it is locked, not a plain file, or not "
             "readable)." + damaged;
    }
    if (trust.requireSignature) {
      return untrusted("there is no signature " + signatureName + " beside it, and " +
                       trust.requireReason);
    }
    verified.bytes = std::move(bytes);
    accepted = std::move(verified);
    return "";
  }
  const std::optional<std::string> text = ReadSmallFile(*file, minisign::kMaxFileBytes);
  file->Close();
  if (!text) {
    return "The signature " + signatureName + " of the firmware file " + firmwareFile +
           " in " + folder + " cannot be read." + damaged;
  }
  const minisign::Parsed<minisign::Signature> parsed = minisign::ParseSignature(*text);
  if (!parsed.value) {
    return "The signature " + signatureName + " of the firmware file " + firmwareFile +
           " in " + folder + " " + parsed.error + "." + damaged;
  }
  const minisign::Verdict verdict =
      minisign::Verify(*parsed.value, bytes, trust.keys,
                       minisign::FirmwareComment(firmwareVersion, firmwareFile));
  if (verdict.unknownKey) {
    return untrusted("its signature " + signatureName + " is by key " +
                     minisign::KeyIdText(parsed.value->id));
  }
  if (!verdict.ok) {
    return "The signature " + signatureName + " of the firmware file " + firmwareFile +
           " in " + folder + " " + verdict.error + "." + damaged;
  }
  verified.signer = verdict.signer->name;
  verified.keyId = minisign::KeyIdText(verdict.signer->key.id);
  verified.publicKey = minisign::PublicKeyText(verdict.signer->key);
  verified.bytes = std::move(bytes);
  accepted = std::move(verified);
  return "";
}
