// The administrator's firmware keys on Linux: /etc/brisk-update/keys, trusted only when it and
// each key file belong to root and nobody else may write them.
#pragma once

#include "platform/firmware_key_folder.h"

class PosixFirmwareKeys : public FirmwareKeySource {
 public:
  std::string Folder() override;
  KeyFolderContents Read(const std::string& folder) override;
};
