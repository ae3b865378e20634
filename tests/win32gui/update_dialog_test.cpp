// The native update dialog under the system's dialog manager: template 102 as built, the system
// menu, the keyboard, and an update session started and cancelled through the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/firmware_trust_setup.h"
#include "build_texts.h"
#include "about_dialog.h"
#include "control_descriptions.h"
#include "gui_rig.h"
#include "signature/minisign.h"
#include "support/demo_signature.h"
#include "support/dialog_access.h"
#include "ui/dialog_template.h"
#include "ui/dialog_texts.h"

namespace gui_test {
namespace {

// Controls whose text the dialog replaces when it opens (placeholders and relabelled ports).
bool TextSetAtOpening(const tpl::ControlTemplate& c) {
  return c.text[0] == '\0' || c.kind == tpl::Kind::kRadioButton || c.id == ctl::kFirmwareFileLine ||
         c.id == ctl::kFirmwareVersionLine || c.id == ctl::kBootLoaderLine ||
         c.id == ctl::kProgressLine;
}

// Style bits the dialog manager or the dialog change on their own after creation.
constexpr DWORD kChangingStyle = WS_VISIBLE | WS_DISABLED | BS_DEFPUSHBUTTON;

TEST(NativeUpdateDialog, OpensWithEveryControlOfTemplate102) {
  GuiRig rig;
  struct Seen {
    int id;
    std::string className;
    std::string text;
    DWORD style;
    RECT place;     // in pixels, client coordinates
    RECT expected;  // the template's place mapped by the dialog manager
  };
  std::vector<Seen> seen;
  std::string caption;
  int focusId = 0;
  std::vector<HFONT> inDc;
  std::vector<COLORREF> colours;
  std::vector<int> modes;
  HFONT boldFont = nullptr;
  LONG logoRowTop = -1;
  Script script({[&] {
                   caption = WindowText(rig.hwnd());
                   focusId = GetDlgCtrlID(GetFocus());
                   RECT logoRow{60, 92, 0, 0};
                   MapDialogRect(rig.hwnd(), &logoRow);
                   logoRowTop = logoRow.top;
                   for (HWND c = GetWindow(rig.hwnd(), GW_CHILD); c;
                        c = GetWindow(c, GW_HWNDNEXT)) {
                     Seen s{};
                     s.id = static_cast<int>(GetWindowLongPtrA(c, GWLP_ID));
                     char cls[64] = {};
                     GetClassNameA(c, cls, sizeof cls);
                     s.className = cls;
                     s.text = WindowText(c);
                     s.style = static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE));
                     GetWindowRect(c, &s.place);
                     MapWindowPoints(nullptr, rig.hwnd(), reinterpret_cast<POINT*>(&s.place), 2);
                     seen.push_back(s);
                   }
                   for (std::size_t i = 0; i < seen.size(); ++i) {
                     const auto& c = tpl::UpdateDialog().controls[i];
                     // The dialog manager converts place and size each on its own.
                     RECT r{c.x, c.y, c.cx, c.cy};
                     MapDialogRect(rig.hwnd(), &r);
                     seen[i].expected = {r.left, r.top, r.left + r.right, r.top + r.bottom};
                   }
                   return true;
                 },
                 [&] {
                   // Each line as its static control paints it: the colour message with the
                   // control's device context, then the font and colours it leaves there.
                   for (int id : {ctl::kProductLine, ctl::kStepLine, ctl::kStatusLine,
                                  ctl::kFirmwareFileLine}) {
                     HWND item = rig.Item(id);
                     HDC dc = GetDC(item);
                     SendMessageA(rig.hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                  reinterpret_cast<LPARAM>(item));
                     inDc.push_back(reinterpret_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT)));
                     colours.push_back(GetTextColor(dc));
                     modes.push_back(GetBkMode(dc));
                     ReleaseDC(item, dc);
                   }
                   boldFont = rig.window.boldFont();
                   PostMessageA(rig.hwnd(), WM_COMMAND, IDCANCEL, 0);
                   return true;
                 }});
  EXPECT_EQ(rig.Run(), IDCANCEL);

  ASSERT_NE(boldFont, nullptr);
  // The product line bold dark red, the step line bold in the step colour, the status line
  // (no session waiting) and the other lines as the dialog draws them.
  EXPECT_EQ(inDc[0], boldFont);
  EXPECT_EQ(inDc[1], boldFont);
  EXPECT_NE(inDc[2], boldFont);
  EXPECT_NE(inDc[3], boldFont);
  EXPECT_EQ(colours,
            (std::vector<COLORREF>{RGB(192, 0, 0), DialogAccess(*rig.dlg).m_crStepColor,
                                   GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOWTEXT)}));
  EXPECT_EQ(modes, (std::vector<int>{TRANSPARENT, TRANSPARENT, OPAQUE, OPAQUE}));
  EXPECT_EQ(caption, std::string(build_texts::kProductText) + " Firmware Update");
  const auto& controls = tpl::UpdateDialog().controls;
  ASSERT_EQ(seen.size(), controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const tpl::ControlTemplate& c = controls[i];
    const Seen& s = seen[i];
    SCOPED_TRACE("control " + std::to_string(c.id) + " (tab order " + std::to_string(i) + ")");
    EXPECT_EQ(s.id, c.id & 0xFFFF);  // tab order is creation order
    EXPECT_EQ(_stricmp(s.className.c_str(), tpl::Win32ClassName(c)), 0) << s.className;
    EXPECT_EQ(s.style & ~kChangingStyle, tpl::Win32Style(c) & ~kChangingStyle);
    if (!TextSetAtOpening(c)) {
      EXPECT_EQ(s.text, c.text);
    }
    if (c.id == ctl::kInstructions) {
      // Without a logo the instructions start at the logo caption's row.
      EXPECT_EQ(s.place.top, logoRowTop);
      EXPECT_EQ(s.place.bottom, s.expected.bottom);
      EXPECT_EQ(s.place.left, s.expected.left);
    } else {
      EXPECT_EQ(s.place.left, s.expected.left);
      EXPECT_EQ(s.place.top, s.expected.top);
      EXPECT_EQ(s.place.right, s.expected.right);
      EXPECT_EQ(s.place.bottom, s.expected.bottom);
    }
  }
  // Shown and hidden as the dialog opens: the unused button, the logo and its caption hidden;
  // COM3 offered on the first button and checked; "Done" has the focus.
  auto visible = [&](int id) {
    for (const Seen& s : seen) {
      if (s.id == id) return (s.style & WS_VISIBLE) != 0;
    }
    return false;
  };
  EXPECT_FALSE(visible(ctl::kDetailedInstructions));
  EXPECT_FALSE(visible(ctl::kLogo));
  EXPECT_FALSE(visible(ctl::kLogoCaption));
  EXPECT_TRUE(visible(ctl::kFirstPortButton));
  EXPECT_FALSE(visible(ctl::kFirstPortButton + 1));
  EXPECT_EQ(seen[3].text, "COM3");
  EXPECT_EQ(focusId, ctl::kDone);
}

