// The dialog's opening and closing: the order of the opening steps, and which way out gives a
// port lent by the serial test tool back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/dialog_access.h"
#include "support/dialog_rig.h"

namespace {

using TextLog = std::vector<std::pair<int, std::string>>;

// Index of the first text set on `id` (with `text`, when given) at or after `from`.
std::size_t Find(const TextLog& log, int id, std::size_t from = 0,
                 const std::string* text = nullptr) {
  for (std::size_t i = from; i < log.size(); ++i) {
    if (log[i].first == id && (text == nullptr || log[i].second == *text)) return i;
  }
  return log.size();
}

TEST(DialogOpening, RunsItsStepsInOrder) {
  DialogRig rig;
  rig.programDir.Write("Kadro_VT36_Psion_Base.txt", std::string("2.05\nfw.bin\n"));
  rig.programDir.Write("fw.bin", std::vector<std::uint8_t>(300, 0x11));
  rig.deviceMap.values = {{"\\Device\\Serial0", "COM3"}};

  ASSERT_EQ(rig.dlg->OnInitDialog(), 1);

  const TextLog& log = rig.window.textLog();
  const std::string empty;
  // Instructions, then the description (product line, firmware file line, version line),
  // then the step line emptied, then the refresh (port labels, the version line again).
  const std::size_t instructions = Find(log, ctl::kInstructions);
  const std::size_t product = Find(log, ctl::kProductLine);
  const std::size_t file = Find(log, ctl::kFirmwareFileLine);
  const std::size_t version = Find(log, ctl::kFirmwareVersionLine);
  const std::size_t step = Find(log, ctl::kStepLine, 0, &empty);
  const std::size_t portLabel = Find(log, ctl::kFirstPortButton);
  const std::size_t versionAgain = Find(log, ctl::kFirmwareVersionLine, version + 1);
  ASSERT_LT(versionAgain, log.size());
  EXPECT_LT(instructions, product);
  EXPECT_LT(product, file);
  EXPECT_LT(file, version);
  EXPECT_LT(version, step);
  EXPECT_LT(step, portLabel);
  EXPECT_LT(portLabel, versionAgain);
  EXPECT_EQ(log[portLabel].second, "COM3");

  EXPECT_FALSE(rig.window.IsDlgItemVisible(ctl::kDetailedInstructions));
  EXPECT_TRUE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_FALSE(rig.dlg->Session().IsWaiting());
  EXPECT_FALSE(rig.dlg->Session().BootRequestSeen());
  EXPECT_TRUE(rig.window.timerRunning());
  EXPECT_NE(DialogAccess(*rig.dlg).m_nTimer, 0u);
}

TEST(DialogClosing, DoneGivesALentPortBackAndDestroyAloneDoesNot) {
  DialogRig rig;
  rig.topWindows.windows.push_back({"Quorvane Serial Test Program - COM3", true});
  DialogAccess(*rig.dlg).m_nTimer = rig.window.SetTimer(kUpdateTimerId, kUpdateTimerPeriodMs);
  DialogAccess(*rig.dlg).m_nLentPort = 3;

  rig.dlg->WindowProc(wm::kDestroy, 0, 0);
  EXPECT_FALSE(rig.window.timerRunning());
  EXPECT_TRUE(rig.topWindows.posts.empty());
  EXPECT_EQ(DialogAccess(*rig.dlg).m_nLentPort, 3);

  rig.dlg->WindowProc(wm::kCommand, ctl::kDone, 0);
  ASSERT_EQ(rig.topWindows.posts.size(), 1u);
  EXPECT_EQ(rig.topWindows.posts[0].wParam, 1002u);
  EXPECT_EQ(rig.topWindows.posts[0].lParam, 3);
  EXPECT_EQ(DialogAccess(*rig.dlg).m_nLentPort, -1);
  EXPECT_EQ(rig.window.endResult(), std::optional<int>(ctl::kDone));
}

}  // namespace
