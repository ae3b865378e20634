// Drives brisk-update.exe from outside, as a technician would with the mouse: finds the update
// window by its caption, presses "Begin Update" on the port it offers, answers every message
// box with OK (printing it), and presses "Done" once the session is over. Runs in the same Wine
// prefix as the program. Exit status 0 only when the success box "Firmware Update Complete"
// was shown and the program ended.
//   update-driver.exe CAPTION [SECONDS]
// With --settle instead, it only answers the boxes the window shows while it opens and returns
// once the window is on the screen; with --refused, it then presses "Done" and succeeds when
// "Begin Update" was disabled (firmware the window refused); with --about, it then opens the
// About dialog from the system menu and returns once that is on the screen (for pictures of
// the windows). With --box, it waits
// for a box of its own captioned CAPTION (a refused command line), prints it and presses OK.
// With --end-session, it presses "Begin Update" and, once page 3 is being sent, tells the window
// that the user logs off (WM_QUERYENDSESSION, WM_ENDSESSION); exit status 0 when the program
// then ended.
#include <windows.h>

#include <cstdio>
#include <string>

#include "driver_common.h"

namespace {

using driver::BoxMessage;
using driver::Say;
using driver::Text;

constexpr int kDone = 2, kBeginCancel = 1006, kVersionLine = 1009, kProgressLine = 1010,
              kStatusLine = 1011, kFirstPort = 2001, kLastPort = 2022;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: update-driver CAPTION [SECONDS] [--settle|--about]\n");
    return 2;
  }
  const std::string caption = argv[1];
  const driver::TimeLeft timeLeft(argc, argv);
  const std::string mode = argc > 3 ? argv[3] : "";

  if (mode == "--box") {
    HWND box = nullptr;
    while (timeLeft() && !(box = FindWindowA("#32770", caption.c_str()))) Sleep(100);
    if (!box) {
      Say("driver: no box \"" + caption + "\"");
      return 1;
    }
    Say("driver: box \"" + Text(box) + "\": " + BoxMessage(box));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return 0;
  }
  HWND dialog = nullptr;
  while (timeLeft() && !(dialog = FindWindowA("#32770", caption.c_str()))) Sleep(100);
  while (timeLeft() && dialog && !IsWindowVisible(dialog)) {
    // Boxes of the opening (no ports, no firmware) show before the window does.
    const HWND box = driver::OwnedBox(dialog);
    if (box && !mode.empty()) {
      Say("driver: box \"" + Text(box) + "\": " + BoxMessage(box));
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    Sleep(100);
  }
  if (!dialog) {
    Say("driver: no window \"" + caption + "\"");
    return 1;
  }
  if (mode == "--settle") return 0;
  if (mode == "--refused") {
    // The window opened on firmware it refused: "Begin Update" must be disabled; "Done" ends it.
    const bool beginEnabled = IsWindowEnabled(GetDlgItem(dialog, kBeginCancel)) != FALSE;
    Say(std::string("driver: \"Begin Update\" ") + (beginEnabled ? "enabled" : "disabled") +
        "; pressing \"Done\"");
    PostMessageA(GetDlgItem(dialog, kDone), BM_CLICK, 0, 0);
    while (timeLeft() && IsWindow(dialog)) Sleep(50);
    return !beginEnabled && !IsWindow(dialog) ? 0 : 1;
  }
  Say("driver: " + Text(GetDlgItem(dialog, kVersionLine)));
  if (mode == "--about") {
    PostMessageA(dialog, WM_SYSCOMMAND, 16, 0);
    const std::string aboutCaption =
        "About " + caption.substr(0, caption.rfind(" Firmware")) + " Update";
    HWND about = nullptr;
    while (timeLeft() && !(about = FindWindowA("#32770", aboutCaption.c_str()))) Sleep(100);
    return about ? 0 : 1;
  }
  int checked = 0;
  while (timeLeft() && checked == 0) {
    for (int id = kFirstPort; id <= kLastPort && checked == 0; ++id) {
      if (SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED) checked = id;
    }
    if (checked == 0) Sleep(100);
  }
  HWND begin = GetDlgItem(dialog, kBeginCancel);
  if (checked == 0 || !IsWindowEnabled(begin)) {
    Say("driver: no port checked or \"Begin Update\" disabled");
    return 1;
  }
  Say("driver: port button " + Text(GetDlgItem(dialog, checked)) + " checked; pressing \"" +
      Text(begin) + "\"");
  PostMessageA(begin, BM_CLICK, 0, 0);
  if (mode == "--end-session") {
    while (timeLeft() && IsWindow(dialog) &&
           Text(GetDlgItem(dialog, kProgressLine)).find("page  3 ") == std::string::npos) {
      Sleep(20);
    }
    Say("driver: \"" + Text(GetDlgItem(dialog, kProgressLine)) + "\"; the user logs off");
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(dialog, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                        &answer);
    Say("driver: the window answers " + std::to_string(answer) + " to WM_QUERYENDSESSION");
    SendMessageTimeoutA(dialog, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, nullptr);
    while (timeLeft() && IsWindow(dialog)) Sleep(50);
    return IsWindow(dialog) ? 1 : 0;
  }

  bool started = false, boxSeen = false, succeeded = false, ended = false;
  while (timeLeft()) {
    if (!IsWindow(dialog)) {
      ended = true;
      break;
    }
    if (const HWND box = driver::OwnedBox(dialog)) {
      const std::string boxCaption = Text(box);
      Say("driver: box \"" + boxCaption + "\": " + BoxMessage(box));
      boxSeen = true;
      if (boxCaption == "Firmware Update Complete") succeeded = true;
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      while (timeLeft() && IsWindow(box)) Sleep(50);
      continue;
    }
    const bool doneEnabled = IsWindowEnabled(GetDlgItem(dialog, kDone)) != FALSE;
    if (!doneEnabled) started = true;
    if (started && boxSeen && doneEnabled) {
      Say("driver: status \"" + Text(GetDlgItem(dialog, kStatusLine)) + "\"; pressing \"Done\"");
      PostMessageA(GetDlgItem(dialog, kDone), BM_CLICK, 0, 0);
      started = false;  // pressed once
      while (timeLeft() && IsWindow(dialog)) Sleep(50);
      continue;
    }
    Sleep(50);
  }
  if (!ended) Say("driver: the window did not end in time");
  return succeeded && ended ? 0 : 1;
}
