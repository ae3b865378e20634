// The native About dialog: template 100 with rich edit link fields. A left-button press on a
// link opens its target through the Shell seam; nothing else does; a link never keeps the focus.
#include "about_dialog.h"

#include <gtest/gtest.h>
#include <richedit.h>

#include "build_texts.h"
#include "gui_rig.h"
#include "platform/win32/win32_shell.h"
#include "support/dialog_access.h"
#include "ui/dialog_template.h"

namespace gui_test {
namespace {

// Blanks are written as %20, since a URL may not hold a raw one. Both mail links are expected to
// carry this same subject.
const std::string kSubject = "?Subject=Firmware%20Update%20Program";

// Sends the link notification the rich edit control sends for `mouseMessage` over its text.
void NotifyLink(HWND about, int id, UINT mouseMessage) {
  HWND field = GetDlgItem(about, id);
  ENLINK link{};
  link.nmhdr.hwndFrom = field;
  link.nmhdr.idFrom = static_cast<UINT_PTR>(id);
  link.nmhdr.code = EN_LINK;
  link.msg = mouseMessage;
  link.chrg.cpMin = 0;
  link.chrg.cpMax = GetWindowTextLengthA(field);
  // Sent, not posted: the dialog has handled the notification when this returns, so a step can
  // check the shell's list at once.
  SendMessageA(about, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&link));
}

// The steps only gather most of what they see into these locals, because the About window is gone
// by the time Run returns; the bulk of the checks follow after it.
TEST(NativeAboutDialog, LinkPressesOpenTheirTargetsAndLinksNeverKeepTheFocus) {
  ASSERT_TRUE(win32ui::LoadRichEdit());
  GuiRig rig;
  HWND about = nullptr;
  struct Press {
    int id;
    UINT mouse;
    std::size_t opensBefore;
  };
  std::vector<int> focusAfter;
  std::vector<std::string> linkTexts, linkClasses;
  std::vector<bool> linkEffect;
  std::string caption;
  int focusAtOpening = 0;
  Script script(
      {[&] {
         // Posted so that the step returns at once. A sent command would stay inside the About
         // dialog's modal loop, and the script runs no further step while one is still running.
         PostMessageA(rig.hwnd(), WM_COMMAND, ctl::kContactInformation, 0);
         return true;
       },
       [&] { return (about = FindModalWindow(rig.hwnd())) != nullptr; },
       [&] {
         caption = WindowText(about);
         focusAtOpening = GetDlgCtrlID(GetFocus());
         for (int id : {1081, 1082, 1083}) {
           HWND field = GetDlgItem(about, id);
           char cls[64] = {};
           GetClassNameA(field, cls, sizeof cls);
           linkClasses.push_back(cls);
           linkTexts.push_back(WindowText(field));
           CHARFORMAT2A f{};
           f.cbSize = sizeof f;
           // The whole text is selected because SCF_SELECTION reports on the selection. CFM_LINK
           // is set in the mask only if the effect is the same throughout, so a field that is only
           // partly a link yields false.
           SendMessageA(field, EM_SETSEL, 0, -1);
           SendMessageA(field, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
           linkEffect.push_back((f.dwMask & CFM_LINK) && (f.dwEffects & CFE_LINK));
         }
         // Mouse moves, releases, double clicks and the right button open nothing.
         for (UINT m :
              {WM_MOUSEMOVE, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_SETCURSOR}) {
           NotifyLink(about, 1082, m);
         }
         // Checked before the presses below, which do add entries to the list.
         EXPECT_TRUE(rig.shell.opened.empty());
         // The order of the presses fixes the order of the expected targets: sales mail, support
         // mail, then the web address.
         for (int id : {1082, 1083, 1081}) NotifyLink(about, id, WM_LBUTTONDOWN);
         // Focus given to each link field goes straight on to OK.
         for (int id : {1081, 1082, 1083}) {
           SetFocus(GetDlgItem(about, id));
           // Read right after SetFocus, with no message loop in between, so the field has to pass
           // the focus on within that call.
           focusAfter.push_back(GetDlgCtrlID(GetFocus()));
         }
         // The key is only posted here; its effect on the focus is read in the next step, after
         // the dialog's loop has handled it.
         PressKey(VK_TAB);  // Tab stays on OK, the only tab stop
         return true;
       },
       [&] {
         // The fourth entry of focusAfter, the one for Tab; the first three come from the link
         // fields.
         focusAfter.push_back(GetDlgCtrlID(GetFocus()));
         PressKey(VK_RETURN);  // OK, the default button, ends the About dialog
         return true;
       },
       [&] { return FindModalWindow(rig.hwnd()) == nullptr; },
       [&] {
         // Closes the update dialog as well, so that Run returns IDCANCEL and the test can go on.
         PostMessageA(rig.hwnd(), WM_COMMAND, IDCANCEL, 0);
         return true;
       }});
  EXPECT_EQ(rig.Run(), IDCANCEL);
  EXPECT_TRUE(script.finished());

  EXPECT_EQ(caption, std::string("About ") + build_texts::kProductText + " Update");
  EXPECT_EQ(focusAtOpening, IDOK);
  for (const std::string& cls : linkClasses) EXPECT_EQ(cls, "RichEdit20A");
  EXPECT_EQ(linkTexts, (std::vector<std::string>{build_texts::kWebAddress, build_texts::kSalesEmail,
                                                 build_texts::kSupportEmail}));
  EXPECT_EQ(linkEffect, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(rig.shell.opened, (std::vector<std::string>{
                                  std::string("mailto:") + build_texts::kSalesEmail + kSubject,
                                  std::string("mailto:") + build_texts::kSupportEmail + kSubject,
                                  std::string("http://") + build_texts::kWebAddress}));
  EXPECT_EQ(focusAfter, (std::vector<int>{IDOK, IDOK, IDOK, IDOK}));
}

TEST(NativeAboutDialog, TheSystemMenuItemOpensTheSameDialog) {
  ASSERT_TRUE(win32ui::LoadRichEdit());
  GuiRig rig;
  std::string caption;
  Script script({[&] {
                   PostMessageA(rig.hwnd(), WM_SYSCOMMAND, sysmenu::kAbout, 0);
                   return true;
                 },
                 [&] { return FindModalWindow(rig.hwnd()) != nullptr; },
                 [&] {
                   // Looked up afresh, as the step before only waited for the window and kept no
                   // handle.
                   HWND about = FindModalWindow(rig.hwnd());
                   caption = WindowText(about);
                   PostMessageA(about, WM_COMMAND, IDCANCEL, 0);  // Escape / the close box
                   return true;
                 },
                 [&] { return FindModalWindow(rig.hwnd()) == nullptr; },
                 [&] {
                   PostMessageA(rig.hwnd(), WM_COMMAND, IDCANCEL, 0);
                   return true;
                 }});
  rig.Run();
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(caption, std::string("About ") + build_texts::kProductText + " Update");
}

// What the system's ShellExecuteA was asked to open, through the real shell of the program.
std::vector<std::string> g_shellExecuted;
HINSTANCE WINAPI RecordShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR,
                                    INT) {
  g_shellExecuted.push_back(std::string(verb ? verb : "") + " " + (file ? file : "") +
                            (parameters ? std::string(" ") + parameters : std::string()));
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));  // above 32: opened
}

