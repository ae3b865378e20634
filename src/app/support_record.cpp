/*
 * Builds the text lines that describe a setup at the top of a wire trace: the port's facts, then
 * the firmware's version, image name, size and SHA-256. RecordSupportFactsAtOpen only installs a
 * callback; the lines are put together when the trace calls it with a device name. The callback
 * takes the digest from the dialog's checked firmware when that still belongs to the chosen file,
 * and otherwise has FirmwareRecord read the image through DigestFile.
 */
#include "app/support_record.h"

#include <memory>

#include "serial/wire_trace.h"
#include "ui/brisk_update_dlg.h"

std::string HexDigest(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    // High half first, so 0x3A becomes "3a" and a digest is 64 characters.
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

std::optional<FileDigest> DigestFile(const std::string& path, FileSystem& files,
                                     SupportFacts& facts) {
  std::unique_ptr<Sha256> hash = facts.NewSha256();
  if (!hash) return std::nullopt;
  std::unique_ptr<File> file = files.Open(path, FileMode::kReadExclusive);
  if (!file) return std::nullopt;
  FileDigest digest;
  std::uint8_t buffer[16384];
  for (;;) {
    const std::int64_t n = file->Read(buffer, sizeof buffer);
    // A read error gives up the whole digest: a hash over part of the file would look like a valid
    // one. Zero bytes mean the end, so an empty file still gets a digest, with size 0.
    if (n < 0) {
      file->Close();
      return std::nullopt;
    }
    if (n == 0) break;
    hash->Update(buffer, static_cast<std::size_t>(n));
    digest.size += static_cast<std::uint64_t>(n);
  }
  file->Close();
  digest.sha256 = HexDigest(hash->Finish());
  return digest;
}

std::vector<std::string> FirmwareRecord(const std::string& version, const std::string& imageName,
                                        const std::string& imagePath, FileSystem& files,
                                        SupportFacts& facts) {
  std::vector<std::string> lines;
  if (imageName.empty()) {
    lines.push_back("firmware: no usable firmware description");
    return lines;
  }
  lines.push_back("firmware: version " + version);
  // An empty path is not opened and ends in the same "cannot be read" line as a failed open, read
  // or hash.
  const std::optional<FileDigest> digest =
      imagePath.empty() ? std::nullopt : DigestFile(imagePath, files, facts);
  if (!digest) {
    lines.push_back("firmware image: " + imageName + " (cannot be read)");
    return lines;
  }
  lines.push_back("firmware image: " + imageName + ", " + std::to_string(digest->size) +
                  " bytes, SHA-256 " + digest->sha256);
  return lines;
}

void RecordSupportFactsAtOpen(WireTrace& trace, const CBrisk_UpdateDlg& dlg, FileSystem& files,
                              SupportFacts& facts) {
  // The callback keeps references, so the dialog, the files and the facts must outlive its last
  // call.
  trace.SetOpenRecord([&dlg, &files, &facts](const std::string& deviceName) {
    std::vector<std::string> lines = facts.Port(deviceName);
    const std::optional<VerifiedFirmware>& checked = dlg.CheckedFirmware();
    // The names are compared so that a check made for one file is not reported for another chosen
    // since.
    if (checked && checked->file == dlg.FirmwareFile() && !dlg.FirmwareFile().empty()) {
      // The bytes the check accepted are the ones sent: named as they were checked.
      lines.push_back("firmware: version " + dlg.FirmwareVersion());
      lines.push_back("firmware image: " + checked->file + ", " +
                      std::to_string(checked->bytes.size()) + " bytes, SHA-256 " +
                      checked->sha256);
      lines.push_back(checked->signer.empty()
                          ? std::string("firmware signature: none")
                          : "firmware signature: signed by " + checked->signer + ", key id " +
                                checked->keyId + " (" + checked->publicKey + ")");
      return lines;
    }
    const std::string imagePath = dlg.FirmwareImagePath(dlg.FirmwareFile()).value_or("");
    for (std::string& line :
         FirmwareRecord(dlg.FirmwareVersion(), dlg.FirmwareFile(), imagePath, files, facts))
      lines.push_back(std::move(line));
    return lines;
  });
}
