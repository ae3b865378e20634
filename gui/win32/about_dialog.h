// The About dialog on Windows: template 100 built in memory from its table, with rich edit 2.0
// link fields. What a link does and where the focus goes is the core's CAboutDlg.
#pragma once

#include "platform/win32/windows_api.h"
#include "ui/about_dlg.h"

namespace win32ui {

// Loads the rich edit control (version 2.0) the link fields are made of. Called once at start-up,
// before any dialog opens; false when the library is missing (the About dialog then cannot
// open).
bool LoadRichEdit();

// Runs the About dialog modally, owned by `owner`.
INT_PTR RunAboutDialog(HINSTANCE instance, HWND owner, CAboutDlg& about);

}  // namespace win32ui
