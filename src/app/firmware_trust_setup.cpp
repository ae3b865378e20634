#include "app/firmware_trust_setup.h"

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
    trust.requireReason = "the administrator requires signed firmware (" + keyFolder +
                          "/require-signature)";
  }
  return trust;
}
