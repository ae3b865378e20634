// The About dialog's logic, the update dialog's colour rules by state, and the paths that open
// the About dialog or close the update dialog, before and during a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_texts.h"
#include "ui/about_dlg.h"
#include "unit/engine/engine_rig.h"

namespace {

using namespace engine_test;

// Stands in for the real shell: it launches nothing, keeps each target in call order and reports
// success, so a test can compare the exact list of what would have been opened.
class RecordingShell : public Shell {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

// Taken from the build's own texts, so the expected links below follow those addresses instead of
// repeating them.
const std::string kSales = build_texts::kSalesEmail;
const std::string kSupport = build_texts::kSupportEmail;
const std::string kWeb = build_texts::kWebAddress;

// Addresses are found inside the text, not matched as a whole: the last check puts the web address
// in front of the sales address and still gets the mail link. The subject's spaces must be written
// as %20 in the link.
TEST(AboutDialog, LinkTargets) {
  EXPECT_EQ(CAboutDlg::LinkTarget(kSales),
            "mailto:" + kSales + "?Subject=Firmware%20Update%20Program");
  EXPECT_EQ(CAboutDlg::LinkTarget(kSupport),
            "mailto:" + kSupport + "?Subject=Firmware%20Update%20Program");
  EXPECT_EQ(CAboutDlg::LinkTarget(kWeb), "http://" + kWeb);
  // Text with no known address gives no value at all, which a click must take as nothing to open.
  EXPECT_EQ(CAboutDlg::LinkTarget("somewhere else"), std::nullopt);
  // The sales address is looked for first.
  EXPECT_EQ(CAboutDlg::LinkTarget(kWeb + " " + kSales), CAboutDlg::LinkTarget(kSales));
}

TEST(AboutDialog, OnlyALeftButtonPressOpensTheTarget) {
  RecordingShell shell;
  CAboutDlg about(&shell);
  // Every message comes with a valid address, so only the kind of message can be the reason that
  // nothing opens.
  for (unsigned message : {wm::kMouseMove, wm::kLButtonUp, wm::kLButtonDblClk, wm::kRButtonDown,
                           wm::kRButtonUp, 0x0020u /* WM_SETCURSOR */}) {
    EXPECT_EQ(about.OnLinkClick(message, kSales), 0);
  }
  EXPECT_TRUE(shell.opened.empty());
  // The handler returns 0 whether or not it opens something, so the shell's list is what tells the
  // two presses apart: one entry, from the first.
  EXPECT_EQ(about.OnLinkClick(wm::kLButtonDown, kSupport), 0);
  EXPECT_EQ(about.OnLinkClick(wm::kLButtonDown, "not an address"), 0);
  EXPECT_EQ(shell.opened, std::vector<std::string>{"mailto:" + kSupport +
                                                   "?Subject=Firmware%20Update%20Program"});
  EXPECT_EQ(CAboutDlg::OnLinkSetFocus(), 1);
}

TEST(AboutDialog, TextsSetWhenItOpens) {
  EXPECT_EQ(CAboutDlg::Caption(), "About Tallyvane VT3.6 Vavar Azidor Eviv Update");
  const auto texts = CAboutDlg::InitialTexts();
  std::vector<int> ids;
  for (const auto& [id, text] : texts) ids.push_back(id);
  // The order matters as well as the ids, because the checks below pick texts by position:
  // texts[5] belongs to 1081, the web address.
  EXPECT_EQ(ids, (std::vector<int>{1019, 1015, 1014, 1013, 1018, 1081, 1082, 1083}));
  EXPECT_EQ(texts[0].second, "Tallyvane Wireless Vavar Azidor Eviv Firmware Update");
  EXPECT_EQ(texts[1].second, "Version 2.0.0.64");
  EXPECT_EQ(texts[2].second, "Released July 12, 2018");
  EXPECT_EQ(texts[4].second,
            "This update utility can only be used to update the Tallyvane\nVT3.6 Vavar Azidor "
            "Eviv firmware in Kadro Mobile.\nThis update requires the Handheld to be placed in the "
            "Docking Station.");
  EXPECT_EQ(texts[5].second, kWeb);
  EXPECT_EQ(texts[6].second, kSales);
  EXPECT_EQ(texts[7].second, kSupport);
}

constexpr Colour kDarkRed = Rgb(192, 0, 0);
constexpr Colour kGreen = Rgb(0, 128, 0);
// A default CtlColor is the answer for a control whose colours are left alone.
const CtlColor kUnchanged{};

TEST(UpdateDialogColours, ByControlAndState) {
  FaultPlan plan;
  plan.silentBootRequest = true;  // the session stays waiting
  EngineRig s(plan);
  CBrisk_UpdateDlg& dlg = s.dlg();
  // Idle, before "Begin Update".
  EXPECT_EQ(dlg.OnCtlColor(ctl::kProductLine), (CtlColor{true, true, kDarkRed, true}));
  EXPECT_EQ(dlg.OnCtlColor(ctl::kLogoCaption), (CtlColor{true, true, kDarkRed, true}));
  EXPECT_EQ(dlg.OnCtlColor(ctl::kStatusLine), kUnchanged);
  for (int id : {ctl::kBootLoaderLine, ctl::kFirmwareFileLine, ctl::kInstructions, ctl::kDone}) {
    EXPECT_EQ(dlg.OnCtlColor(id), kUnchanged) << id;
  }
  // The same button begins and cancels, so the second press below ends the wait that this one
  // starts.
  s.Press();
  ASSERT_TRUE(dlg.Session().IsWaiting());
  EXPECT_EQ(dlg.OnCtlColor(ctl::kStatusLine), (CtlColor{true, true, kDarkRed, true}));
  EXPECT_EQ(dlg.OnCtlColor(ctl::kStepLine), (CtlColor{true, true, kGreen, true}));
  s.Press();  // cancel
  ASSERT_FALSE(dlg.Session().IsWaiting());
  // The status line is red only during the wait, while the step line stays green after the cancel.
  EXPECT_EQ(dlg.OnCtlColor(ctl::kStatusLine), kUnchanged);
  EXPECT_EQ(dlg.OnCtlColor(ctl::kStepLine), (CtlColor{true, true, kGreen, true}));
}

// Commands that open the About dialog or close the window, with the session idle and waiting.
struct CommandCase {
  // Also becomes the test's name suffix, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  unsigned message;
  std::uintptr_t wParam;
  // What is expected of an idle session; while one waits, neither effect may happen.
  bool opensAbout;
  bool closes;
};

// GoogleTest finds this by argument type and prints the name in failures instead of the struct's
// raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

class DialogCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(DialogCommands, ActWhenIdleAndNotWhileTheSessionWaits) {
  const CommandCase& c = GetParam();
  for (bool waiting : {false, true}) {
    FaultPlan plan;
    plan.silentBootRequest = true;
    // A new rig for each pass, so openings and end results from the idle pass can't carry over
    // into the waiting one.
    EngineRig s(plan);
    if (waiting) {
      s.Press();
      ASSERT_TRUE(s.dlg().Session().IsWaiting());
    }
    s.dlg().WindowProc(c.message, c.wParam, 0);
    const bool acts = !waiting;
    // The condition groups as (acts && opensAbout): ContactInformation expects 1 opening when idle
    // and 0 while waiting.
    EXPECT_EQ(s.window().aboutOpenings(), acts && c.opensAbout ? 1 : 0) << waiting;
    EXPECT_EQ(s.window().endResult().has_value(), acts && c.closes) << waiting;
    if (acts && c.closes) {
      EXPECT_EQ(*s.window().endResult(), ctl::kDone);
    }
    // An idle dialog has not opened the port; a waiting one must still hold it after the ignored
    // command.
    EXPECT_EQ(s.rig.line.IsOpen(), waiting) << "the session keeps its port";
  }
}

INSTANTIATE_TEST_SUITE_P(
    UpdateDialog, DialogCommands,
    testing::Values(CommandCase{"ContactInformation", wm::kCommand, ctl::kContactInformation, true,
                                false},
                    CommandCase{"SystemMenuAbout", wm::kSysCommand, sysmenu::kAbout, true, false},
                    CommandCase{"DoneOrEscape", wm::kCommand, ctl::kDone, false, true},
                    CommandCase{"CloseBox", wm::kSysCommand, sysmenu::kClose, false, true}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// A plain test may share the name because the parameterised suite is registered as
// UpdateDialog/DialogCommands.
TEST(DialogCommands, EnterDoesNothing) {
  EngineRig s;
  // Windows dialogs turn Enter into this command, so it must neither close the window nor start an
  // update.
  s.dlg().WindowProc(wm::kCommand, ctl::kOk, 0);
  EXPECT_FALSE(s.window().endResult().has_value());
  EXPECT_EQ(s.window().aboutOpenings(), 0);
  EXPECT_TRUE(s.window().IsDlgItemEnabled(ctl::kBeginCancel));
}

}  // namespace
