// brisk-update.exe: the program's start-up on Windows. Prepares the window controls (common
// controls, rich edit 2.0), fixes the settings key, learns the program and temporary folders and
// the window's options (the same table as on Linux), and runs the update dialog modally until
// "Done". With --station, the station window instead.
#include "platform/win32/windows_api.h"
// After <windows.h>:
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "about_dialog.h"
#include "app/update_program.h"
#include "app/window_options.h"
#include "build_texts.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_shell.h"
#include "station_main.h"
#include "ui/brisk_update_dlg.h"
#include "update_dialog.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // --station: the station window, with the rest of the command line.
  if (std::count(args.begin(), args.end(), "--station") > 0) {
    if (std::count(args.begin(), args.end(), "--station") > 1) {
      const std::string text = WindowUsageError(kApplicationName, "--station is given more than once",
                                                UsageLayout::kBox);
      MessageBoxA(nullptr, text.c_str(), kApplicationName, MB_OK | MB_ICONSTOP);
      return 2;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
      if (arg != "--station") rest.push_back(arg);
    }
    return win32ui::RunStationWindow(rest);
  }
  // The window's options, read as on Linux: anything unknown is refused before a window opens.
  const WindowOptions options = ParseWindowOptions(args);
  if (!options.error.empty()) {
    // The box's font is proportional: the usage is laid out so that it reads there.
    const std::string text = WindowUsageError(kApplicationName, options.error, UsageLayout::kBox);
    MessageBoxA(nullptr, text.c_str(), kApplicationName, MB_OK | MB_ICONSTOP);
    return 2;
  }
  if (options.help || options.version) {
    const std::string text = options.help
                                 ? WindowUsage(kApplicationName, UsageLayout::kBox)
                                 : std::string("brisk-update ") + build_texts::kVersionText + " (" +
                                       build_texts::kReleaseDateText + ")";
    MessageBoxA(nullptr, text.c_str(), kApplicationName, MB_OK | MB_ICONINFORMATION);
    return 0;
  }

  InitCommonControls();
  win32ui::LoadRichEdit();  // the About dialog's link fields; its result is not needed here

  Win32Services services(kApplicationName);
  UpdateProgram program(services.Services(), options.startupArgs, options.firmwareFolder);
  CBrisk_UpdateApp& app = program.App();
  program.Trust().expectedSha256 = options.expectSha256;
  // Keys that were ignored, for a run whose output is kept (the window has no console).
  for (const std::string& note : program.TrustNotes()) std::fprintf(stderr, "%s\n", note.c_str());
  if (program.Folders().tempFolder.empty()) {
    const std::string text = "No folder for the temporary files could be made in " +
                             UserTempFolder() + "; the program cannot run.";
    MessageBoxA(nullptr, text.c_str(), app.AppName().c_str(), MB_OK | MB_ICONSTOP);
    return 2;
  }

  Win32Shell shell;
  // VT36_TRACE: a wire trace for support stands in front of the port's calls.
  const UpdateProgram::WindowLine line = program.StartWindowTrace(kApplicationName);
  if (!line.problem.empty()) {
    MessageBoxA(nullptr, line.problem.c_str(), app.AppName().c_str(), MB_OK | MB_ICONEXCLAMATION);
  }
  win32ui::UpdateDialogWindow window(GetModuleHandleA(nullptr), app.AppName());
  // Steps, message boxes, outcome; the support record; the folders.
  const std::unique_ptr<CBrisk_UpdateDlg> dialog = program.MakeDialog(line.line, window, &shell);
  window.Attach(*dialog);
  // A log-off or shut-down: the trace gets its closing record, the run's folder goes.
  window.OnSessionEnd([&] {
    program.EndTrace();
    services.environment().RemoveRunFolderNow();
  });

  // The window paints while the dialog waits.
  Win32Clock& clock = services.clock();
  clock.SetIdleHook(&window);
  window.Run();
  clock.SetIdleHook(nullptr);
  return 0;
}
