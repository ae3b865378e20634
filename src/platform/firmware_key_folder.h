// The firmware signing keys an administrator installs on this computer: every "*.pub" in the
// system's key folder, and the "require-signature" setting there. Realised per system
// (platform/posix, platform/win32): a key file or folder that users other than its owner (root
// or the administrators) may write is ignored, with a note saying so.
#pragma once

#include <string>
#include <vector>

#include "signature/minisign.h"

struct KeyFolderContents {
  std::vector<minisign::TrustedKey> keys;
  // The folder holds "require-signature": firmware in the program's own folder must be signed
  // too.
  bool requireSignature = false;
  // One line for every key file or folder that was ignored, and why.
  std::vector<std::string> notes;
};

class FirmwareKeySource {
 public:
  virtual ~FirmwareKeySource() = default;
  // The system's key folder: /etc/brisk-update/keys on Linux, %ProgramData%\<maker>\keys on
  // Windows.
  virtual std::string Folder() = 0;
  // Reads `folder`; a folder that does not exist holds nothing.
  virtual KeyFolderContents Read(const std::string& folder) = 0;
};
