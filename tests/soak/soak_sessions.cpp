// The soak in virtual time: whole sessions one after another in one process, alternating a
// success with each kind of failure from the fault matrix, every one held to the matrix's
// invariants. After each session nothing may be left: no open file descriptor, no page image,
// no temporary folder, no file lock; and the process's memory must not grow from the first
// round of sessions to the last.
//   soak_sessions [SESSIONS]   (default 200; exit status 0 when nothing was left behind)
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/fault_matrix.h"

namespace {

int CountEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  int n = 0;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") ++n;
  }
  closedir(dir);
  return n;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// File locks this process holds (flock and fcntl), from /proc/locks.
int LocksHeld() {
  std::ifstream locks("/proc/locks");
  const std::string pid = " " + std::to_string(getpid()) + " ";
  std::string line;
  int n = 0;
  while (std::getline(locks, line)) {
    if (line.find(pid) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fault_matrix;
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 200;
  const char* tmp = std::getenv("TMPDIR");
  const std::string tmpFolder = tmp && *tmp ? tmp : "/tmp";

  // One failure cell of each kind of outcome and phase, taken in turn between successes.
  std::vector<const Cell*> successes;
  std::vector<const Cell*> failures;
  for (const Cell& cell : AllCells()) {
    (cell.fault->outcome == Outcome::kSuccess ? successes : failures).push_back(&cell);
  }

  const int fdsAtStart = CountEntries("/proc/self/fd");
  const int tmpAtStart = CountEntries(tmpFolder);
  long rssAfterFirstRound = 0;
  int broken = 0;
  int leaks = 0;
  for (int i = 0; i < sessions; ++i) {
    const Cell& cell =
        i % 2 == 0 ? *successes[(i / 2) % successes.size()] : *failures[(i / 2) % failures.size()];
    const CellResult result = RunCell(cell);
    for (const std::string& v : result.violations) {
      std::printf("session %d (%s): %s\n", i + 1, cell.name.c_str(), v.c_str());
    }
    if (!result.violations.empty()) ++broken;

    const int fds = CountEntries("/proc/self/fd");
    const int tmpEntries = CountEntries(tmpFolder);
    const int locks = LocksHeld();
    if (fds != fdsAtStart || tmpEntries != tmpAtStart || locks != 0) {
      ++leaks;
      std::printf("session %d (%s): left %d descriptors, %d temporary entries, %d locks\n", i + 1,
                  cell.name.c_str(), fds - fdsAtStart, tmpEntries - tmpAtStart, locks);
    }
    if (i + 1 == 20) rssAfterFirstRound = ResidentKiB();
  }
  const long rssAtEnd = ResidentKiB();
  // Allocators keep some slack; a leak of even a page image per session would show as far more.
  const long growthKiB = rssAfterFirstRound > 0 ? rssAtEnd - rssAfterFirstRound : 0;
  const bool memoryGrew = growthKiB > 1024;
  std::printf(
      "soak (virtual time): %d sessions (%zu success cells, %zu failure cells in turn), %d broke "
      "an invariant, %d left something behind; resident memory %ld KiB after 20 sessions, %ld "
      "KiB at the end (%+ld KiB)\n",
      sessions, successes.size(), failures.size(), broken, leaks, rssAfterFirstRound, rssAtEnd,
      growthKiB);
  return broken == 0 && leaks == 0 && !memoryGrew ? 0 : 1;
}
