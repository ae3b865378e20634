#include "station.h"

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
  firmware_ = firmware;
  // What sessions of an earlier station left behind when that station was killed.
  system_.RemoveLeftovers();
  rows_.clear();
  sessions_.clear();
  plugged_.clear();
  terminationPassedOn_ = false;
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
  view_.End(rows_);
  if (arrivals != nullptr && rows_.empty()) return station_status::kAllUpdated;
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
  std::string line = text;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  StationRow& row = rows_[i];
  nlohmann::ordered_json event = nlohmann::ordered_json::parse(line, nullptr, false);
  if (!event.is_object() || !event.contains("event")) {
    // Standard error shares the pipe: a usage error, the Ctrl-C notes.
    if (!OneLine(line).empty()) row.lastText = line;
    return;
  }
  row.Apply(event, now);
  if (event.value("event", "") == "result") {
    // The station tells its own result.
    if (event.contains("status") && event["status"].is_number_integer()) {
      sessions_[i].resultStatus = event["status"].get<int>();
    }
    return;
  }
  event["port"] = row.port.Name();
  view_.Event(row, event);
  if (event.value("event", "") == "advice") view_.Note(row.port.Name() + ": " + row.advice);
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
  if (status >= 0) row.Finish(status, system_.NowMs(), system_.NowText());
  nlohmann::ordered_json result = {{"event", "result"},
                                   {"port", row.port.Name()},
                                   {"device", row.port.device},
                                   {"status", row.exitStatus},
                                   {"outcome", StationOutcomeName(row.outcome)},
                                   {"message", row.Message()}};
  view_.Ended(row, result);
  if (report_ != nullptr && !report_->Add(row, firmware_)) {
    view_.Note("The report " + report_->Path() + " could not be written.");
  }
}

int Station::ExitStatus() const {
  bool anyStarted = false;
  bool allUpdated = !rows_.empty();
  for (const StationRow& row : rows_) {
    anyStarted |= row.outcome != StationOutcome::kNotStarted;
    allUpdated &= row.outcome == StationOutcome::kUpdated;
  }
  if (allUpdated) return station_status::kAllUpdated;
  return anyStarted ? station_status::kSomeNotUpdated : station_status::kNoneStarted;
}
