// This run's own folder for the page image, inside the user's private temporary folder. Two
// runs of the program never share a page image: each makes a fresh folder, holds a lock on it
// for its whole life and removes it at the end. A later run removes the folders of runs that
// died (their lock is free) and leaves every other entry alone.
#pragma once

#include <memory>
#include <string>

class RunFolder {
 public:
  // A fresh folder "run-XXXXXX" in `privateFolder` (a folder only this user can reach, ending
  // in "/"), locked for this object's life. Leftovers of dead runs in `privateFolder` are
  // removed first. nullptr when no folder could be made.
  static std::unique_ptr<RunFolder> Create(const std::string& privateFolder);

  // Removes the folder and the files in it.
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // The folder, ending in "/".
  const std::string& path() const { return path_; }

  // Removes the run folders in `privateFolder` whose owner is gone; returns how many.
  static int RemoveDeadRuns(const std::string& privateFolder);

 private:
  RunFolder(std::string path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
  std::string path_;
  int lockFd_;
};
