#include "ui/brisk_update_dlg.h"

// Not built yet.
void CBrisk_UpdateDlg::TransferFirmware() {}
void CBrisk_UpdateDlg::FinishSession() {}
