/*
 * Puts together what the front ends share. The constructor settles the folders and the firmware
 * trust, StartTrace decides whether the port's calls pass through a wire trace, and MakeDialog
 * builds a dialog over the Line that came of it. The trace has to be started before a dialog is
 * attached, because Attach adds the support record only when trace_ is already set.
 */
#include "app/update_program.h"

#include "app/firmware_trust_setup.h"
#include "app/support_record.h"
#include "config/program_names.h"

UpdateProgram::UpdateProgram(SystemServices services, const std::vector<std::string>& startupArgs,
                             const std::optional<std::string>& firmwareFolder,
                             std::function<std::string(int port)> deviceFor)
    : services_(services), deviceFor_(std::move(deviceFor)) {
  folders_ = StartApplication(app_, startupArgs, services_.environment);
  // Comes after StartApplication, whose result replaces all the folders and would undo it.
  if (firmwareFolder) folders_.programFolder = *firmwareFolder;
  FirmwareKeySource* keys = services_.firmwareKeys;
  const std::string keyFolder = keys ? keys->Folder() : std::string();
  trust_ = MakeFirmwareTrust(firmwareFolder.has_value(), keyFolder,
                             keys ? keys->Read(keyFolder) : KeyFolderContents{}, trustNotes_);
}

std::optional<UpdateProgram::Line> UpdateProgram::StartTrace(const std::string& path,
                                                             const std::string& program) {
  if (path.empty()) return Line(services_.comm);
  // Held locally until the file is known to be open, so a failure leaves trace_ and events_ as
  // they were.
  auto trace = std::make_unique<WireTraceFile>(path, services_.comm, services_.clock, program,
                                               &services_.files, &services_.support);
  if (!trace->IsOpen()) return std::nullopt;
  if (deviceFor_) trace->Trace().NameDevicesBy(deviceFor_);
  trace_ = std::move(trace);
  events_.Add(&trace_->Events());
  return Line(trace_->Trace());
}

UpdateProgram::WindowLine UpdateProgram::StartWindowTrace(const std::string& program) {
  if (const std::optional<Line> line = StartTrace(folders_.traceFile, program)) {
    return {*line, std::string()};
  }
  // Reached only when a trace was asked for and its file could not be opened: an empty path
  // already gives a line above.
  return {Line(services_.comm), WindowTraceProblem(folders_.traceFile)};
}

void UpdateProgram::EndTrace() {
  if (!trace_) return;
  // The listener is part of the trace object, so events_ has to forget it before reset destroys
  // it.
  events_.Remove(&trace_->Events());
  trace_.reset();
}

std::unique_ptr<CBrisk_UpdateDlg> UpdateProgram::MakeDialog(const Line& line, DialogWindow& window,
                                                            Shell* shell) {
  auto dlg = std::make_unique<CBrisk_UpdateDlg>(
      app_, DialogServices{services_.clock, line.Comm(), window, services_.topWindows,
                           services_.profile, services_.deviceMap, services_.files, shell});
  Attach(*dlg);
  HandFoldersToDialog(*dlg);
  return dlg;
}

void UpdateProgram::Attach(CBrisk_UpdateDlg& dlg) {
  if (trace_) RecordSupportFactsAtOpen(trace_->Trace(), dlg, services_.files, services_.support);
  dlg.AnnounceSessionsTo(&events_);
  dlg.TrustFirmwareBy(&trust_);
}

std::string UpdateProgram::PageImagePath() const {
  // The two are joined as they stand, so tempFolder has to bring its own trailing separator.
  return folders_.tempFolder.empty() ? std::string() : folders_.tempFolder + kPageImageName;
}
