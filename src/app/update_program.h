// The program put together, once for every front end: the application object and its folders,
// the system's services, the wire trace with its support record, and the update dialog's
// services and listeners. A front end keeps only what is its own: its window, its arguments,
// its output, and the order in which it tells the user about problems.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/brisk_update_app.h"
#include "app/startup.h"
#include "app/wire_trace_file.h"
#include "engine/session_events.h"
#include "firmware/firmware_trust.h"
#include "platform/system_services.h"
#include "ui/brisk_update_dlg.h"

class UpdateProgram {
 public:
  // Names the application, reads the port switches of `startupArgs` (program name first) and
  // learns the folders; `firmwareFolder` (--firmware-folder) replaces the program folder.
  // `deviceFor` names the system's device behind a port in the trace's records, where the
  // system has names of its own ("" when it has none for the port).
  UpdateProgram(SystemServices services, const std::vector<std::string>& startupArgs,
                const std::optional<std::string>& firmwareFolder,
                std::function<std::string(int port)> deviceFor = {});
  UpdateProgram(const UpdateProgram&) = delete;
  UpdateProgram& operator=(const UpdateProgram&) = delete;

  CBrisk_UpdateApp& App() { return app_; }
  const StartupFolders& Folders() const { return folders_; }
  const SystemServices& Services() const { return services_; }

  // The line the dialog talks over, settled with the trace: the port's calls through the wire
  // trace when one was started, else the port itself. Only the trace's start makes one, and a
  // dialog is made only with one, so no dialog can talk past a trace started after it.
  class Line {
   public:
    CommApi& Comm() const { return comm_; }

   private:
    friend class UpdateProgram;
    explicit Line(CommApi& comm) : comm_(comm) {}
    CommApi& comm_;
  };

  // A wire trace in `path` in front of the port's calls, headed by `program` (name and version)
  // and the system, or none when `path` is empty (none asked for). Nothing when the file cannot
  // be written.
  std::optional<Line> StartTrace(const std::string& path, const std::string& program);
  // The trace a window program is asked for through the environment (VT36_TRACE). `problem` is
  // "" when it runs as asked; otherwise the sentence the window shows before it goes on without
  // a trace, over the port itself.
  struct WindowLine {
    Line line;
    std::string problem;
  };
  WindowLine StartWindowTrace(const std::string& program);
  WireTraceFile* Trace() { return trace_.get(); }
  // Writes the trace's closing record now and lets go of it (the dialog must not be used after
  // this): for an end that skips the objects' own ends, such as a log-off.
  void EndTrace();

  // The update dialog over the front end's window, talking over `line`, wired up: its session
  // events go to Events(), it checks firmware by Trust(), it has the folders, and the trace, if
  // any, gets the support record (the port's facts and the firmware's) at each port's first
  // open.
  std::unique_ptr<CBrisk_UpdateDlg> MakeDialog(const Line& line, DialogWindow& window,
                                               Shell* shell = nullptr);
  // The wiring of MakeDialog for a dialog made elsewhere (the tests' rigs, over `line`'s
  // CommApi), folders apart.
  void Attach(CBrisk_UpdateDlg& dlg);
  // Every listener of the session: the trace's records first; a front end adds its own.
  SessionEventFanOut& Events() { return events_; }

  // Copies the folders into the dialog, before a session (MakeDialog does).
  void HandFoldersToDialog(CBrisk_UpdateDlg& dlg) const { ::HandFoldersToDialog(folders_, dlg); }
  // Which firmware the dialog may send (Attach hands it over); the lines about keys that were
  // ignored, for the front end to show.
  FirmwareTrust& Trust() { return trust_; }
  const std::vector<std::string>& TrustNotes() const { return trustNotes_; }

  // The page image's path in this run's folder ("" when there is no run folder).
  std::string PageImagePath() const;

 private:
  SystemServices services_;
  std::function<std::string(int port)> deviceFor_;
  CBrisk_UpdateApp app_;
  StartupFolders folders_;
  std::unique_ptr<WireTraceFile> trace_;
  SessionEventFanOut events_;
  FirmwareTrust trust_;
  std::vector<std::string> trustNotes_;
};
