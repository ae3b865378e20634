#include "ui/brisk_update_dlg.h"

// Not built yet.
void CBrisk_UpdateDlg::RequestPortFromTestTool(int) {}
void CBrisk_UpdateDlg::ReturnPortToTestTool() {}
