/*
 * Sets up the update dialog on simulated parts and drives it from inside its own message loop.
 * GuiRig fills the port, device map and program folder, then creates the dialog object and
 * attaches it to the window. A Script has to exist before the loop starts, because its timer
 * callback fires only while messages are dispatched; the callback finds it through one global
 * pointer, so one script can be active at a time.
 */
#include "gui_rig.h"

#include <gtest/gtest.h>

namespace gui_test {
namespace {

Script* g_script = nullptr;

std::vector<std::uint8_t> FourPages() {
  std::vector<std::uint8_t> image(4 * 256);
  // The value is cut to a byte: index 0 gives 1, index 37 gives 260, stored as 4. The pattern
  // repeats every 256 bytes, so the four pages are alike.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return image;
}

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
  return TRUE;
}

}  // namespace

Script::Script(std::vector<Step> steps) : steps_(std::move(steps)) {
  g_script = this;
  timer_ = SetTimer(nullptr, 0, 20, &Script::Tick);
}

Script::~Script() {
  if (timer_) KillTimer(nullptr, timer_);
  g_script = nullptr;
}

void CALLBACK Script::Tick(HWND, UINT, UINT_PTR, DWORD) {
  Script* s = g_script;
  if (!s || s->running_ || s->finished()) return;
  // The dialog manager shows the dialog once its queue first runs empty: start then.
  if (s->next_ == 0 && !FindModalWindow(nullptr)) return;
  s->running_ = true;  // steps post what they do; none runs inside another
  const std::size_t index = s->next_;
  // Advanced before the step runs and taken back if it returns false, so a waiting step 2 goes 2,
  // 3, 2 and runs again.
  ++s->next_;
  const bool done = s->steps_[index]();
  if (!done) {
    --s->next_;
    if (++s->waited_ > kPatienceTicks) {
      ADD_FAILURE() << "script step " << index << " waited in vain";
      // This makes finished() true, so it is the failure added above that marks the test as
      // failed.
      s->next_ = s->steps_.size();
      // End whatever modal windows are open so the test returns.
      std::vector<HWND> windows;
      EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&windows));
      for (HWND w : windows) EndDialog(w, IDABORT);
    }
  } else {
    // Each step gets the full patience for itself.
    s->waited_ = 0;
  }
  s->running_ = false;
}

GuiRig::GuiRig(FaultPlan plan, CommApi* comm)
    : base(std::move(plan)), window(GetModuleHandleA(nullptr), "brisk-update") {
  base.line.AddPort(kPort);
  base.deviceMap.values = {{"\\Device\\Serial2", "COM3"}};
  base.programDir.Write("Kadro_VT36_Psion_Base.txt", "9.99 test\nvt36_test.bin\n");
  base.programDir.Write("vt36_test.bin", FourPages());
  dlg = std::make_unique<CBrisk_UpdateDlg>(
      base.app, DialogServices{base.clock, comm ? *comm : base.line, window, base.topWindows,
                               base.profile, base.deviceMap, base.files, &shell});
  dlg->UseFolders(base.programDir.folder(), base.tempDir.folder());
  window.Attach(*dlg);
}

void RunStepsThenClose(GuiRig& rig, std::vector<Script::Step> steps) {
  steps.push_back([&rig] {
    PostMessageA(rig.hwnd(), WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  Script script(std::move(steps));
  EXPECT_EQ(rig.Run(), IDCANCEL);
  EXPECT_TRUE(script.finished());
}

std::string WindowText(HWND hwnd) {
  char buffer[4096] = {};
  GetWindowTextA(hwnd, buffer, sizeof buffer);
  return buffer;
}

HWND FindModalWindow(HWND except) {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (HWND w : windows) {
    char cls[32] = {};
    GetClassNameA(w, cls, sizeof cls);
    // A dialog behind a modal box is disabled by it, so the enabled test leaves the box on top.
    if (w != except && std::string(cls) == "#32770" && IsWindowVisible(w) && IsWindowEnabled(w)) {
      return w;
    }
  }
  return nullptr;
}

std::string LongestStaticText(HWND window) {
  std::string longest;
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = {};
    GetClassNameA(c, cls, sizeof cls);
    if (_stricmp(cls, "Static") != 0) continue;
    const std::string text = WindowText(c);
    if (text.size() > longest.size()) longest = text;
  }
  return longest;
}

void PressKey(UINT key) {
  HWND focus = GetFocus();
  // Posted, because the dialog's loop handles Tab, Enter and Escape as it takes messages from the
  // queue; a sent key would bypass that. In the release, 0xC0000001 sets the bits for "was down"
  // and "going up" with a repeat count of 1.
  PostMessageA(focus, WM_KEYDOWN, key, 1);
  PostMessageA(focus, WM_KEYUP, key, 0xC0000001);
}

}  // namespace gui_test
