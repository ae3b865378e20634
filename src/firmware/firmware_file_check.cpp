#include "ui/brisk_update_dlg.h"

// Not built yet.
std::int32_t CBrisk_UpdateDlg::CheckFirmwareFile() { return 0; }