TEST(NativeAboutDialog, TheLinksReachTheSystemAsValidAddresses) {
  ASSERT_TRUE(win32ui::LoadRichEdit());
  // The list is global, so entries from an earlier run in the same process would otherwise be
  // counted too.
  g_shellExecuted.clear();
  GuiRig rig;
  Win32Shell shell(&RecordShellExecute);
  // Replaces the rig's recording shell before the dialog runs, so a link press passes through the
  // program's own Win32Shell and stops only at the recorder. The pointer is borrowed: `shell` has
  // to outlive the run.
  DialogAccess(*rig.dlg).m_shell = &shell;
  HWND about = nullptr;
  Script script({[&] {
                   PostMessageA(rig.hwnd(), WM_COMMAND, ctl::kContactInformation, 0);
                   return true;
                 },
                 [&] { return (about = FindModalWindow(rig.hwnd())) != nullptr; },
                 [&] {
                   for (int id : {1082, 1083, 1081}) NotifyLink(about, id, WM_LBUTTONDOWN);
                   // Posted, so the step finishes before the About dialog ends; the next step
                   // waits until it has gone.
                   PostMessageA(about, WM_COMMAND, IDOK, 0);
                   return true;
                 },
                 [&] { return FindModalWindow(rig.hwnd()) == nullptr; },
                 [&] {
                   PostMessageA(rig.hwnd(), WM_COMMAND, IDCANCEL, 0);
                   return true;
                 }});
  rig.Run();
  EXPECT_TRUE(script.finished());
  // A mail address with its subject and no blank anywhere: a valid URL for any mail program.
  const std::string subject = "?Subject=Firmware%20Update%20Program";
  // Comparing whole strings also shows that no parameters were passed, since they would appear
  // after the address.
  EXPECT_EQ(g_shellExecuted, (std::vector<std::string>{
                                 std::string("open mailto:") + build_texts::kSalesEmail + subject,
                                 std::string("open mailto:") + build_texts::kSupportEmail + subject,
                                 std::string("open http://") + build_texts::kWebAddress}));
}

}  // namespace
}  // namespace gui_test
