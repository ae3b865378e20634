// A composition root that writes a folder and closes the port past the hub's operations; the
// names that only look alike are not the hub's.
void Compose(CBrisk_UpdateApp& app, CBrisk_UpdateDlg* dlg, const std::string& folder) {
  app.m_strAppName = "name";
  dlg->m_strTempFolder = folder;
  const std::string port = other.m_portName;
  dlg->UseFolders(dlg->ProgramFolder(), folder);
  dlg->m_port.Close(); dlg->OnDone();
}
