#include "station.h"

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

namespace {

// A device is known by its path (a new number given to it is no new plugging); one without a
// path by its number.
std::string PluggedKey(const StationPort& port) {
  return port.device.empty() ? port.Name() : port.device;
}

}  // namespace

Station::Station(StationSystem& system, StationView& view, StationSettings settings)
    : system_(system), view_(view), settings_(std::move(settings)) {}

void Station::Begin(StationReport* report, const StationFirmware& firmware) {
  report_ = report;
  // What sessions of an earlier station left behind when that station was killed.
  system_.RemoveLeftovers();
  rows_.clear();
  sessions_.clear();
  plugged_.clear();
  terminationPassedOn_ = false;
  interruptedBeforeStart_ = false;
  recordsLost_ = false;
  firmwareNoted_ = firmware;
}

std::size_t Station::AddRow(const StationPort& port) {
  StationRow row;
  row.port = port;
  rows_.push_back(std::move(row));
  sessions_.emplace_back();
  return rows_.size() - 1;
}

int Station::Run(const std::vector<StationPort>& ports, StationReport* report,
                 const StationFirmware& firmware) {
  Begin(report, firmware);
  watching_ = false;
  for (const StationPort& port : ports) AddRow(port);
  view_.Begin(rows_);
  pressesSeen_ = system_.Presses();
  if (pressesSeen_ > 0 || system_.TerminatingSignal() != 0) {
    // Told to stop before anything started: start nothing.
    interruptedBeforeStart_ = pressesSeen_ > 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      rows_[i].NotStarted("not started: the station was interrupted", system_.NowMs(),
                          system_.NowText());
      End(i, -1);
    }
  } else {
    StartAll();
  }
  return Loop(nullptr);
}

int Station::Watch(StationArrivals& arrivals, StationReport* report,
                   const StationFirmware& firmware) {
  Begin(report, firmware);
  view_.Begin(rows_);
  pressesSeen_ = system_.Presses();
  watching_ = pressesSeen_ == 0 && system_.TerminatingSignal() == 0;
  if (watching_) {
    // What is plugged in already is left alone: only a device plugged in from now on is meant.
    const std::vector<StationPort> present = arrivals.Present(system_.NowMs())
                                                 .value_or(std::vector<StationPort>());
    std::string names;
    for (const StationPort& port : present) {
      Plugged& p = plugged_[PluggedKey(port)];
      p.port = port;
      p.present = true;
      names += (names.empty() ? "" : ", ") + port.Name();
    }
    view_.Note("Watching for serial adapters; each one plugged in gets the firmware once. "
               "Press Ctrl-C to end.");
    if (!names.empty()) {
      view_.Note("Plugged in already, left alone until plugged in again: " + names + ".");
    }
  }
  return Loop(&arrivals);
}

int Station::Loop(StationArrivals* arrivals) {
  for (;;) {
    if (arrivals != nullptr && watching_) {
      // The watch began with no press: any press ends it.
      if (system_.Presses() > 0 || system_.TerminatingSignal() != 0) {
        watching_ = false;
        view_.Note("The watch has ended: no new session is started.");
      } else {
        TakeArrivals(*arrivals, system_.NowMs());
      }
    }
    std::vector<StationChild*> running;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (Busy(i)) running.push_back(sessions_[i].child.get());
    }
    if (running.empty() && !watching_) break;
    system_.Wait(running, settings_.refreshMs);
    const std::int64_t now = system_.NowMs();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].Ended()) {
        if (Lingering(i)) TakeLingering(i, now);
        continue;
      }
      TakeOutput(i, now);
      if (rows_[i].Ended()) continue;
      CheckStuck(i, now);
    }
    PassOnSignals();
    if (watching_) StartFreedPorts();
    if (arrivals == nullptr) {
      view_.Refresh(rows_, now);
    } else {
      // The watch shows its sessions while they run; each one's end is a line of its own.
      std::vector<StationRow> live;
      for (const StationRow& row : rows_) {
        if (!row.Ended()) live.push_back(row);
      }
      view_.Refresh(live, now);
    }
  }
  SettleReport();
  view_.End(rows_);
  if (arrivals != nullptr && rows_.empty() && system_.TerminatingSignal() == 0) {
    return station_status::kAllUpdated;
  }
  return ExitStatus();
}

