// The administrator's firmware keys on Windows: %ProgramData%\<maker>\keys (the machine's
// ProgramData, as the system knows it, not as the environment says). The folder and each key
// file count only when an administrator owns them and nobody else may change them: the owner
// is Administrators, SYSTEM or TrustedInstaller (or the user running the program, when that
// user is an administrator), and no entry of the access list lets another account write,
// append, delete, or change the list or the owner.
#pragma once

#include <string>

#include "platform/firmware_key_folder.h"
#include "platform/win32/windows_api.h"

class Win32FirmwareKeys : public FirmwareKeySource {
 public:
  std::string Folder() override;
  KeyFolderContents Read(const std::string& folder) override;
};

// Judges the owner and the access list of `sd` (as read with OWNER_SECURITY_INFORMATION and
// DACL_SECURITY_INFORMATION) for a key folder (`folder`) or a key file: "" when only
// administrators may change the object, otherwise why not, as a fragment after "is ignored: "
// ("BUILTIN\Users may write it"). `administrator`: the user running the program when that user
// is an administrator, else nullptr.
std::string KeySecurityProblem(PSECURITY_DESCRIPTOR sd, bool folder, PSID administrator);

// The user running the program when that user is an administrator (a member of Administrators
// whose token holds the group enabled), else nullptr. The SID lives as long as the program.
PSID RunningAdministrator();
