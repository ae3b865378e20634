/*
 * Holds the controls of both dialogs in constant tables and translates the tables' own flags into
 * Win32 class names and style bits. UpdateDialog and AboutDialog hand out references to two static
 * templates whose spans view the arrays here, so pointers from Find stay good for the life of the
 * program. The translators are pure functions of one table entry: a builder walks the controls in
 * order and asks for class, style and extended style of each. A new style flag reaches a native
 * window only once a translator turns it into a bit.
 */
#include "ui/dialog_template.h"

#include <array>

#include "build_texts.h"

namespace tpl {
namespace {

// Without the no-prefix flag a static control takes "&" as the mark of a shortcut letter and hides
// it, which would damage texts such as the instructions.
constexpr unsigned kText = kNoPrefix;  // every static text of the update dialog

// The port buttons: 2001..2011 on the first row, 2012..2022 on the second.
constexpr ControlTemplate PortButton(int k) {
  // The tables are constant expressions, so an index outside 0..21 stops the build instead of
  // reading past the names.
  constexpr const char* kNames[] = {"COM1",  "COM2",  "COM3",  "COM4",  "COM5",  "COM6",
                                    "COM7",  "COM8",  "COM9",  "COM10", "COM11", "COM12",
                                    "COM13", "COM14", "COM15", "COM16", "COM17", "COM18",
                                    "COM19", "COM20", "COM21", "COM22"};
  // For k = 13 the row is 1 and the column 2: id 2014, "COM14", at x = 24 + 112 = 136 and y = 36 +
  // 16 = 52.
  const int row = k / 11;
  const int column = k % 11;
  // Just the first button opens the group and takes the tab stop; the other 21 belong to its
  // group, where Windows moves between them with the arrow keys and clears the old choice when a
  // new one is made.
  return {2001 + k,
          Kind::kRadioButton,
          kNames[k],
          24 + 56 * column,
          36 + 16 * row,
          36,
          10,
          k == 0 ? kGroup | kTabStop : 0u};
}

// Moving an entry changes the tab order, not the place on the screen: "Done" comes first here
// although it sits in the bottom row. The port buttons must stay together, since a group runs from
// one group flag to the next.
constexpr std::array<ControlTemplate, 40> kUpdateControls = {{
    {2, Kind::kPushButton, "Done", 453, 372, 100, 14, kTabStop | kGroup},
    {1017, Kind::kStatic, "", 11, 6, 624, 12, kText | kCentre},
    {kNoId, Kind::kGroupBox, "Serial Port: ", 12, 24, 624, 44, 0},
    PortButton(0),
    PortButton(1),
    PortButton(2),
    PortButton(3),
    PortButton(4),
    PortButton(5),
    PortButton(6),
    PortButton(7),
    PortButton(8),
    PortButton(9),
    PortButton(10),
    PortButton(11),
    PortButton(12),
    PortButton(13),
    PortButton(14),
    PortButton(15),
    PortButton(16),
    PortButton(17),
    PortButton(18),
    PortButton(19),
    PortButton(20),
    PortButton(21),
    // Starts a group: the port buttons' group ends before it.
    {kNoId, Kind::kGroupBox, "Instructions: ", 12, 80, 624, 180, kGroup},
    {1100, Kind::kStatic, "", 28, 120, 592, 136, kText},
    {1022, Kind::kPushButton, "Detailed\nInstructions", 576, 231, 52, 22, kTabStop | kMultiLine},
    {kNoId, Kind::kGroupBox, "Firmware Update Status: ", 12, 272, 624, 92, 0},
    {1008, Kind::kStatic, "Firmware file  =", 20, 284, 608, 8, kText},
    {1009, Kind::kStatic, "Firmware version  =", 20, 296, 608, 8, kText},
    {1007, Kind::kStatic, "Boot loader version  =", 20, 308, 608, 8, kText},
    {1010, Kind::kStatic, "Sending hex file row  X  of  Y", 20, 320, 608, 8, kText},
    {1011, Kind::kStatic, "", 20, 332, 608, 12, kText},
    {1012, Kind::kPushButton, "Refresh Serial Ports", 213, 372, 100, 14, kTabStop},
    {1006, Kind::kPushButton, "Begin Update", 333, 372, 100, 14, kTabStop},
    {1016, Kind::kPushButton, "Contact Information", 93, 372, 100, 14, kTabStop},
    {1014, Kind::kStatic, "", 20, 348, 608, 12, kText},
    {1033, Kind::kPicture, "", 28, 92, 29, 25, 0, kLogoResource},
    {1032, Kind::kStatic, "", 60, 92, 560, 22, kText | kCentreVertically},
}};
// size() is the declared 40, not a count of the initialisers: an entry taken out without lowering
// that number leaves a zeroed one at the end, so change both together.
static_assert(kUpdateControls.size() == 18 + 22);

// Without a tab stop flag the link fields are skipped by the Tab key. The borderless flag has no
// bit in Win32Style, which sets no border for any kind.
constexpr unsigned kLink = kBorderless | kTransparent | kReadOnly | kAutoHScroll;

const std::array<ControlTemplate, 21> kAboutControls = {{
    {kNoId, Kind::kIcon, "", 13, 12, 20, 20, 0, kIconResource},
    // 240 units wide about the same centre as the lines below it: the product family line with
    // " Firmware Update" is longer than 172 units in the dialog font and would lose its last word.
    {1019, Kind::kStatic, "", 40, 8, 240, 8, kCentre},
    {1015, Kind::kStatic, "", 74, 18, 172, 8, kCentre | kNoPrefix},
    {1014, Kind::kStatic, "", 74, 28, 172, 8, kCentre},
    {1018, Kind::kStatic, "", 14, 44, 291, 28, kCentre | kNoPrefix},
    {1013, Kind::kStatic, "", 44, 76, 232, 8, kCentre},
    {1035, Kind::kGroupBox, "Contact information: ", 13, 108, 292, 100, 0},
    {1036, Kind::kStatic, "Phone:", 80, 120, 38, 8, 0},
    {1045, Kind::kStatic, build_texts::kSupportPhone, 120, 120, 63, 8, 0},
    {1037, Kind::kStatic, "FAX:", 80, 130, 38, 8, 0},
    {1044, Kind::kStatic, build_texts::kFax, 120, 130, 63, 8, 0},
    {1038, Kind::kStatic, "Web:", 80, 140, 38, 8, 0},
    {1081, Kind::kLinkField, "", 120, 140, 88, 8, kLink},
    {1039, Kind::kStatic, "Email:", 80, 150, 38, 8, 0},
    {1082, Kind::kLinkField, "", 120, 150, 100, 8, kLink},
    {1083, Kind::kLinkField, "", 120, 158, 92, 8, kLink},
    {1040, Kind::kStatic, "Hours:", 80, 168, 38, 8, 0},
    {1042, Kind::kStatic, build_texts::kOfficeHours, 120, 168, 124, 8, 0},
    {1041, Kind::kStatic, "Address:", 80, 178, 38, 8, 0},
    {1043, Kind::kStatic, build_texts::kPostalAddress, 120, 178, 116, 25, 0},
    {1, Kind::kPushButton, "OK", 124, 216, 69, 16, kDefault | kTabStop | kGroup},
}};

// The span does not own its controls; it depends on the arrays above being static. The two flags
// before it are the minimise box and the task bar button, in that order.
const DialogTemplate kUpdate{kUpdateDialog,  647, 392, "MS Shell Dlg", 8, "", true, true,
                             kUpdateControls};
const DialogTemplate kAbout{kAboutDialog, 318,   241,   "MS Shell Dlg", 8,
                            "",           false, false, kAboutControls};

// Windows style bits.
constexpr std::uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_TABSTOP = 0x00010000,
                        WS_GROUP = 0x00020000, WS_POPUP = 0x80000000, WS_CAPTION = 0x00C00000,
                        WS_SYSMENU = 0x00080000, WS_MINIMIZEBOX = 0x00020000;
// The button types are values, not independent flags: 0x9 already contains the bit of 0x1, so a
// style may take just one of them. BS_MULTILINE can be added to a type.
constexpr std::uint32_t BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_GROUPBOX = 0x7,
                        BS_AUTORADIOBUTTON = 0x9, BS_MULTILINE = 0x2000;
// Left, centre, icon and bitmap likewise exclude one another, while the no-prefix and centre-image
// bits combine with them.
constexpr std::uint32_t SS_LEFT = 0x0, SS_CENTER = 0x1, SS_ICON = 0x3, SS_BITMAP = 0xE,
                        SS_NOPREFIX = 0x80, SS_CENTERIMAGE = 0x200;
constexpr std::uint32_t ES_AUTOHSCROLL = 0x80, ES_READONLY = 0x800;
constexpr std::uint32_t DS_SETFONT = 0x40, DS_MODALFRAME = 0x80;
constexpr std::uint32_t WS_EX_TRANSPARENT = 0x20, WS_EX_APPWINDOW = 0x40000;

}  // namespace

// Searches in table order and returns the first match, or nullptr for an id the dialog does not
// have.
const ControlTemplate* DialogTemplate::Find(int controlId) const {
  for (const ControlTemplate& c : controls) {
    // Several frames share kNoId, so a search for it finds nothing instead of an arbitrary one of
    // them.
    if (c.id == controlId && controlId != kNoId) return &c;
  }
  return nullptr;
}

const DialogTemplate& UpdateDialog() {
  return kUpdate;
}
const DialogTemplate& AboutDialog() {
  return kAbout;
}

// Frames and radio buttons are of the "Button" class too; their style bits tell them apart.
// "RichEdit20A" exists only after the process has loaded the rich edit library, and a dialog with
// a link field cannot be created before that.
const char* Win32ClassName(const ControlTemplate& c) {
  switch (c.kind) {
    case Kind::kPushButton:
    case Kind::kRadioButton:
    case Kind::kGroupBox:
      return "Button";
    case Kind::kLinkField:
      return "RichEdit20A";
    case Kind::kStatic:
    case Kind::kPicture:
    case Kind::kIcon:
      break;
  }
  return "Static";
}

// The group and tab stop flags apply to every kind, the others just to the kinds that read them.
// "Done" gives 0x40000000 + 0x10000000 + 0x00010000 + 0x00020000 = 0x50030000; a port button after
// the first gives 0x50000009.
std::uint32_t Win32Style(const ControlTemplate& c) {
  std::uint32_t style = WS_CHILD | WS_VISIBLE;
  if (c.style & kTabStop) style |= WS_TABSTOP;
  if (c.style & kGroup) style |= WS_GROUP;
  switch (c.kind) {
    case Kind::kPushButton:
      style |= (c.style & kDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      if (c.style & kMultiLine) style |= BS_MULTILINE;
      break;
    case Kind::kRadioButton:
      style |= BS_AUTORADIOBUTTON;
      break;
    case Kind::kGroupBox:
      style |= BS_GROUPBOX;
      break;
    case Kind::kStatic:
      // Each text starts a group, as a text of a compiled dialog resource does: the group of
      // controls before it (the port buttons' for one) ends there.
      style |= WS_GROUP;
      style |= (c.style & kCentre) ? SS_CENTER : SS_LEFT;
      if (c.style & kNoPrefix) style |= SS_NOPREFIX;
      if (c.style & kCentreVertically) style |= SS_CENTERIMAGE;
      break;
    case Kind::kPicture:
      style |= SS_BITMAP;
      break;
    case Kind::kIcon:
      style |= SS_ICON;
      break;
    case Kind::kLinkField:
      if (c.style & kReadOnly) style |= ES_READONLY;
      if (c.style & kAutoHScroll) style |= ES_AUTOHSCROLL;
      break;
  }
  return style;
}

// Kept apart from Win32Style because Windows takes the extended bits in a separate field, where
// the same numbers mean other things.
std::uint32_t Win32ExStyle(const ControlTemplate& c) {
  return (c.style & kTransparent) ? WS_EX_TRANSPARENT : 0;
}

// DS_SETFONT obliges the builder to write the point size and the font face into the template after
// the caption; otherwise Windows misreads what follows. The update dialog gets 0x80CA00C0, the
// About dialog 0x80C800C0.
std::uint32_t Win32DialogStyle(const DialogTemplate& d) {
  std::uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  // This has the same value as WS_GROUP: on a dialog it means the minimise box, on a control the
  // start of a group.
  if (d.minimiseBox) style |= WS_MINIMIZEBOX;
  return style;
}

std::uint32_t Win32DialogExStyle(const DialogTemplate& d) {
  return d.inTaskBar ? WS_EX_APPWINDOW : 0;
}

}  // namespace tpl