void Station::TakeArrivals(StationArrivals& arrivals, std::int64_t now) {
  const std::optional<std::vector<StationPort>> present = arrivals.Present(now);
  if (!present) return;
  std::set<std::string> seen;
  for (const StationPort& port : *present) seen.insert(PluggedKey(port));
  for (auto& [key, p] : plugged_) {
    if (p.present && seen.count(key) == 0) {
      p.present = false;
      p.startWhenFree = false;
      // Said for the devices it updated, so the technician sees the next one may be plugged in.
      if (p.row) {
        view_.Note(p.port.Name() + (p.port.device.empty() ? "" : " " + p.port.device) +
                   ": unplugged.");
      }
    }
  }
  // In the order the ports are listed: COM numbers ascending.
  for (const StationPort& port : *present) {
    Plugged& p = plugged_[PluggedKey(port)];
    if (p.present) continue;
    p.present = true;
    p.port = port;
    if (p.row && Busy(*p.row)) {
      p.startWhenFree = true;  // its session ends first; then the new one
      continue;
    }
    p.row = AddRow(p.port);
    Start(*p.row);
  }
}

void Station::StartFreedPorts() {
  for (auto& [key, p] : plugged_) {
    if (!p.startWhenFree || (p.row && Busy(*p.row))) continue;
    p.startWhenFree = false;
    p.row = AddRow(p.port);
    Start(*p.row);
  }
}

void Station::StartAll() {
  for (std::size_t i = 0; i < rows_.size(); ++i) Start(i);
}

void Station::Start(std::size_t i) {
  StationRow& row = rows_[i];
  std::vector<std::string> argv = settings_.command;
  argv.insert(argv.end(), row.port.portArgs.begin(), row.port.portArgs.end());
  if (!settings_.traceDir.empty()) {
    row.traceFile = TraceFileFor(row.port);
    argv.push_back("--trace");
    argv.push_back(row.traceFile);
  }
  std::string error;
  row.startedMs = system_.NowMs();
  row.startedText = system_.NowText();
  row.lastEventMs = row.startedMs;
  sessions_[i].child = system_.Start(argv, error);
  if (!sessions_[i].child) {
    row.NotStarted("the session could not be started: " + error, system_.NowMs(),
                   system_.NowText());
    End(i, -1);
  }
}

void Station::TakeOutput(std::size_t i, std::int64_t now) {
  Session& session = sessions_[i];
  // The status first: all the child wrote before it ended is then in the pipe to be read. Its
  // end is taken even when something else still holds the pipe open.
  const std::optional<int> status = session.child->ExitStatus();
  if (!session.outputEnded) {
    std::string chunk;
    session.outputEnded = !session.child->Read(chunk);
    session.pending += chunk;
    std::size_t from = 0;
    for (std::size_t end; (end = session.pending.find('\n', from)) != std::string::npos;
         from = end + 1) {
      TakeLine(i, session.pending.substr(from, end - from), now);
    }
    session.pending.erase(0, from);
  }
  if ((session.outputEnded || status) && !session.pending.empty()) {
    TakeLine(i, session.pending, now);
    session.pending.clear();
  }
  if (status) {
    session.reaped = true;
    // A session that could not clean up after itself (killed, or dead of a fault) leaves its
    // page image behind in its run folder.
    if (session.killed || (*status > 128 && *status != 129 && *status != 130 && *status != 143)) {
      system_.RemoveLeftovers();
    }
    End(i, *status);
  } else if (session.resultStatus) {
    // The session has told its outcome: its row ends now, not once its process has gone.
    End(i, *session.resultStatus);
  }
}

