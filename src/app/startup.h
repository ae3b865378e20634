// The start-up every front end shares: name the application, learn the program folder and
// the temporary folder, read the /C switch, and give the folders to the update dialog.
#pragma once

#include <string>
#include <vector>

#include "ui/brisk_update_app.h"
#include "platform/startup_environment.h"

class CBrisk_UpdateDlg;

// The application name of every front end. The settings file is named after it, so the
// console and the window share the remembered port.
inline constexpr char kApplicationName[] = "brisk-update";

struct StartupFolders {
  std::string programFolder;
  std::string tempFolder;
  std::string traceFile;  // a wire trace is asked for in this file; empty: none
};

// Fills the application object (name, port override from the switches in argv, program name
// first) and works out the folders.
StartupFolders StartApplication(CBrisk_UpdateApp& app, const std::vector<std::string>& argv,
                                StartupEnvironment& environment);

// Copies the folders into the dialog before it opens.
void HandFoldersToDialog(const StartupFolders& folders, CBrisk_UpdateDlg& dlg);
