// A front end that sets the hub's port table itself.
void Choose(CBrisk_UpdateDlg& dlg) {
  dlg.m_nPortTable[0] = 1;
  if (dlg.Session().IsOver()) dlg.OnBeginUpdate();
}