bool Station::Lingering(std::size_t i) const {
  return sessions_[i].child != nullptr && !sessions_[i].reaped;
}

void Station::TakeLingering(std::size_t i, std::int64_t now) {
  Session& session = sessions_[i];
  const std::optional<int> status = session.child->ExitStatus();
  if (!session.outputEnded) {
    std::string ignored;  // the row has its outcome
    session.outputEnded = !session.child->Read(ignored);
  }
  if (!status) {
    // It has as long to go as a session has to show progress; then it is ended.
    if (session.killAtMs < 0) {
      session.killAtMs = now + settings_.stuckAfterMs;
    } else if (!session.killed && now >= session.killAtMs) {
      session.child->Kill();
      session.killed = true;
    }
    return;
  }
  session.reaped = true;
  if (session.killed || (*status > 128 && *status != 129 && *status != 130 && *status != 143)) {
    system_.RemoveLeftovers();
  }
}

void Station::TakeLine(std::size_t i, const std::string& text, std::int64_t now) {
  StationRow& row = rows_[i];
  std::optional<StationLine> taken = row.TakeLine(text, now);
  if (!taken) return;
  const json_lines::Event* event = taken->event ? &*taken->event : nullptr;
  if (const auto* result = event ? std::get_if<json_lines::Result>(event) : nullptr) {
    // The station tells its own result.
    if (result->status) sessions_[i].resultStatus = result->status;
    return;
  }
  if (event != nullptr && std::holds_alternative<json_lines::Firmware>(*event)) {
    const StationFirmware sent{row.firmwareFile, row.firmwareVersion, row.firmwareSha256,
                               row.firmwareSigner};
    // A hash the station did not compute at its start is no change.
    const bool changed = sent.file != firmwareNoted_.file ||
                         sent.version != firmwareNoted_.version ||
                         (!firmwareNoted_.sha256.empty() && sent.sha256 != firmwareNoted_.sha256);
    if (changed) {
      // Each session reads the firmware folder itself: a folder changed while the station
      // runs is followed, and said once for each change.
      view_.Note(row.port.Name() + ": the firmware folder has changed since the station " +
                 "began; this session sends version " + row.firmwareVersion + " (" +
                 row.firmwareFile +
                 (row.firmwareSha256.empty() ? std::string(", cannot be read")
                                             : ", SHA-256 " + row.firmwareSha256) +
                 ").");
    }
    firmwareNoted_ = sent;
  }
  nlohmann::ordered_json& json = taken->json;
  json["port"] = row.port.Name();
  // The session's own texts name the port as the table does.
  if (const auto text = json.find("text"); text != json.end() && text->is_string()) {
    *text = row.AsInTable(text->get<std::string>());
  }
  view_.Event(row, json);
  if (event != nullptr && std::holds_alternative<json_lines::Advice>(*event)) {
    view_.Note(row.port.Name() + ": " + row.advice);
  }
}

void Station::CheckStuck(std::size_t i, std::int64_t now) {
  StationRow& row = rows_[i];
  Session& session = sessions_[i];
  if (session.killAtMs < 0 && !row.Waiting() && now - row.lastEventMs >= settings_.stuckAfterMs) {
    row.endedBy = "no sign of progress for " + std::to_string(settings_.stuckAfterMs / 1000) +
                  " s; the station ended the session";
    view_.Note(row.port.Name() + ": " + row.endedBy + ".");
    session.child->Terminate();
    session.killAtMs = now + settings_.killAfterMs;
  } else if (session.killAtMs >= 0 && !session.killed && now >= session.killAtMs) {
    session.child->Kill();
    session.killed = true;
  }
}

