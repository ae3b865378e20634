// Control ids, commands and messages of the update dialog.
#pragma once

#include <cstdint>

namespace ctl {
inline constexpr int kOk = 1;              // IDOK: Enter; does nothing
inline constexpr int kDone = 2;            // IDCANCEL: "Done", Escape, Close
inline constexpr int kBeginCancel = 1006;  // "Begin Update" / "Cancel Update"
inline constexpr int kBootLoaderLine = 1007;
inline constexpr int kFirmwareFileLine = 1008;
inline constexpr int kFirmwareVersionLine = 1009;
inline constexpr int kProgressLine = 1010;
inline constexpr int kStatusLine = 1011;
inline constexpr int kRefreshPorts = 1012;
inline constexpr int kStepLine = 1014;
inline constexpr int kContactInformation = 1016;
inline constexpr int kProductLine = 1017;
inline constexpr int kDetailedInstructions = 1022;
inline constexpr int kLogoCaption = 1032;
inline constexpr int kLogo = 1033;
inline constexpr int kInstructions = 1100;
inline constexpr int kFirstPortButton = 2001;
inline constexpr int kLastPortButton = 2022;
inline constexpr int kPortButtonCount = 22;
}  // namespace ctl

// Window messages, with the Win32 numbers.
namespace wm {
inline constexpr unsigned kDestroy = 0x0002;
inline constexpr unsigned kPaint = 0x000F;
inline constexpr unsigned kCommand = 0x0111;
inline constexpr unsigned kSysCommand = 0x0112;
inline constexpr unsigned kTimer = 0x0113;
inline constexpr unsigned kMouseMove = 0x0200;
inline constexpr unsigned kLButtonDown = 0x0201;
inline constexpr unsigned kLButtonUp = 0x0202;
inline constexpr unsigned kLButtonDblClk = 0x0203;
inline constexpr unsigned kRButtonDown = 0x0204;
inline constexpr unsigned kRButtonUp = 0x0205;
inline constexpr unsigned kUser = 0x0400;
inline constexpr unsigned kApp = 0x8000;
}  // namespace wm

inline constexpr unsigned WM_BOOT_REQUEST = wm::kUser + 101;        // 1125
inline constexpr unsigned WM_PREPARATION_FAILED = wm::kUser + 102;  // 1126
// A front end's request to cancel a session that waits for the boot request (the console's
// Ctrl-C). Unlike a press of the Begin/Cancel button it never starts a session.
inline constexpr unsigned WM_CANCEL_REQUEST = wm::kUser + 103;  // 1127

// System menu commands.
namespace sysmenu {
inline constexpr unsigned kClose = 0xF060;  // SC_CLOSE
inline constexpr unsigned kAbout = 16;
}  // namespace sysmenu

inline constexpr unsigned kUpdateTimerId = 10;
inline constexpr unsigned kUpdateTimerPeriodMs = 500;
