/*
 * Hands window calls to Win32, casting between WindowRef and HWND, so that 0 stands for no window.
 */
#include "platform/win32/win32_top_level_windows.h"

#include "platform/win32/windows_api.h"

namespace {
HWND AsWindow(WindowRef w) { return reinterpret_cast<HWND>(w); }
}  // namespace

WindowRef Win32TopLevelWindows::GetTopWindow() {
  return reinterpret_cast<WindowRef>(::GetTopWindow(nullptr));
}

// Past the lowest window in the Z order this gives 0, which IsWindow turns down, so a walk can end
// on it.
WindowRef Win32TopLevelWindows::GetNextWindow(WindowRef w) {
  return reinterpret_cast<WindowRef>(::GetWindow(AsWindow(w), GW_HWNDNEXT));
}

bool Win32TopLevelWindows::IsWindow(WindowRef w) { return w != 0 && ::IsWindow(AsWindow(w)); }

bool Win32TopLevelWindows::IsWindowVisible(WindowRef w) {
  return ::IsWindowVisible(AsWindow(w)) != 0;
}

int Win32TopLevelWindows::GetWindowText(WindowRef w, char* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  // Terminated first, so that a failed call still leaves a readable empty text.
  buffer[0] = '\0';
  return ::GetWindowTextA(AsWindow(w), buffer, capacity);
}

bool Win32TopLevelWindows::PostMessage(WindowRef w, unsigned message, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
  return ::PostMessageA(AsWindow(w), message, static_cast<WPARAM>(wParam),
                        static_cast<LPARAM>(lParam)) != 0;
}
