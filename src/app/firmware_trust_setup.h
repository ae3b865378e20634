// The firmware trust of one run: the keys built in (VT_FIRMWARE_KEYS), the keys and the
// setting in the administrator's key folder, and whether this run's firmware must be signed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware_trust.h"
#include "platform/file_system.h"
#include "platform/firmware_key_folder.h"

// The built-in keys; a built-in key that does not parse adds a note (a build that is broken).
std::vector<minisign::TrustedKey> BuiltInFirmwareKeys(std::vector<std::string>& notes);

// `fromFirmwareFolder`: the firmware comes from --firmware-folder (it must then be signed).
// `notes` gets every line the user should see about keys that were ignored.
FirmwareTrust MakeFirmwareTrust(bool fromFirmwareFolder, const std::string& keyFolder,
                                KeyFolderContents administrator,
                                std::vector<std::string>& notes);

// A station's check of the firmware in `folder` (version and file from its description) before
// any port is touched, as each session will check it: "" when it may be used or cannot be read
// (the sessions then say why), otherwise the refusal. `accepted` gets the checked image.
std::string CheckFolderFirmware(FileSystem& files, FirmwareKeySource* keys,
                                bool fromFirmwareFolder,
                                const std::optional<minisign::Sha256Digest>& expectedSha256,
                                const std::string& folder, const std::string& version,
                                const std::string& file, std::optional<VerifiedFirmware>& accepted,
                                std::vector<std::string>& notes);