void Station::PassOnSignals() {
  const int presses = system_.Presses();
  bool anyRunning = false;
  for (const StationRow& row : rows_) anyRunning |= !row.Ended();
  // A watch with no session running just ends.
  if (!anyRunning) pressesSeen_ = presses;
  for (; pressesSeen_ < presses; ++pressesSeen_) {
    view_.Note(pressesSeen_ == 0
                   ? "Ctrl-C: the sessions still waiting are cancelled; transfers go on. Press "
                     "Ctrl-C again within 3 seconds to stop them (devices in transfer are left "
                     "with incomplete firmware)."
                   : "Ctrl-C: passed on to every session still running.");
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_[i].Ended()) sessions_[i].child->Interrupt();
    }
  }
  const int signal = system_.TerminatingSignal();
  if (signal != 0 && !terminationPassedOn_) {
    terminationPassedOn_ = true;
    view_.Note("Told to end: every session is cancelled or stopped.");
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (Busy(i)) sessions_[i].child->Terminate(signal);
    }
  }
}

void Station::End(std::size_t i, int status) {
  StationRow& row = rows_[i];
  if (status >= 0) row.Finish(status, system_.NowMs(), system_.NowText(), settings_.interruptWords);
  nlohmann::ordered_json result = {{"event", "result"},
                                   {"port", row.port.Name()},
                                   {"device", row.port.device},
                                   {"status", row.exitStatus},
                                   {"outcome", StationOutcomeName(row.outcome)},
                                   {"message", row.Message()}};
  view_.Ended(row, result);
  std::string reason;
  if (report_ != nullptr && !report_->Add(row, &reason)) {
    view_.Note("The report " + report_->Path() + " could not be written (" + reason +
               "): the record of " + row.port.Name() + " is kept and tried again.");
  }
}

std::string Station::TraceFileFor(const StationPort& port) {
  // "COM3" or the device's path, as a file name: letters, digits, '-' and '_' only.
  std::string name;
  for (const char c : port.Name()) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    if (plain) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.front() == '_') name.erase(name.begin());
  // 2026-12-16T11:24:07+01:00: 20261216T112407, the date and the time of day as the station
  // shows them.
  std::string when;
  for (const char c : system_.NowText().substr(0, 19)) {
    if (c != '-' && c != ':') when += c;
  }
  const std::string stem = settings_.traceDir + "/" + name + "-" + when;
  std::string path = stem + ".trace";
  std::error_code ec;
  auto taken = [&](const std::string& candidate) {
    for (const StationRow& row : rows_) {
      if (row.traceFile == candidate) return true;
    }
    return std::filesystem::exists(candidate, ec);
  };
  for (int n = 2; taken(path); ++n) {
    path = stem + "-" + std::to_string(n) + ".trace";
  }
  return path;
}

void Station::SettleReport() {
  if (report_ == nullptr) return;
  std::string reason;
  if (report_->Retry(&reason)) return;
  recordsLost_ = true;
  std::string ports;
  for (const std::string& port : report_->Unwritten()) {
    ports += (ports.empty() ? "" : ", ") + port;
  }
  view_.Note("The report " + report_->Path() + " could not be written (" + reason +
             "): the records of " + ports + " are lost; note them by hand.");
}

int Station::ExitStatus() const {
  // As a single run: a terminating signal gives 128 + its number, a Ctrl-C that cancelled or
  // stopped a session 130.
  if (const int signal = system_.TerminatingSignal(); signal != 0) return 128 + signal;
  bool interrupted = interruptedBeforeStart_;
  for (const StationRow& row : rows_) interrupted |= row.exitStatus == station_status::kInterrupted;
  if (interrupted) return station_status::kInterrupted;
  if (recordsLost_) return station_status::kRecordsLost;
  bool anyStarted = false;
  bool allUpdated = !rows_.empty();
  for (const StationRow& row : rows_) {
    anyStarted |= row.outcome != StationOutcome::kNotStarted;
    allUpdated &= row.outcome == StationOutcome::kUpdated;
  }
  if (allUpdated) return station_status::kAllUpdated;
  return anyStarted ? station_status::kSomeNotUpdated : station_status::kNoneStarted;
}
