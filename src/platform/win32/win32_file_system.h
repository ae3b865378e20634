// Files over the Win32 calls. Every mode opens with share mode 0, so another program can hold
// none of the files while we do, and we cannot open one that another program holds. Only
// ordinary disk files are opened: never a device name (NUL, COM1, CON), a folder, or a file
// reached through a link or junction (a reparse point) in the modes that write.
#pragma once

#include "platform/file_system.h"

class Win32FileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, FileMode mode) override;
  bool Exists(const std::string& path) override;
  bool Remove(const std::string& path) override;
};

// Closes every file opened here that is still open, for an exit that skips their owners' close:
// a log-off ends the window from inside a transfer, whose page image must be closed before it
// can be removed (share mode 0 keeps an open file from being deleted).
void CloseAllFilesForExit();

// The FILETIME count (100 ns since 1601-01-01 UTC) as seconds since 1970-01-01 UTC.
std::time_t FileTimeToUnixTime(std::uint64_t fileTime);
