// The window walk and the message to the serial test tool against real windows, the clock's
// waits, and the shell's choice of targets.
#include <gtest/gtest.h>
#include "platform/win32/windows_api.h"

#include <memory>
#include <string>

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_top_level_windows.h"
#include "support/dialog_access.h"
#include "support/dialog_rig.h"

namespace {

constexpr UINT kTestToolMessage = WM_APP + 101;

// The class is registered once, by the first call, since registering the same name again would
// fail. The caller destroys the window.
HWND MakeWindow(const char* title, bool visible) {
  static const char* kClass = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VtTestToolWindow";
    RegisterClassA(&wc);
    return "VtTestToolWindow";
  }();
  return CreateWindowExA(0, kClass, title, WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 0, 0,
                         200, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

struct Posted {
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// The test tool messages waiting for `w`, taken from the queue.
std::vector<Posted> TakeToolMessages(HWND w) {
  std::vector<Posted> found;
  MSG msg;
  // Using the same number as lower and upper bound takes this message alone and leaves the
  // window's others queued. PM_REMOVE drains it, so a second call finds only newer ones.
  while (PeekMessageA(&msg, w, kTestToolMessage, kTestToolMessage, PM_REMOVE)) {
    found.push_back({msg.wParam, msg.lParam});
  }
  return found;
}

TEST(Win32TopLevelWindows, TheWalkFindsAVisibleWindowWithItsTitle) {
  HWND w = MakeWindow("Quorvane Lintwick 2.1 - COM7", true);
  ASSERT_NE(w, nullptr);
  Win32TopLevelWindows windows;
  bool found = false;
  for (WindowRef r = windows.GetTopWindow(); windows.IsWindow(r); r = windows.GetNextWindow(r)) {
    if (r != reinterpret_cast<WindowRef>(w)) continue;
    found = true;
    EXPECT_TRUE(windows.IsWindowVisible(r));
    char title[100];
    EXPECT_EQ(windows.GetWindowText(r, title, 100), 28);
    EXPECT_STREQ(title, "Quorvane Lintwick 2.1 - COM7");
    // A buffer of 9 holds 8 characters and the closing null, so the title is cut after "Quorvane"
    // and the count is 8, not the full 28.
    EXPECT_EQ(windows.GetWindowText(r, title, 9), 8);
    EXPECT_STREQ(title, "Quorvane");
  }
  EXPECT_TRUE(found);
  DestroyWindow(w);
  EXPECT_FALSE(windows.IsWindow(reinterpret_cast<WindowRef>(w)));
}

// The dialog's borrowing of a port, with real windows standing in for the serial test tool.
TEST(Win32TopLevelWindows, TheTestToolsWindowsGetTheReleaseAndTheFreeMessages) {
  // Three titles for the dialog's search: one in lower case that must match, one with the same
  // words but hidden, and one that is visible but has the name only in the middle. The last two
  // must get nothing.
  HWND tool = MakeWindow("quorvane serial test program", true);
  HWND hidden = MakeWindow("Quorvane Serial Test Program", false);
  HWND other = MakeWindow("Notes about Quorvane Lintwick", true);
  ASSERT_TRUE(tool && hidden && other);

  DialogRig rig;
  Win32TopLevelWindows windows;
  CBrisk_UpdateDlg dlg(rig.app, DialogServices{rig.clock, rig.line, rig.window, windows,
                                               rig.profile, rig.deviceMap, rig.files, nullptr});
  dlg.RequestPortFromTestTool(7);
  EXPECT_EQ(DialogAccess(dlg).m_nLentPort, 7);
  dlg.ReturnPortToTestTool();
  EXPECT_EQ(DialogAccess(dlg).m_nLentPort, -1);

  // Posted messages wait in this thread's queue, so both can be read after the calls, in the order
  // posted: 1001 from the request, 1002 from the return, each with port 7 in lParam.
  const std::vector<Posted> got = TakeToolMessages(tool);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].wParam, 1001u);
  EXPECT_EQ(got[0].lParam, 7);
  EXPECT_EQ(got[1].wParam, 1002u);
  EXPECT_EQ(got[1].lParam, 7);
  EXPECT_TRUE(TakeToolMessages(hidden).empty());
  EXPECT_TRUE(TakeToolMessages(other).empty());
  for (HWND w : {tool, hidden, other}) DestroyWindow(w);
}

class CountingHook : public WaitIdleHook {
 public:
  void OnWaitIdle() override { ++calls; }
  int calls = 0;
};

TEST(Win32Clock, AWaitNeverEndsEarlyAndLetsTheIdleHookRun) {
  Win32Clock clock;
  for (std::uint32_t ms : {1u, 5u, 20u}) {
    const std::uint32_t start = clock.GetTickCount();
    WaitMs(clock, ms);
    // Unsigned subtraction keeps the elapsed time right even when the tick wraps past 32 bits:
    // from 0xFFFFFFFE to 3 gives 5.
    EXPECT_GE(clock.GetTickCount() - start, ms);
  }
  CountingHook hook;
  clock.SetIdleHook(&hook);
  const std::uint32_t start = clock.GetTickCount();
  WaitMs(clock, 60);
  EXPECT_GE(clock.GetTickCount() - start, 60u);
  EXPECT_GE(hook.calls, 2);  // at least every 15 ms of the 60
  // The hook was declared after the clock and is destroyed first, so the clock must let go of it
  // here.
  clock.SetIdleHook(nullptr);
}

TEST(Win32Clock, TheTickFollowsTheSystemsMillisecondClock) {
  Win32Clock clock;
  const ULONGLONG systemStart = GetTickCount64();
  const std::uint32_t start = clock.GetTickCount();
  clock.Sleep(100);
  const std::uint32_t ours = clock.GetTickCount() - start;
  // The system clock is read before our start and after our end, so its span encloses ours; only
  // its coarse steps can make ours the larger.
  const ULONGLONG system = GetTickCount64() - systemStart;
  EXPECT_GE(ours, 100u);
  // Both count milliseconds: they agree within the system tick's coarse steps.
  EXPECT_LE(ours, system + 40);
  // The slack is added to our side because the values are unsigned: system - 40 would wrap to a
  // huge number for a span below 40.
  EXPECT_GE(ours + 40, system);
}

TEST(Win32Shell, OpensOnlyMailAndWebTargets) {
  struct Case {
    const char* target;
    bool opened;
  };
  for (const Case& c : {Case{"mailto:support@example.com", true}, Case{"http://example.com", true},
                        Case{"HTTPS://example.com/x", true}, Case{"C:\\Windows\\notepad.exe", false},
                        Case{"notepad", false}, Case{"file:///C:/x.txt", false},
                        Case{"", false}}) {
    EXPECT_EQ(IsMailOrWebTarget(c.target), c.opened) << c.target;
  }
  // Open itself must refuse a program name, not just the predicate tested above.
  EXPECT_FALSE(Win32Shell().Open("calc.exe"));
}

}  // namespace
