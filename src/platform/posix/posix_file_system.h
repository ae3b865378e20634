// Files over POSIX calls. "Exclusive" is an flock(LOCK_EX) that every cooperating program
// (a second copy of this one included) respects; only regular files are opened, and a file
// created for writing is never reached through a symbolic link.
#pragma once

#include "platform/file_system.h"

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, FileMode mode) override;
  bool Exists(const std::string& path) override;
  bool Remove(const std::string& path) override;
};
