// The start-up's folders on Windows: the program folder from the command line by the program's
// rule, and the user's temporary folder with, inside it, a folder of this run's own for the
// page image (made fresh, so no other run or program can have a file waiting there; held open
// for the run's life so that no other run removes it; removed again when the run ends). Folders
// that earlier runs left behind (a crash, a power cut) are removed first, unless a run still
// holds them.
#pragma once

#include <string>

#include "platform/startup_environment.h"

class Win32StartupEnvironment : public StartupEnvironment {
 public:
  Win32StartupEnvironment() = default;
  ~Win32StartupEnvironment() override;
  Win32StartupEnvironment(const Win32StartupEnvironment&) = delete;
  Win32StartupEnvironment& operator=(const Win32StartupEnvironment&) = delete;

  std::string ProgramFolder() override;
  // This run's own folder, ending in a backslash; "" when none could be made.
  std::string TempFolder() override;
  // VT36_TRACE from the environment, or "".
  std::string TraceFile() override;
  // Lets go of the run folder and removes it (with a page image left in it) at once, for an
  // exit that skips this object's end (a log-off ends the window from inside a session).
  void RemoveRunFolderNow();

 private:
  std::string runFolder_;
  void* runFolderHandle_ = nullptr;  // a HANDLE on runFolder_, shared for anything but deletion
};

// The user's temporary folder: GetTempPathA, then its long form by GetLongPathNameA; "C:\" when
// the long form cannot be had. Ends in a backslash.
std::string UserTempFolder();

// Makes a new, empty folder inside `base` (which ends in a separator) that did not exist
// before; its path ending in a backslash, or "" when none could be made.
std::string MakeRunFolder(const std::string& base);

// Removes the run folder made by MakeRunFolder and the page image if one is left in it.
void RemoveRunFolder(const std::string& folder);

// Removes, inside `base`, the run folders and their page images that no run holds any more.
// Anything else there, and anything that only looks like a run folder (a file, a link), stays.
void RemoveLeftoverRunFolders(const std::string& base);
