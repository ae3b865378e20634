// Dialog templates 100 (About) and 102 (the update dialog) as data: every realisation of the
// windows (Qt, a native Windows dialog) builds the same controls from these tables, with the
// same ids, kinds, texts, places in dialog units and tab order.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tpl {

inline constexpr int kUpdateDialog = 102;
inline constexpr int kAboutDialog = 100;
inline constexpr int kIconResource = 128;
inline constexpr int kLogoResource = 139;
inline constexpr int kNoId = -1;  // IDC_STATIC: a control nobody addresses

enum class Kind {
  kPushButton,   // a push button (kDefault: the default one)
  kRadioButton,  // an automatic radio button
  kGroupBox,     // a frame with a title
  kStatic,       // a line or block of text
  kPicture,      // shows a bitmap resource
  kIcon,         // shows an icon resource
  kLinkField,    // a one-line read-only text that is one link (rich edit on Windows)
};

// Style flags, each named after the Windows style it stands for.
enum Style : unsigned {
  kTabStop = 1u << 0,           // WS_TABSTOP
  kGroup = 1u << 1,             // WS_GROUP: starts a group of controls
  kDefault = 1u << 2,           // BS_DEFPUSHBUTTON
  kMultiLine = 1u << 3,         // BS_MULTILINE
  kCentre = 1u << 4,            // SS_CENTER
  kNoPrefix = 1u << 5,          // SS_NOPREFIX: "&" shows as it stands
  kCentreVertically = 1u << 6,  // SS_CENTERIMAGE on a text: one line, centred top to bottom
  kBorderless = 1u << 7,        // no border (link fields)
  kTransparent = 1u << 8,       // WS_EX_TRANSPARENT: the dialog shows through (link fields)
  kReadOnly = 1u << 9,          // ES_READONLY
  kAutoHScroll = 1u << 10,      // ES_AUTOHSCROLL
};

struct ControlTemplate {
  int id;
  Kind kind;
  const char* text;  // the template's text; a placeholder is ""
  int x, y, cx, cy;  // dialog units
  unsigned style;
  int resource = 0;  // the bitmap or icon a picture shows
};

struct DialogTemplate {
  int id;
  int cx, cy;  // dialog units
  const char* fontFace;
  int fontPoints;
  const char* caption;  // the template's caption; both are replaced when the dialog opens
  bool minimiseBox;
  bool inTaskBar;  // WS_EX_APPWINDOW
  // In tab order, which is also the creation order.
  std::span<const ControlTemplate> controls;

  const ControlTemplate* Find(int controlId) const;
};

const DialogTemplate& UpdateDialog();  // template 102
const DialogTemplate& AboutDialog();   // template 100

// Places a window of w x h pixels in an area of the screen (the screen less its panels, its
// origin at x, y): centred across, a quarter of the free height above it. A window larger than
// the area starts at the area's left or top edge instead of at a negative place, so its title
// bar and its buttons start on the screen.
struct Point {
  int x, y;
};
struct Area {
  int x, y, width, height;
};
constexpr Point PlaceInArea(int w, int h, Area area) {
  const int x = (area.width - w) / 2;
  const int y = (area.height - h) / 4;
  return {area.x + (x > 0 ? x : 0), area.y + (y > 0 ? y : 0)};
}

// The smallest dialog font a window shrinks to so that it fits a small screen, as a fraction
// of the template's point size: 6 points for the 8-point dialog font.
inline constexpr double kSmallestFontScale = 0.75;

// Dialog units to pixels with the dialog font's metrics: x * average character width / 4,
// y * character height / 8, truncated (the Windows dialog manager rounds instead: the native
// window's fit maps with MulDiv as it does).
struct DialogBaseUnits {
  int averageCharWidth;
  int charHeight;
  constexpr int X(int du) const { return du * averageCharWidth / 4; }
  constexpr int Y(int du) const { return du * charHeight / 8; }
};

// The Windows window class and style bits of a control, for a native dialog built in memory.
const char* Win32ClassName(const ControlTemplate& c);
std::uint32_t Win32Style(const ControlTemplate& c);
std::uint32_t Win32ExStyle(const ControlTemplate& c);
std::uint32_t Win32DialogStyle(const DialogTemplate& d);
std::uint32_t Win32DialogExStyle(const DialogTemplate& d);

}  // namespace tpl
