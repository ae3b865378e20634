// Everything a whole update dialog needs in a unit test: virtual time, the device model behind
// a simulated line, the recording window, scripted top-level windows, an in-memory profile, a
// listed serial device map, real files in a program folder and a temporary folder of its own.
#pragma once

#include <memory>

#include "support/native_file_system.h"
#include "sim/device_model.h"
#include "sim/simulated_line.h"
#include "sim/virtual_clock.h"
#include "support/fake_services.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "ui/brisk_update_dlg.h"

struct DialogRig {
  explicit DialogRig(FaultPlan plan = {}, std::uint32_t tickAtStart = 1000)
      : clock(tickAtStart), device(std::move(plan)), line(clock, device), window(clock) {
    dlg = std::make_unique<CBrisk_UpdateDlg>(
        app, DialogServices{clock, line, window, topWindows, profile, deviceMap, files, nullptr});
    dlg->UseFolders(programDir.folder(), tempDir.folder());
    window.SetDispatcher([this](const PostedMessage& m) {
      dlg->WindowProc(m.message, m.wParam, m.lParam);
    });
  }

  // The page image the dialog writes and the transfer reads.
  std::string PageImagePath() const { return tempDir.folder() + "Hex.tmp"; }

  VirtualClock clock;
  DeviceModel device;
  SimulatedLine line;
  RecordingWindow window;
  ScriptedTopLevelWindows topWindows;
  InMemoryProfile profile;
  ListedDeviceMap deviceMap;
  NativeFileSystem files;
  TempDir programDir;
  TempDir tempDir;
  CBrisk_UpdateApp app;
  std::unique_ptr<CBrisk_UpdateDlg> dlg;
};
