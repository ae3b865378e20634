// Interrupts on Windows: a console control handler. The system calls it on a thread of its own,
// so it may block, but it only touches atomics and writes to the console.
// A session that a station started has no console: the station passes on Ctrl-C and the
// requests to end through three named semaphores (see station_signals below).
#include <cstring>
#include <string>

#include "interrupt_platform.h"
#include "platform/win32/windows_api.h"

namespace interrupt::platform {
namespace {

void (*g_onPress)() = nullptr;
void (*g_onTerminate)(int) = nullptr;
char g_pageImagePath[MAX_PATH + 1] = {};
char g_runFolder[MAX_PATH + 1] = {};

// The number the program reports for an end asked by the system: as for a hang-up on Linux.
constexpr int kHangUp = 1;
// The system ends the process about five seconds after a close, log-off or shutdown event; the
// handler gives the session that long to cancel or stop and to clean up.
constexpr DWORD kGraceMs = 4500;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (g_onPress == nullptr) return FALSE;
      g_onPress();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_onTerminate == nullptr) return FALSE;
      g_onTerminate(kHangUp);
      // The process ends when the main thread returns; until then this thread must not return,
      // or the system ends the process on the spot.
      Sleep(kGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

// The station names its semaphores by this variable's value plus "-press", "-terminate" and
// "-hangup"; each release is one Ctrl-C, one SIGTERM or one hang-up.
constexpr char kStationSignals[] = "BRISK_UPDATE_STATION_SIGNALS";
// The number a station's "terminate" stands for: SIGTERM's, as on Linux.
constexpr int kTerminate = 15;

DWORD WINAPI FollowStation(void* parameter) {
  auto* handles = static_cast<HANDLE*>(parameter);
  for (;;) {
    const DWORD which = WaitForMultipleObjects(3, handles, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0) {
      if (g_onPress != nullptr) g_onPress();
    } else if (which == WAIT_OBJECT_0 + 1) {
      if (g_onTerminate != nullptr) g_onTerminate(kTerminate);
    } else if (which == WAIT_OBJECT_0 + 2) {
      if (g_onTerminate != nullptr) g_onTerminate(kHangUp);
    } else {
      return 0;
    }
  }
}

void FollowStationSignals() {
  char prefix[200];
  const DWORD n = GetEnvironmentVariableA(kStationSignals, prefix, sizeof prefix);
  if (n == 0 || n >= sizeof prefix) return;
  static HANDLE handles[3];
  const char* kinds[3] = {"-press", "-terminate", "-hangup"};
  for (int i = 0; i < 3; ++i) {
    handles[i] = OpenSemaphoreA(SYNCHRONIZE, FALSE, (std::string(prefix) + kinds[i]).c_str());
    if (handles[i] == nullptr) return;
  }
  HANDLE thread = CreateThread(nullptr, 64 * 1024, FollowStation, handles, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

void Keep(char (&slot)[MAX_PATH + 1], const std::string& path) {
  if (path.size() < sizeof slot) std::memcpy(slot, path.c_str(), path.size() + 1);
}

}  // namespace

std::int64_t NowMs() {
  return static_cast<std::int64_t>(GetTickCount64()) + 1;
}

void Say(const char* text, int fd) {
  HANDLE out = GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  DWORD done = 0;
  while (done < length) {
    DWORD n = 0;
    if (!WriteFile(out, text + done, length - done, &n, nullptr) || n == 0) return;
    done += n;
  }
}

void SetExitPaths(const std::string& pageImagePath, const std::string& runFolder) {
  Keep(g_pageImagePath, pageImagePath);
  Keep(g_runFolder, runFolder);
}

void EndNow(int status) {
  // The port's handle is closed by the system with the process.
  if (g_pageImagePath[0] != '\0') DeleteFileA(g_pageImagePath);
  if (g_runFolder[0] != '\0') RemoveDirectoryA(g_runFolder);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));  // not reached: TerminateProcess does not return
}

void InstallHandlers(void (*onPress)(), void (*onTerminate)(int)) {
  g_onPress = onPress;
  g_onTerminate = onTerminate;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  FollowStationSignals();
}

}  // namespace interrupt::platform
