// Station mode: one session per port, all at once, each in a console process of its own that
// reports through its --json lines. A crash or a hang in one touches no other: a child that
// gives no sign of progress for a long time while not waiting for its device is ended.
// Ctrl-C is passed on to every session, so each follows the console's own rules: the sessions
// still waiting are cancelled, transfers go on, a second press within 3 s stops them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "station_ports.h"
#include "station_report.h"
#include "station_row.h"
#include "station_system.h"

// What the station shows while it runs.
class StationView {
 public:
  virtual ~StationView() = default;
  virtual void Begin(const std::vector<StationRow>& rows) = 0;
  // An event of a row's session, already taken into the row; `event` carries "port".
  virtual void Event(const StationRow& row, const nlohmann::ordered_json& event) = 0;
  // A row has ended (its outcome is set).
  virtual void Ended(const StationRow& row, const nlohmann::ordered_json& result) = 0;
  // Called at least every refresh period while sessions run.
  virtual void Refresh(const std::vector<StationRow>& rows, std::int64_t nowMs) = 0;
  // A line of the station's own (Ctrl-C, a report that could not be written).
  virtual void Note(const std::string& text) = 0;
  // Every row has ended.
  virtual void End(const std::vector<StationRow>& rows) = 0;
};

struct StationSettings {
  // The console and the options every port's session gets (--json, --wait-limit, ...); each
  // port adds its own.
  std::vector<std::string> command;
  // A session that tells nothing for this long while not waiting for its device is ended.
  std::int64_t stuckAfterMs = 60000;
  // A session asked to end that is still there after this long is killed.
  std::int64_t killAfterMs = 10000;
  int refreshMs = 250;
  // What a row's message says of a session the station's interrupt (Presses) ended.
  InterruptWords interruptWords;
  // Not empty: each session writes its wire trace to a file of its own in this folder (which
  // exists), named by its port and the time it started.
  std::string traceDir;
};

namespace station_status {
constexpr int kAllUpdated = 0;
constexpr int kSomeNotUpdated = 1;
constexpr int kNoneStarted = 2;
// Every device's session ended, but the record of at least one could not be written to the
// report (the station names them).
constexpr int kRecordsLost = 3;
constexpr int kInterrupted = 130;  // Ctrl-C cancelled or stopped a session
}  // namespace station_status

class Station {
 public:
  Station(StationSystem& system, StationView& view, StationSettings settings);

  // Updates the device on each port and returns the exit status. `report` (may be null) gets
  // each device's record as it ends, with the firmware its session read; `firmware` is what
  // the station found at its start, and a session that sends other firmware is said so.
  int Run(const std::vector<StationPort>& ports, StationReport* report,
          const StationFirmware& firmware);
  // Watches for serial adapters until Ctrl-C or a terminating signal: each one plugged in
  // after the start gets one session; it gets another only once it has been unplugged and
  // plugged in again. Returns 0 when every device seen was updated, else as Run.
  int Watch(StationArrivals& arrivals, StationReport* report, const StationFirmware& firmware);

  const std::vector<StationRow>& Rows() const { return rows_; }

 private:
  struct Session {
    std::unique_ptr<StationChild> child;
    std::string pending;  // output not yet ended by a line end
    bool outputEnded = false;
    std::int64_t killAtMs = -1;  // asked to end; killed when still there at this time
    bool killed = false;
    // The session's own verdict ("result" line): its row ends there, while the process may
    // still take a while to go (closing a port with unsent output waits for it).
    std::optional<int> resultStatus;
    bool reaped = false;  // its process has ended
  };

  // A port the watch has seen.
  struct Plugged {
    StationPort port;
    bool present = false;
    bool startWhenFree = false;  // plugged in again while its last session still ran
    std::optional<std::size_t> row;  // its latest session
  };

  void Begin(StationReport* report, const StationFirmware& firmware);
  int Loop(StationArrivals* arrivals);
  void StartAll();
  void Start(std::size_t i);
  std::size_t AddRow(const StationPort& port);
  void TakeArrivals(StationArrivals& arrivals, std::int64_t now);
  void StartFreedPorts();
  void TakeOutput(std::size_t i, std::int64_t now);
  void TakeLine(std::size_t i, const std::string& line, std::int64_t now);
  void CheckStuck(std::size_t i, std::int64_t now);
  // A session whose row has ended but whose process is still there: it is waited for, and its
  // port is not given to a new session before it has gone.
  bool Lingering(std::size_t i) const;
  void TakeLingering(std::size_t i, std::int64_t now);
  bool Busy(std::size_t i) const { return !rows_[i].Ended() || Lingering(i); }
  void PassOnSignals();
  void End(std::size_t i, int status);
  // The trace file for a session on `port` starting now.
  std::string TraceFileFor(const StationPort& port);
  // Tries the records the report could not take again; says whose are lost for good.
  void SettleReport();
  int ExitStatus() const;

  StationSystem& system_;
  StationView& view_;
  StationSettings settings_;
  StationReport* report_ = nullptr;
  std::vector<StationRow> rows_;
  std::vector<Session> sessions_;
  bool watching_ = false;
  std::map<std::string, Plugged> plugged_;  // the watch's ports by device
  int pressesSeen_ = 0;
  bool terminationPassedOn_ = false;
  bool interruptedBeforeStart_ = false;  // Ctrl-C came before any session started
  bool recordsLost_ = false;
  StationFirmware firmwareNoted_;  // the last firmware the station told of
};
