#include "screen_fit.h"

#include <algorithm>
#include <cmath>

namespace win32ui {
namespace {

constexpr int kBaseDpi = 96;  // 100 %

// GetDpiForWindow exists from Windows 10 1607 on; older systems have one DPI for all screens.
int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The dialog manager's base units for a dialog font: the average width of the 52 letters,
// rounded, and the font's height.
tpl::DialogBaseUnits BaseUnits(const char* face, int points, int dpi) {
  LOGFONTA lf{};
  // Negative asks for character height without internal leading: 8 points at 96 DPI give -11.
  lf.lfHeight = -MulDiv(points, dpi, 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
  HFONT font = CreateFontIndirectA(&lf);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SIZE letters{};
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32A(dc, kLetters, 52, &letters);
  // A font still selected into a device context cannot be deleted, so the old one goes back first.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  // Halving with rounding: a total width of 338 gives 13, then 7 for an average of 6.5.
  return {(letters.cx / 26 + 1) / 2, static_cast<int>(tm.tmHeight)};
}

}  // namespace

RECT WorkArea(HWND window) {
  HMONITOR monitor = window ? MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                            : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (monitor && GetMonitorInfoA(monitor, &info)) return info.rcWork;
  RECT area{};
  if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) return area;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

int WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once by name; where it is absent the pointer stays null and SystemDpi answers.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  if (window && getDpiForWindow) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return SystemDpi();
}

int FittingPointSize(const tpl::DialogTemplate& t, const RECT& area, int dpi) {
  // On a monitor of more than 96 dpi each point has more pixels: the floor is text as large on
  // the screen as the smallest size is at 96 dpi, so that a small screen at 150 % still shows the
  // whole dialog.
  const double perPoint = dpi > kBaseDpi ? static_cast<double>(kBaseDpi) / dpi : 1.0;
  const int smallest = std::max(
      1, static_cast<int>(std::ceil(t.fontPoints * tpl::kSmallestFontScale * perPoint - 1e-9)));
  const LONG roomW = area.right - area.left;
  const LONG roomH = area.bottom - area.top;
  for (int points = t.fontPoints; points > smallest; --points) {
    const tpl::DialogBaseUnits units = BaseUnits(t.fontFace, points, dpi);
    // The dialog manager maps dialog units with MulDiv, which rounds.
    RECT frame{0, 0, MulDiv(t.cx, units.averageCharWidth, 4), MulDiv(t.cy, units.charHeight, 8)};
    AdjustWindowRectEx(&frame, tpl::Win32DialogStyle(t), FALSE, tpl::Win32DialogExStyle(t));
    if (frame.right - frame.left <= roomW && frame.bottom - frame.top <= roomH) return points;
  }
  return smallest;
}

int FittingPointSize(const tpl::DialogTemplate& t, HWND owner) {
  return FittingPointSize(t, WorkArea(owner), WindowDpi(owner));
}

void PlaceInWorkArea(HWND dialog) {
  RECT r{};
  GetWindowRect(dialog, &r);
  const RECT area = WorkArea(dialog);
  // PlaceInArea takes the area as left, top, width and height, unlike a RECT.
  const tpl::Point p =
      tpl::PlaceInArea(r.right - r.left, r.bottom - r.top,
                       {area.left, area.top, area.right - area.left, area.bottom - area.top});
  MoveWindow(dialog, p.x, p.y, r.right - r.left, r.bottom - r.top, TRUE);
}

}  // namespace win32ui
