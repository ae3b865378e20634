// The comm calls where no port is needed; a whole update over a real port runs in
// tools/wine/whole-update.sh.
#include <gtest/gtest.h>

#include "platform/win32/win32_comm_api.h"

namespace {

TEST(Win32CommApi, DeviceNamesAreTheWin32Form) {
  EXPECT_EQ(CommDeviceName(3), "\\\\.\\COM3");
  EXPECT_EQ(CommDeviceName(100), "\\\\.\\COM100");
}

TEST(Win32CommApi, AMissingPortDoesNotOpen) {
  Win32CommApi comm;
  EXPECT_EQ(comm.CreateFile(CommDeviceName(99)), kInvalidCommHandle);
  EXPECT_EQ(comm.CreateFile("C:\\windows\\win.ini"), kInvalidCommHandle);  // not a device
}

}  // namespace
