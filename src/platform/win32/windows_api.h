// <windows.h> for the Win32 realisations, without the A/W name macros that would rename the
// members of our own seams (CreateFile, PostMessage, GetProfileInt, ...). Code here calls the
// "A" functions by their full names.
#pragma once

#include <windows.h>

#undef CreateFile
#undef GetProfileInt
#undef WriteProfileInt
#undef PostMessage
#undef MessageBox
#undef SetWindowText
#undef GetWindowText
#undef SetDlgItemText
#undef GetDlgItemText
#undef GetNextWindow
#undef DrawText
#undef LoadString
