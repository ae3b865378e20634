#include "ui/brisk_update_dlg.h"

// Not built yet.
void CBrisk_UpdateDlg::OnBeginUpdate() {}
void CBrisk_UpdateDlg::StartOrCancelUpdate() {}
void CBrisk_UpdateDlg::CancelSession() {}
void CBrisk_UpdateDlg::OnTimer(std::uintptr_t) {}
std::intptr_t CBrisk_UpdateDlg::OnBootRequest(std::uintptr_t, std::intptr_t) { return 1; }
std::intptr_t CBrisk_UpdateDlg::OnPreparationFailed(std::uintptr_t, std::intptr_t) { return 1; }
