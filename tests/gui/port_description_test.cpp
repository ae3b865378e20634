// A port the system says cannot be used now carries the reason on its radio button, as a tool
// tip and as the accessible description a screen reader reads.
#include <gtest/gtest.h>

#include "gui_rig.h"

namespace {

using namespace gui_test;

TEST(UpdateWindow, AnUnusablePortSaysWhyOnItsButton) {
  GuiRig rig;
  rig.deviceMap.values = {{"\\Device\\Serial0", "COM1"},
                          {"\\Device\\Serial1", "COM" + std::to_string(kPort)}};
  rig.deviceMap.obstacles[1] = "no permission: group dialout";
  rig.Click(ctl::kRefreshPorts);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Control(ctl::kFirstPortButton + 1)->isVisible(); }));

  QWidget* com1 = rig.Control(ctl::kFirstPortButton);
  QWidget* com3 = rig.Control(ctl::kFirstPortButton + 1);
  const QString why = QStringLiteral("COM1 cannot be used now (no permission: group dialout)");
  EXPECT_EQ(com1->toolTip(), why);
  EXPECT_EQ(com1->accessibleDescription(), why);
  EXPECT_EQ(com3->toolTip(), QString());
  EXPECT_EQ(com3->accessibleDescription(), QString());
  // The usable port is the one checked.
  EXPECT_EQ(rig.window.GetCheckedRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton),
            ctl::kFirstPortButton + 1);
}

}  // namespace
