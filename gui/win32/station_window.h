// The station window on Windows: one row per port in a list (check box, device, adapter, the
// port check's verdict, a progress bar, the phase and the result); "Update selected" updates
// the checked ports all at once, each in a console process of its own, through the same
// station engine as the console's --station and the Qt station window. The engine runs on a
// thread of its own and hands copies of its rows to the window's thread.
//
// Cancel follows the station's rules: the first press cancels the sessions still waiting for
// their device and starts none, transfers go on; a second press within 3 s stops them. Closing
// the window while sessions run asks first. A log-off or shut-down ends every session as a
// hang-up does on Linux before the program goes; no child outlives the window (the sessions
// are in the station's job object besides).
#pragma once

#include <windows.h>
// After <windows.h>:
#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station.h"
#include "station_panel.h"
#include "station_ports.h"
#include "ui/dialog_template.h"

namespace win32ui {

struct StationWindowSetup {
  std::vector<StationWindowPort> ports;
  // The console and its options for every session (--json, --firmware-folder ...).
  StationSettings settings;
  StationFirmware firmware;
  // Checks a port again before each run (ports come and go while the window is open); none:
  // the verdicts found at the start stand.
  std::function<PortVerdict(const StationPort&)> checkPort;
};

// The controls' ids.
namespace station_ids {
constexpr int kFirmware = 1101;
constexpr int kPortsLabel = 1102;
constexpr int kPorts = 1103;  // the list of ports
constexpr int kStatus = 1104;
constexpr int kUpdate = 1105;
constexpr int kCancel = 1106;
constexpr int kSave = 1107;
constexpr int kClose = 1108;
}  // namespace station_ids

// The list's columns.
enum StationColumn { kPortColumn, kDeviceColumn, kAdapterColumn, kCheckColumn, kProgressColumn,
                     kPhaseColumn, kResultColumn, kColumnCount };

// The window's template for `ports` rows: the texts, the list's place and the buttons, in tab
// order; the list itself is made when the window opens, between its label and the status line.
tpl::DialogTemplate StationTemplate(std::size_t ports, std::vector<tpl::ControlTemplate>& store);

class StationWindow {
 public:
  // `system` starts the sessions' processes; it must outlive the window.
  StationWindow(HINSTANCE instance, StationSystem& system, StationWindowSetup setup);
  ~StationWindow();
  StationWindow(const StationWindow&) = delete;
  StationWindow& operator=(const StationWindow&) = delete;

  // The modal run, until the window closes.
  INT_PTR Run();

  // 128 + 1 after a log-off or shut-down, as for a hang-up on Linux.
  static constexpr int kSessionEndStatus = 129;

 private:
  class View;
  struct RowCells {
    std::string cells[kColumnCount];
    int pages = 0;
    int value = 0;
  };

  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  void MakeList();
  void Layout();
  void FitToWorkArea();
  bool OnNotify(const NMHDR& header, LRESULT& result);
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW& draw);

  void UpdateSelected();
  void Cancel();
  void SaveReport();
  void Close();
  void EndSessions(int signal);
  [[noreturn]] void EndForSession();
  void OnRunEnded();
  void TakeRows();
  void ShowRows(const std::vector<StationRow>& rows);
  void ShowNote(const std::string& text);
  void ShowVerdict(std::size_t i);
  void SetCell(std::size_t row, int column, const std::string& text);
  void UpdateButtons();
  bool Running() const { return worker_.joinable(); }
  bool Checked(std::size_t row) const;
  void SetChecked(std::size_t row, bool checked);

  HINSTANCE instance_;
  StationWindowSetup setup_;
  std::unique_ptr<StationWindowSystem> engine_;
  std::unique_ptr<View> view_;
  std::thread worker_;
  HANDLE runEnded_ = nullptr;  // set by the engine's thread when its run has returned

  std::vector<tpl::ControlTemplate> controls_;
  HWND hwnd_ = nullptr;
  HWND list_ = nullptr;
  HICON icon_ = nullptr;
  std::vector<RowCells> cells_;
  std::vector<std::size_t> runRows_;  // the window's row of each of the run's rows
  std::vector<StationRow> rows_;
  std::string firmwareSent_;
  std::uint64_t lastCancelMs_ = 0;
  bool cancelPressed_ = false;
  bool closeWhenEnded_ = false;
  bool asking_ = false;  // the question about closing is open
};

}  // namespace win32ui
