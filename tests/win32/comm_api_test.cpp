// The comm calls where no port is needed; a whole update over a real port runs in
// tools/wine/whole-update.sh.
#include <gtest/gtest.h>

#include "platform/win32/win32_comm_api.h"

namespace {

TEST(Win32CommApi, DeviceNamesAreTheWin32Form) {
  EXPECT_EQ(CommDeviceName(3), "\\\\.\\COM3");
  EXPECT_EQ(CommDeviceName(100), "\\\\.\\COM100");
}

TEST(Win32CommApi, PortNamesGiveTheirNumber) {
  struct Case {
    const char* name;
    int port;
  };
  for (const Case& c : {Case{"COM3", 3}, Case{"com12", 12}, Case{"\\\\.\\COM100", 100},
                        Case{"COM101", -1}, Case{"COM0", -1}, Case{"COM03", -1}, Case{"COM", -1},
                        Case{"COM-1", -1}, Case{"COM3x", -1}, Case{"LPT1", -1},
                        Case{"/dev/ttyUSB0", -1}, Case{"\\\\.\\COM", -1}, Case{"", -1},
                        // the old device name with its colon, as Windows takes it
                        Case{"COM5:", 5}, Case{"com12:", 12}, Case{"COM5::", -1},
                        Case{"\\\\.\\COM5:", -1}, Case{"COM:", -1}}) {
    EXPECT_EQ(PortNumberFromName(c.name), c.port) << c.name;
  }
}

TEST(Win32CommApi, AMissingPortDoesNotOpenAndSaysWhy) {
  Win32CommApi comm;
  EXPECT_EQ(comm.CreateFile(CommDeviceName(99)), kInvalidCommHandle);
  EXPECT_EQ(comm.LastOpenError().cause, CommOpenError::Cause::kGone);
  EXPECT_EQ(comm.LastOpenError().device, "COM99");
  EXPECT_EQ(comm.CreateFile("C:\\windows\\win.ini"), kInvalidCommHandle);  // not a device
  EXPECT_EQ(comm.LastOpenError().cause, CommOpenError::Cause::kNotSerialPort);
}

}  // namespace
