// When the native window cannot open the chosen port, the box keeps its first line and its
// cause line is what the port check finds for that port: here an adapter plugged in without a
// driver, which leaves its port missing.
#include <gtest/gtest.h>

#include "gui_rig.h"
#include "platform/win32/win32_comm_api.h"
#include "platform/win32/win32_port_check.h"
#include "platform/open_error_text.h"
#include "support/fake_port_devices.h"
#include "ui/dialog_ids.h"

namespace gui_test {
namespace {

TEST(NativeUpdateDialog, AnOpenFailuresCauseLineIsThePortChecksFinding) {
  ListedPortDevices devices;
  devices.withoutDriver = {FtdiWithoutDriver()};
  MapRegistry registry;
  Win32CommApi comm(devices, registry);
  GuiRig rig({}, &comm);
  // A port the system's comm calls do not know: opening it fails as for an unplugged adapter.
  rig.base.deviceMap.values = {{"\\Device\\Serial96", "COM97"}};
  std::string boxText;
  Script script({[&] {
                   PostMessageA(rig.hwnd(), WM_COMMAND, ctl::kBeginCancel, 0);  // "Begin Update"
                   return true;
                 },
                 [&] {
                   HWND box = FindModalWindow(rig.hwnd());
                   if (box == nullptr) return false;
                   boxText = LongestStaticText(box);
                   PostMessageA(box, WM_COMMAND, IDOK, 0);
                   return true;
                 },
                 [&] { return FindModalWindow(rig.hwnd()) == nullptr; },
                 [&] {
                   PostMessageA(rig.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
                   return true;
                 }});
  EXPECT_EQ(rig.Run(), IDCANCEL);
  EXPECT_TRUE(script.finished());

  const WinPortFindings findings = Win32PortCheck(devices, registry).Check("COM97", comm);
  ASSERT_FALSE(findings.Ready());
  ASSERT_EQ(findings.obstacle->cause, CommOpenError::Cause::kNoDriver);
  EXPECT_EQ(boxText.rfind("Unable to open serial port COM97", 0), 0u) << boxText;
  EXPECT_NE(boxText.find("\n" + DescribeOpenError(*findings.obstacle)), std::string::npos)
      << boxText;
}

}  // namespace
}  // namespace gui_test
