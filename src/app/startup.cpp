#include "app/startup.h"

#include "app/command_line.h"
#include "ui/brisk_update_dlg.h"

StartupFolders StartApplication(CBrisk_UpdateApp& app, const std::vector<std::string>& argv,
                                StartupEnvironment& environment) {
  app.m_strAppName = kApplicationName;
  StartupFolders folders;
  folders.programFolder = environment.ProgramFolder();
  folders.tempFolder = environment.TempFolder();
  folders.traceFile = environment.TraceFile();
  CCommandLine commandLine(app);
  ParseCommandLine(commandLine, argv);
  return folders;
}

void HandFoldersToDialog(const StartupFolders& folders, CBrisk_UpdateDlg& dlg) {
  dlg.UseFolders(folders.programFolder, folders.tempFolder);
}
