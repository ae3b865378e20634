/*
 * Copies two paths into fixed buffers ahead of time, so that ending the process from a signal
 * handler needs no allocation: the clean-up calls work on the stored bytes.
 */
#include "exit_cleanup.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/posix/open_ports.h"

namespace exit_cleanup {
namespace {

char g_pageImagePath[PATH_MAX] = {};
char g_runFolder[PATH_MAX] = {};

void Keep(char (&slot)[PATH_MAX], const std::string& path) {
  if (path.size() < sizeof slot) std::memcpy(slot, path.c_str(), path.size() + 1);
}

}  // namespace

void SetPaths(const std::string& pageImagePath, const std::string& runFolder) {
  Keep(g_pageImagePath, pageImagePath);
  Keep(g_runFolder, runFolder);
}

void EndNow(int status) {
  open_ports::ReleaseAllForExit();
  if (g_pageImagePath[0] != '\0') unlink(g_pageImagePath);
  // rmdir removes only an empty folder, so a file inside it has to go first.
  if (g_runFolder[0] != '\0') rmdir(g_runFolder);
  _exit(status);
}

}  // namespace exit_cleanup