TEST(NativeUpdateDialog, SystemMenuHoldsTheAboutItemAfterASeparator) {
  GuiRig rig;
  std::string itemText;
  UINT separatorState = 0, itemState = 0;
  int count = 0;
  Script script({[&] {
                   HMENU menu = GetSystemMenu(rig.hwnd(), FALSE);
                   count = GetMenuItemCount(menu);
                   char text[256] = {};
                   GetMenuStringA(menu, sysmenu::kAbout, text, sizeof text, MF_BYCOMMAND);
                   itemText = text;
                   separatorState = GetMenuState(menu, count - 2, MF_BYPOSITION);
                   itemState = GetMenuState(menu, count - 1, MF_BYPOSITION);
                   return true;
                 },
                 [&] {
                   PostMessageA(rig.hwnd(), WM_COMMAND, IDCANCEL, 0);
                   return true;
                 }});
  rig.Run();
  EXPECT_EQ(itemText, dialog_texts::AboutMenuItem());
  EXPECT_EQ(itemText, std::string("About ") + build_texts::kProductText +
                          " Update && Contact Information...");
  EXPECT_TRUE(separatorState & MF_SEPARATOR);
  EXPECT_FALSE(itemState & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR));
}

TEST(NativeUpdateDialog, EnterLeavesItOpenAndEscapeEndsItWhileIdle) {
  GuiRig rig;
  bool openAfterEnter = false;
  int focusAfterEnter = 0;
  std::string statusAfterEnter, statusBefore;
  Script script({[&] {
                   // Focus moved as Tab moves it: "Done" becomes the default button, which Enter
                   // would press.
                   SendMessageA(rig.hwnd(), WM_NEXTDLGCTL,
                                reinterpret_cast<WPARAM>(rig.Item(ctl::kDone)), TRUE);
                   statusBefore = WindowText(rig.Item(ctl::kStatusLine));
                   PressKey(VK_RETURN);
                   return true;
                 },
                 [&] {
                   openAfterEnter = IsWindow(rig.hwnd()) != FALSE;
                   focusAfterEnter = GetDlgCtrlID(GetFocus());
                   statusAfterEnter = WindowText(rig.Item(ctl::kStatusLine));
                   PressKey(VK_ESCAPE);
                   return true;
                 }});
  EXPECT_EQ(rig.Run(), IDCANCEL);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(openAfterEnter);
  EXPECT_EQ(focusAfterEnter, ctl::kDone);
  EXPECT_EQ(statusAfterEnter, statusBefore);
}

