// The administrator's firmware keys on Windows: %ProgramData%\<maker>\keys.
#pragma once

#include "platform/firmware_key_folder.h"

class Win32FirmwareKeys : public FirmwareKeySource {
 public:
  std::string Folder() override;
  KeyFolderContents Read(const std::string& folder) override;
};
