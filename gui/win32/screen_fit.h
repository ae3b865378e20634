// Fitting a dialog built from a template into the free area of its monitor (the screen less the
// task bar): when the template at its font's size would not fit there with its frame, it is
// built with a smaller point size, down to tpl::kSmallestFontScale of its own (on a monitor of
// more than 96 dpi, to as many pixels as that size has at 96 dpi), so the dialog
// units shrink and the whole dialog fits with its proportions kept; it is then placed centred
// across with a quarter of the free height above it, never at a negative place.
#pragma once

#include <windows.h>

#include "ui/dialog_template.h"

namespace win32ui {

// The free area of the monitor a window is on; without a window, of the primary monitor.
RECT WorkArea(HWND window);
// Dots per inch of a window's monitor (of the screen without a window), as the program's DPI
// awareness lets it see them.
int WindowDpi(HWND window);
// The point size to build `t` with so that the dialog fits `area` at `dpi`.
int FittingPointSize(const tpl::DialogTemplate& t, const RECT& area, int dpi);
// The same for the monitor `owner` is on (the primary monitor without an owner).
int FittingPointSize(const tpl::DialogTemplate& t, HWND owner);
// Moves a dialog to its place in its monitor's free area, size unchanged.
void PlaceInWorkArea(HWND dialog);

}  // namespace win32ui
