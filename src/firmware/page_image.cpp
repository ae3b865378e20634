#include "ui/brisk_update_dlg.h"

// Not built yet.
std::int32_t CBrisk_UpdateDlg::BuildPageImage(std::string) { return 0; }
void CBrisk_UpdateDlg::RemovePageImage() {}