TEST(NativeUpdateDialog, EscapeAndTheCloseBoxDoNothingWhileAnUpdateWaits) {
  FaultPlan plan;
  plan.silentBootRequest = true;  // the session stays waiting for the device
  GuiRig rig(plan);
  bool openAfterEscape = false, openAfterClose = false, doneEnabledWhileWaiting = true;
  bool closeGreyed = false, aboutGreyed = false;
  Script script({[&] {
                   PostMessageA(rig.hwnd(), WM_COMMAND, ctl::kBeginCancel, 0);  // "Begin Update"
                   return true;
                 },
                 [&] { return rig.dlg->Session().IsWaiting(); },
                 [&] {
                   doneEnabledWhileWaiting = IsWindowEnabled(rig.Item(ctl::kDone)) != FALSE;
                   HMENU menu = GetSystemMenu(rig.hwnd(), FALSE);
                   closeGreyed = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED;
                   aboutGreyed = GetMenuState(menu, sysmenu::kAbout, MF_BYCOMMAND) & MF_GRAYED;
                   SetFocus(rig.Item(ctl::kBeginCancel));
                   PressKey(VK_ESCAPE);
                   return true;
                 },
                 [&] {
                   openAfterEscape = IsWindow(rig.hwnd()) != FALSE;
                   PostMessageA(rig.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
                   return true;
                 },
                 [&] {
                   openAfterClose = IsWindow(rig.hwnd()) != FALSE;
                   // "Cancel Update": the session ends and "Done" is back.
                   PostMessageA(rig.hwnd(), WM_COMMAND, ctl::kBeginCancel, 0);
                   return true;
                 },
                 [&] { return IsWindowEnabled(rig.Item(ctl::kDone)) != FALSE; },
                 [&] {
                   PostMessageA(rig.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box
                   return true;
                 }});
  EXPECT_EQ(rig.Run(), IDCANCEL);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(doneEnabledWhileWaiting);
  EXPECT_TRUE(closeGreyed);
  EXPECT_TRUE(aboutGreyed);
  EXPECT_TRUE(openAfterEscape);
  EXPECT_TRUE(openAfterClose);
}

// A double click on "Cancel Update", as the mouse delivers it to the button (down, up, double
// click, up): the first click cancels; the second, the same gesture, begins nothing, whether it
// comes once the button reads "Begin Update" again or is queued behind the first. A fresh click
// afterwards begins again.
TEST(NativeUpdateDialog, ADoubleClickOnCancelUpdateCancelsAndBeginsNothing) {
  for (const bool secondAfterTheCancel : {true, false}) {
    SCOPED_TRACE(secondAfterTheCancel ? "second click after the cancel" : "both clicks queued");
    FaultPlan plan;
    plan.silentBootRequest = true;
    GuiRig rig(plan);
    const auto mouse = [&](UINT message) {
      RECT r;
      GetClientRect(rig.Item(ctl::kBeginCancel), &r);
      const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
      PostMessageA(rig.Item(ctl::kBeginCancel), message,
                   message == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
    };
    int opensAfterDoubleClick = -1;
    std::string labelAfterDoubleClick;
    RunStepsThenClose(rig, {[&] {
                     PostMessageA(rig.hwnd(), WM_COMMAND, ctl::kBeginCancel, 0);
                     return true;
                   },
                   [&] { return rig.dlg->Session().IsWaiting(); },
                   [&] {
                     mouse(WM_LBUTTONDOWN);
                     mouse(WM_LBUTTONUP);
                     if (!secondAfterTheCancel) {
                       mouse(WM_LBUTTONDBLCLK);
                       mouse(WM_LBUTTONUP);
                     }
                     return true;
                   },
                   [&] { return !rig.dlg->Session().IsWaiting(); },
                   [&] {
                     if (secondAfterTheCancel) {
                       mouse(WM_LBUTTONDBLCLK);
                       mouse(WM_LBUTTONUP);
                     }
                     return true;
                   },
                   [&] { return true; },  // one more tick for what the clicks posted
                   [&] {
                     opensAfterDoubleClick = rig.base.line.OpenCount();
                     labelAfterDoubleClick = WindowText(rig.Item(ctl::kBeginCancel));
                     mouse(WM_LBUTTONDOWN);  // a fresh click begins
                     mouse(WM_LBUTTONUP);
                     return true;
                   },
                   [&] { return rig.dlg->Session().IsWaiting(); },
                   [&] {
                     PostMessageA(rig.hwnd(), WM_COMMAND, ctl::kBeginCancel, 0);  // cancel it
                     return true;
                   },
                   [&] { return !rig.dlg->Session().IsWaiting(); }});
    EXPECT_EQ(opensAfterDoubleClick, 1) << "the second click began a new session";
    EXPECT_EQ(labelAfterDoubleClick, "Begin Update");
    EXPECT_EQ(rig.base.line.OpenCount(), 2);
  }
}

// The arrow keys, through the dialog manager, move the focus among the shown port buttons only
// (round the group, checking the button they land on), never out to the frames, texts and
// buttons that follow the ports.
TEST(NativeUpdateDialog, ArrowKeysStayAmongTheShownPortButtons) {
  constexpr int kFirst = ctl::kFirstPortButton;
  struct Case {
    int ports;  // COM3, COM4, ... shown on the first buttons
    int from;
    UINT key;
    int to;
  };
  const Case cases[] = {
      {1, kFirst, VK_DOWN, kFirst},       {1, kFirst, VK_RIGHT, kFirst},
      {1, kFirst, VK_UP, kFirst},         {1, kFirst, VK_LEFT, kFirst},
      {3, kFirst, VK_DOWN, kFirst + 1},   {3, kFirst + 1, VK_RIGHT, kFirst + 2},
      {3, kFirst + 2, VK_DOWN, kFirst},   {3, kFirst + 2, VK_RIGHT, kFirst},
      {3, kFirst + 2, VK_UP, kFirst + 1}, {3, kFirst + 1, VK_LEFT, kFirst},
      {3, kFirst, VK_UP, kFirst + 2},     {3, kFirst, VK_LEFT, kFirst + 2},
  };
  for (int ports : {1, 3}) {
    GuiRig rig;
    for (int k = 1; k < ports; ++k) {
      rig.base.line.AddPort(kPort + k);
      rig.base.deviceMap.values.push_back(
          {"\\Device\\Serial" + std::to_string(2 + k), "COM" + std::to_string(kPort + k)});
    }
    struct Seen {
      const Case* c;
      int focus = 0;
      int checked = 0;
    };
    std::vector<Seen> seen;
    std::vector<Script::Step> steps;
    for (const Case& c : cases) {
      if (c.ports != ports) continue;
      steps.push_back([&rig, &c] {
        SendMessageA(rig.hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(rig.Item(c.from)), TRUE);
        CheckRadioButton(rig.hwnd(), kFirst, ctl::kLastPortButton, c.from);
        PressKey(c.key);
        return true;
      });
      steps.push_back([&rig, &seen, &c] {
        Seen s{&c};
        s.focus = GetDlgCtrlID(GetFocus());
        for (int id = kFirst; id <= ctl::kLastPortButton; ++id) {
          if (IsDlgButtonChecked(rig.hwnd(), id) == BST_CHECKED) s.checked = id;
        }
        seen.push_back(s);
        return true;
      });
    }
    RunStepsThenClose(rig, std::move(steps));
    for (const Seen& s : seen) {
      SCOPED_TRACE(std::to_string(ports) + " ports, key " + std::to_string(s.c->key) + " from " +
                   std::to_string(s.c->from));
      EXPECT_EQ(s.focus, s.c->to);
      EXPECT_EQ(s.checked, s.c->to);
    }
  }
}

TEST(NativeUpdateDialog, PerPageDispatchDropsWhatWouldStartAModalLoop) {
  struct Case {
    UINT message;
    bool dropped;
  };
  const Case cases[] = {
      {WM_NCLBUTTONDOWN, true}, {WM_NCRBUTTONDOWN, true}, {WM_SYSKEYDOWN, true},
      {WM_SYSCHAR, true},       {WM_CONTEXTMENU, true},   {WM_PAINT, false},
      {WM_TIMER, false},        {WM_LBUTTONDOWN, false},  {WM_KEYDOWN, false},
  };
  for (const Case& c : cases) {
    MSG msg{};
    msg.message = c.message;
    EXPECT_EQ(win32ui::UpdateDialogWindow::StartsModalLoop(msg), c.dropped) << c.message;
  }
}

}  // namespace
}  // namespace gui_test

namespace gui_test {
namespace {

// The firmware lines keep their texts; the checked image's SHA-256 and signer are their tool
// tips and the descriptions screen readers are given, and the About dialog's tip over its texts.
TEST(NativeUpdateDialog, TheFirmwareLinesAndTheAboutDialogTellTheChecksumAndSigner) {
  ASSERT_TRUE(win32ui::LoadRichEdit());
  std::vector<std::string> notes;
  FirmwareTrust trust;
  trust.keys = BuiltInFirmwareKeys(notes);
  GuiRig rig;
  SignWithDemoKey(rig.base.programDir.folder(), "9.99 test", "vt36_test.bin");
  rig.dlg->TrustFirmwareBy(&trust);
  const std::string identity =
      "SHA-256 " + minisign::HexText(minisign::Sha256(rig.base.programDir.Read("vt36_test.bin"))) +
      ", signed by Quorvane Systems demo key "
      "RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs";

  std::vector<std::string> tips, aboutTips;
  std::string fileLine, versionDescription, accessible;
  HWND about = nullptr;
  RunStepsThenClose(
      rig, {[&] {
              tips = win32ui::ControlDescriptions::ToolTipTexts(rig.hwnd());
              fileLine = WindowText(rig.Item(ctl::kFirmwareFileLine));
              versionDescription = rig.window.descriptions().Get(ctl::kFirmwareVersionLine);
              accessible = win32ui::ControlDescriptions::AccessibleDescription(
                  rig.Item(ctl::kFirmwareFileLine));
              PostMessageA(rig.hwnd(), WM_COMMAND, ctl::kContactInformation, 0);
              return true;
            },
            [&] { return (about = FindModalWindow(rig.hwnd())) != nullptr; },
            [&] {
              aboutTips = win32ui::ControlDescriptions::ToolTipTexts(about);
              PostMessageA(about, WM_COMMAND, IDOK, 0);
              return true;
            },
            [&] { return FindModalWindow(rig.hwnd()) == nullptr; }});

  EXPECT_EQ(std::count(tips.begin(), tips.end(), identity), 2) << ::testing::PrintToString(tips);
  EXPECT_EQ(fileLine.rfind("Firmware file  =  vt36_test.bin", 0), 0u) << fileLine;
  EXPECT_EQ(versionDescription, identity);
  // Wine keeps no annotations for screen readers (its IAccPropServices is a stub): there the
  // description is the system's own, which is empty for a text.
  if (!accessible.empty()) {
    EXPECT_EQ(accessible, identity);
  }
  std::printf("the file line's accessible description here: \"%s\"\n", accessible.c_str());
  EXPECT_EQ(aboutTips, (std::vector<std::string>{"Firmware vt36_test.bin: " + identity}));
}

}  // namespace
}  // namespace gui_test
