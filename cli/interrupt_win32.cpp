// Ctrl-C on Windows: a console control handler. The system calls it on a thread of its own,
// so it may block briefly, but it still only touches atomics and writes to the console.
#include "platform/win32/windows_api.h"

#include <cstring>

#include "interrupt_platform.h"

namespace interrupt::platform {
namespace {

void (*g_onPress)() = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && g_onPress != nullptr) {
    g_onPress();
    return TRUE;
  }
  return FALSE;  // closing the console, logging off: the system's default
}

}  // namespace

std::int64_t NowMs() { return static_cast<std::int64_t>(GetTickCount64()) + 1; }

void Say(const char* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  DWORD done = 0;
  while (done < length) {
    DWORD n = 0;
    if (!WriteFile(out, text + done, length - done, &n, nullptr) || n == 0) return;
    done += n;
  }
}

void RemoveFileAndExit(const char* path, int status) {
  if (path[0] != '\0') DeleteFileA(path);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));  // not reached: TerminateProcess does not return
}

void InstallHandler(void (*onPress)()) {
  g_onPress = onPress;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace interrupt::platform
