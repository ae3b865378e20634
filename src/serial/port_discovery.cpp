#include "ui/brisk_update_dlg.h"

// Not built yet.
void CBrisk_UpdateDlg::OnRefreshSerialPorts() {}
void CBrisk_UpdateDlg::FindInstalledPorts() {}
std::int32_t CBrisk_UpdateDlg::OpenSerialCommKey() { return 0; }
long CBrisk_UpdateDlg::EnumSerialCommValue(std::uint32_t, std::string&, std::string&) { return devmap::kNoMoreItems; }
void CBrisk_UpdateDlg::CloseSerialCommKey() {}
