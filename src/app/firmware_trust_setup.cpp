#include "app/firmware_trust_setup.h"

#include <memory>

#include "firmware/firmware_limits.h"
#include "firmware_keys.h"

std::vector<minisign::TrustedKey> BuiltInFirmwareKeys(std::vector<std::string>& notes) {
  std::vector<minisign::TrustedKey> keys;
  for (const firmware_keys::BuiltInKey& builtIn : firmware_keys::kBuiltIn) {
    if (builtIn.text.empty()) continue;
    const minisign::Parsed<minisign::PublicKey> key = minisign::ParsePublicKey(builtIn.text);
    if (!key.value) {
      notes.push_back("The built-in firmware key " + std::string(builtIn.name) +
                      " is ignored: it " + key.error + ".");
      continue;
    }
    std::string fallback(builtIn.name);
    if (fallback.size() > 4 && fallback.ends_with(".pub")) fallback.resize(fallback.size() - 4);
    minisign::TrustedKey trusted;
    trusted.name = minisign::KeyName(*key.value, fallback);
    trusted.key = *key.value;
    trusted.source = "built in";
    keys.push_back(std::move(trusted));
  }
  return keys;
}

FirmwareTrust MakeFirmwareTrust(bool fromFirmwareFolder, const std::string& keyFolder,
                                KeyFolderContents administrator,
                                std::vector<std::string>& notes) {
  FirmwareTrust trust;
  trust.keys = BuiltInFirmwareKeys(notes);
  for (minisign::TrustedKey& key : administrator.keys) trust.keys.push_back(std::move(key));
  notes.insert(notes.end(), administrator.notes.begin(), administrator.notes.end());
  trust.keysFolder = keyFolder.empty() ? std::string("the firmware key folder") : keyFolder;
  if (fromFirmwareFolder) {
    trust.requireSignature = true;
    trust.requireReason = "firmware from --firmware-folder must be signed";
  } else if (administrator.requireSignature) {
    trust.requireSignature = true;
    const char separator = keyFolder.find('\\') != std::string::npos ? '\\' : '/';
    trust.requireReason = "the administrator requires signed firmware (" + keyFolder +
                          separator + "require-signature)";
  }
  return trust;
}

std::string CheckFolderFirmware(FileSystem& files, FirmwareKeySource* keys,
                                bool fromFirmwareFolder,
                                const std::optional<minisign::Sha256Digest>& expectedSha256,
                                const std::string& folder, const std::string& version,
                                const std::string& file, std::optional<VerifiedFirmware>& accepted,
                                std::vector<std::string>& notes) {
  if (file.empty() || version.empty() || file.find_first_of("/\\") != std::string::npos) {
    return "";
  }
  const std::string path = folder + file;
  std::unique_ptr<File> image = files.Open(path, FileMode::kReadExclusive);
  if (!image) return "";
  const std::optional<std::uint64_t> length = image->GetLength();
  if (!length || *length == 0 || *length > firmware_limits::kMaxImageBytes) {
    image->Close();
    return "";
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*length));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::int64_t n = image->Read(bytes.data() + got,
                                       static_cast<std::uint32_t>(bytes.size() - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  image->Close();
  if (got != bytes.size()) return "";
  const std::string keyFolder = keys ? keys->Folder() : std::string();
  FirmwareTrust trust = MakeFirmwareTrust(
      fromFirmwareFolder, keyFolder, keys ? keys->Read(keyFolder) : KeyFolderContents{}, notes);
  trust.expectedSha256 = expectedSha256;
  return CheckFirmwareImage(files, folder, path, version, file, std::move(bytes), trust, accepted);
}
