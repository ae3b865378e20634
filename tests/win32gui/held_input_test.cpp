// What the native window does with input made while the dialog ran a long step, where its
// focus is and shows, what both Enter keys do, and how wide its boxes are.
#include <gtest/gtest.h>

#include "build_texts.h"
#include "gui_rig.h"

namespace gui_test {
namespace {

const std::string kProduct = build_texts::kProductText;
const std::string kUpdatedStatus = kProduct + " firmware successfully updated";

// A click of the left button in the middle of `button`, queued as the mouse queues it.
void PostClick(HWND button) {
  RECT r{};
  GetClientRect(button, &r);
  const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(button, WM_LBUTTONUP, 0, at);
}

// Keys from the keyboard: the system gives each to the window that has the focus when it is
// read from the queue.
void TypeKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
  std::vector<INPUT> input;
  for (const auto& [key, alt] : keys) {
    auto push = [&](WORD vk, bool up) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = vk;
      in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      input.push_back(in);
    };
    if (alt) push(VK_MENU, false);
    push(key, false);
    push(key, true);
    if (alt) push(VK_MENU, true);
  }
  SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

struct SessionEnd {
  std::string boxCaption;  // empty: no box showed
  bool windowOpenAfter = false;
  int focusAfter = 0;
};

// Runs one update started by a click on "Begin Update" and answers the box it ends with.
SessionEnd RunSession(GuiRig& rig) {
  SessionEnd end;
  HWND box = nullptr;
  Script script({[&] {
                   PostClick(rig.Item(ctl::kBeginCancel));
                   return true;
                 },
                 [&] {
                   box = FindModalWindow(rig.hwnd());
                   // Or the session ended without one (cancelled).
                   return box != nullptr || (rig.dlg->Session().Result() ==
                                                 SessionResult::kCancelled &&
                                             !rig.base.line.IsOpen());
                 },
                 [&] {
                   if (box) {
                     end.boxCaption = WindowText(box);
                     PostMessageA(box, WM_COMMAND, IDOK, 0);
                   }
                   return true;
                 },
                 [&] {
                   return !FindModalWindow(rig.hwnd()) &&
                          IsWindowEnabled(rig.Item(ctl::kDone)) != FALSE;
                 },
                 [&] {
                   end.windowOpenAfter = IsWindow(rig.hwnd()) && IsWindowVisible(rig.hwnd());
                   end.focusAfter = GetDlgCtrlID(GetFocus());
                   PostMessageA(rig.hwnd(), WM_COMMAND, IDCANCEL, 0);
                   return true;
                 }});
  rig.Run();
  EXPECT_TRUE(script.finished());
  return end;
}

TEST(NativeUpdateDialog, DoubleClickOnBeginUpdateUpdatesTheDevice) {
  GuiRig rig;
  bool clicked = false;
  rig.window.beforeText = [&](int id, const std::string& text) {
    if (id != ctl::kBeginCancel || text != "Cancel Update" || clicked) return;
    clicked = true;
    rig.window.OnWaitIdle();  // the wake-up's pauses, as the real clock runs them
    PostClick(rig.Item(ctl::kBeginCancel));
  };
  const SessionEnd end = RunSession(rig);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(end.boxCaption, "Firmware Update Complete");
  EXPECT_TRUE(rig.base.device.Completed());
  EXPECT_TRUE(end.windowOpenAfter);
  EXPECT_EQ(end.focusAfter, ctl::kBeginCancel);
}

// Escape, Enter and Alt+F4 typed and a click on "Done" made during the final pause: the result
// box shows and is answered by the test, the window stays open, its focus back on "Begin
// Update" (the control that had it).
TEST(NativeUpdateDialog, InputDuringTheFinalPauseLeavesTheResultBoxSeen) {
  GuiRig rig;
  bool given = false;
  rig.window.beforeText = [&](int id, const std::string& text) {
    if (id != ctl::kStatusLine || text != kUpdatedStatus || given) return;
    given = true;
    rig.window.OnWaitIdle();  // the final pause
    TypeKeys({{VK_ESCAPE, false}, {VK_RETURN, false}, {VK_ESCAPE, false}, {VK_F4, true}});
    PostMessageA(GetFocus() ? GetFocus() : rig.hwnd(), WM_KEYDOWN, VK_ESCAPE, 1);
    PostClick(rig.Item(ctl::kDone));
  };
  const SessionEnd end = RunSession(rig);
  EXPECT_TRUE(given);
  EXPECT_EQ(end.boxCaption, "Firmware Update Complete");
  EXPECT_TRUE(rig.base.device.Completed());
  EXPECT_TRUE(end.windowOpenAfter);
  EXPECT_EQ(end.focusAfter, ctl::kBeginCancel);
}

// The same after a failed transfer: two Escapes typed while the device stays silent neither
// dismiss the failure box nor press "Done" after it.
TEST(NativeUpdateDialog, EscapesDuringAFailedTransferLeaveTheFailureBoxSeen) {
  FaultPlan plan;
  plan.silentVersion = true;
  GuiRig rig(plan);
  bool given = false;
  rig.window.beforeText = [&](int id, const std::string& text) {
    if (id != ctl::kStatusLine || text != "Firmware update failed" || given) return;
    given = true;
    rig.window.OnWaitIdle();  // the reply wait
    TypeKeys({{VK_ESCAPE, false}, {VK_ESCAPE, false}});
  };
  const SessionEnd end = RunSession(rig);
  EXPECT_TRUE(given);
  EXPECT_EQ(end.boxCaption, "Firmware Update Error");
  EXPECT_TRUE(end.windowOpenAfter);
}

TEST(NativeUpdateDialog, FocusMarkShowsOnDoneFromTheStart) {
  GuiRig rig;
  int focus = 0;
  LRESULT dialogState = -1, doneState = -1;
  Script script({[&] {
    focus = GetDlgCtrlID(GetFocus());
    dialogState = SendMessageA(rig.hwnd(), WM_QUERYUISTATE, 0, 0);
    doneState = SendMessageA(rig.Item(ctl::kDone), WM_QUERYUISTATE, 0, 0);
    PostMessageA(rig.hwnd(), WM_COMMAND, IDCANCEL, 0);
    return true;
  }});
  rig.Run();
  EXPECT_EQ(focus, ctl::kDone);
  EXPECT_FALSE(dialogState & UISF_HIDEFOCUS);
  EXPECT_FALSE(doneState & UISF_HIDEFOCUS);
}

// Enter and the keypad's Enter (the same key code, marked extended) do nothing, wherever the
// focus is: the dialog has no default button.
TEST(NativeUpdateDialog, BothEnterKeysDoNothing) {
  GuiRig rig;
  struct Seen {
    int focusBefore = 0;
    LPARAM keyData = 0;
    bool open = false;
    bool lineOpen = true;
    bool modal = true;
    int focusAfter = 0;
    std::string status;
  };
  std::vector<Seen> seen;
  const std::string statusBefore = "";
  std::vector<Script::Step> steps;
  for (LPARAM keyData : {LPARAM{1}, LPARAM{1 | (1 << 24)}}) {
    for (int id : {ctl::kDone, ctl::kBeginCancel, ctl::kFirstPortButton, ctl::kRefreshPorts}) {
      steps.push_back([&rig, id, keyData] {
        SendMessageA(rig.hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(rig.Item(id)), TRUE);
        HWND focus = GetFocus();
        PostMessageA(focus, WM_KEYDOWN, VK_RETURN, keyData);
        PostMessageA(focus, WM_KEYUP, VK_RETURN, keyData | 0xC0000000);
        return true;
      });
      steps.push_back([&rig, &seen, id, keyData] {
        Seen s{};
        s.focusBefore = id;
        s.keyData = keyData;
        s.open = IsWindow(rig.hwnd()) && IsWindowVisible(rig.hwnd());
        s.lineOpen = rig.base.line.IsOpen();
        s.modal = FindModalWindow(rig.hwnd()) != nullptr;
        s.focusAfter = GetDlgCtrlID(GetFocus());
        s.status = WindowText(rig.Item(ctl::kStatusLine));
        seen.push_back(s);
        return true;
      });
    }
  }
  RunStepsThenClose(rig, std::move(steps));
  ASSERT_EQ(seen.size(), 8u);
  for (const Seen& s : seen) {
    SCOPED_TRACE("focus " + std::to_string(s.focusBefore) + ", key data " +
                 std::to_string(s.keyData));
    EXPECT_TRUE(s.open);
    EXPECT_FALSE(s.lineOpen);
    EXPECT_FALSE(s.modal);
    EXPECT_EQ(s.focusAfter, s.focusBefore);
    EXPECT_EQ(s.status, statusBefore);
  }
}

// A box is wide enough for its caption in the title bar's font, with the title bar's buttons.
HWND g_dialog = nullptr;
RECT g_boxRect{};
std::string g_boxCaption;

void CALLBACK MeasureAndCloseBox(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND box = FindModalWindow(g_dialog);
  if (!box) return;
  KillTimer(nullptr, timer);
  GetWindowRect(box, &g_boxRect);
  g_boxCaption = WindowText(box);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
}

TEST(NativeUpdateDialog, MessageBoxIsWideEnoughForItsCaption) {
  GuiRig rig;
  const std::string caption = kProduct + " Update";
  Script script({[&] {
    g_dialog = rig.hwnd();
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, MeasureAndCloseBox);
    rig.window.MessageBox("Short.", caption, MB_ICONEXCLAMATION);
    KillTimer(nullptr, timer);
    PostMessageA(rig.hwnd(), WM_COMMAND, IDCANCEL, 0);
    return true;
  }});
  rig.Run();
  ASSERT_EQ(g_boxCaption, caption);
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE text{};
  GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  const int titleButtons = GetSystemMetrics(SM_CXSIZE) + 2 * GetSystemMetrics(SM_CXFRAME);
  EXPECT_GE(g_boxRect.right - g_boxRect.left, text.cx + titleButtons);
}

}  // namespace
}  // namespace gui_test
