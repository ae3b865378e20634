// brisk-update.exe: the program's start-up on Windows. Prepares the window controls (common
// controls, rich edit 2.0), fixes the settings key, learns the program and temporary folders and
// the window's options (the same table as on Linux), and runs the update dialog modally until
// "Done".
#include "platform/win32/windows_api.h"
// After <windows.h>:
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "about_dialog.h"
#include "app/startup.h"
#include "app/window_options.h"
#include "app/wire_trace_file.h"
#include "build_texts.h"
#include "platform/win32/registry_profile.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_comm_api.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_serial_device_map.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_startup_environment.h"
#include "platform/win32/win32_top_level_windows.h"
#include "ui/brisk_update_dlg.h"
#include "update_dialog.h"

int main(int argc, char** argv) {
  // The window's options, read as on Linux: anything unknown is refused before a window opens.
  const WindowOptions options = ParseWindowOptions(std::vector<std::string>(argv, argv + argc));
  if (!options.error.empty()) {
    const std::string text = WindowUsageError(kApplicationName, options.error);
    MessageBoxA(nullptr, text.c_str(), kApplicationName, MB_OK | MB_ICONSTOP);
    return 2;
  }
  if (options.help || options.version) {
    const std::string text = options.help
                                 ? WindowUsage(kApplicationName)
                                 : std::string("brisk-update ") + build_texts::kVersionText + " (" +
                                       build_texts::kReleaseDateText + ")";
    MessageBoxA(nullptr, text.c_str(), kApplicationName, MB_OK | MB_ICONINFORMATION);
    return 0;
  }

  InitCommonControls();
  win32ui::LoadRichEdit();  // the About dialog's link fields; its result is not needed here

  CBrisk_UpdateApp app;
  Win32StartupEnvironment environment;
  StartupFolders folders = StartApplication(app, options.startupArgs, environment);
  if (options.firmwareFolder) folders.programFolder = *options.firmwareFolder;
  if (folders.tempFolder.empty()) {
    const std::string text = "No folder for the temporary files could be made in " +
                             UserTempFolder() + "; the program cannot run.";
    MessageBoxA(nullptr, text.c_str(), app.m_strAppName.c_str(), MB_OK | MB_ICONSTOP);
    return 2;
  }

  // The settings live under HKEY_CURRENT_USER\Software\Quorvane Systems\<application name>.
  RegistryProfile profile(app.m_strAppName);
  Win32Clock clock;
  Win32SerialDeviceMap deviceMap;
  Win32CommApi comm;
  Win32TopLevelWindows topWindows;
  Win32FileSystem files;
  Win32Shell shell;
  // VT36_TRACE: a wire trace for support stands in front of the port's calls.
  std::string traceProblem;
  std::unique_ptr<WireTraceFile> trace =
      OpenWindowTrace(folders.traceFile, comm, clock, traceProblem);
  if (!traceProblem.empty()) {
    MessageBoxA(nullptr, traceProblem.c_str(), app.m_strAppName.c_str(),
                MB_OK | MB_ICONEXCLAMATION);
  }
  CommApi& line = trace ? static_cast<CommApi&>(trace->Trace()) : comm;
  win32ui::UpdateDialogWindow window(GetModuleHandleA(nullptr), app.m_strAppName);
  CBrisk_UpdateDlg dlg(
      app, DialogServices{clock, line, window, topWindows, profile, deviceMap, files, &shell});
  if (trace) dlg.m_phaseListener = &trace->Trace();
  window.Attach(dlg);
  HandFoldersToDialog(folders, dlg);
  // A log-off or shut-down: the trace gets its closing record, the run's folder goes.
  window.OnSessionEnd([&] {
    trace.reset();
    RemoveRunFolder(folders.tempFolder);
  });

  // The window paints while the dialog waits.
  clock.SetIdleHook(&window);
  window.Run();
  clock.SetIdleHook(nullptr);
  return 0;
}
