// Borrowing a port from the maker's serial test tool: its windows are told to let go of the
// port before an update opens it, and told afterwards that the port is free again.
#include "ui/brisk_update_dlg.h"

namespace {

constexpr unsigned kTestToolMessage = wm::kApp + 101;  // 0x8065
constexpr std::uintptr_t kReleasePort = 1001;
constexpr std::uintptr_t kPortIsFree = 1002;
constexpr int kTitleBufferSize = 100;
constexpr std::uint32_t kReleasePauseMs = 1000;

constexpr const char* kToolTitlePrefixes[] = {"Quorvane Lintwick", "Quorvane Serial Test Program"};

char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool BeginsWithIgnoringCase(const char* title, const char* prefix) {
  for (; *prefix != '\0'; ++title, ++prefix) {
    if (*title == '\0' || FoldCase(*title) != FoldCase(*prefix)) return false;
  }
  return true;
}

bool IsTestToolWindow(TopLevelWindows& windows, WindowRef w) {
  if (!windows.IsWindowVisible(w)) return false;
  char title[kTitleBufferSize] = {};
  const int length = windows.GetWindowText(w, title, kTitleBufferSize);
  if (length <= 0 || title[0] == '\0') return false;
  for (const char* prefix : kToolTitlePrefixes) {
    if (BeginsWithIgnoringCase(title, prefix)) return true;
  }
  return false;
}

// Posts the message to every test tool window, top of the Z order first; returns how many.
int PostToTestTools(TopLevelWindows& windows, std::uintptr_t wParam, int port) {
  int posted = 0;
  for (WindowRef w = windows.GetTopWindow(); windows.IsWindow(w); w = windows.GetNextWindow(w)) {
    if (!IsTestToolWindow(windows, w)) continue;
    windows.PostMessage(w, kTestToolMessage, wParam, static_cast<std::intptr_t>(port));
    ++posted;
  }
  return posted;
}

}  // namespace

void CBrisk_UpdateDlg::RequestPortFromTestTool(int port) {
  if (PostToTestTools(m_topWindows, kReleasePort, port) > 0) m_nLentPort = port;
  // The tool needs a moment to close the port before we open it.
  if (m_nLentPort != -1) m_clock.Sleep(kReleasePauseMs);
}

void CBrisk_UpdateDlg::ReturnPortToTestTool() {
  if (m_nLentPort == -1) return;
  PostToTestTools(m_topWindows, kPortIsFree, m_nLentPort);
  m_nLentPort = -1;
}
