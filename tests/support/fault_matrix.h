// The fault matrix: every fault the device can show (and the few the host's side can meet: a
// stop request, a page image that cannot be read back, a port another program holds, a press of
// "Cancel Update"), at every phase of a session where it can strike, each run as one whole
// session in virtual time and checked against the promises the program makes whatever happens:
// success only when the device holds exactly the firmware; otherwise the failure's own text,
// the port closed, the page image gone, the dialog given back, a lent port returned, "ComPort"
// untouched; and every session over within a bound of virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/device_model.h"

namespace fault_matrix {

enum class Phase {
  kWakeUp,
  kWaiting,
  kIdentification,
  kVersion,
  kReady,
  kFirstPage,
  kMiddlePage,
  kLastPage,
  kEndMarker,
};
const char* PhaseName(Phase phase);
std::vector<Phase> AllPhases();

// How a session ends.
enum class Outcome {
  kSuccess,
  kNoResponse,
  kInvalidVersion,
  kNoReady,
  kInvalidReady,
  kStopped,          // the console's second Ctrl-C during the transfer
  kReadError,        // the page image could not be read back
  kCancelled,        // "Cancel Update" while waiting
  kPortUnavailable,  // another program holds the port
  kWriteFailed,      // the line refused a write; the box's head is the program's own choice
};
const char* OutcomeName(Outcome outcome);

// What the host's side does to the session, beside the device's plan.
enum class HostAct {
  kNone,
  kStopRequest,    // the stop request arrives at the cell's phase
  kPageReadError,  // reading the cell's page back from the page image fails
  kCancelWhileWaiting,
  kPortHeld,          // another program holds the port and does not let go
  kEndMarkerNotSent,  // the line refuses the end marker's writes
};

struct Fault {
  const char* name;
  std::vector<Phase> phases;
  Outcome outcome;
  // Fills the device's plan; `page` is the page number of a page phase, else -1.
  std::function<void(FaultPlan&, int page)> plan;
  HostAct host = HostAct::kNone;
  // Set for a fault the program does not meet soundly yet: the name of the mend it waits for.
  // Its cells are kept out of AllCells() and run by PendingCells()' own test.
  const char* pendingMend = nullptr;
};

struct Cell {
  std::string name;  // "<phase>.<fault>.<port free|lent>"
  Phase phase;
  const Fault* fault;
  bool portLent;  // the serial test tool holds the port at first and lets go when asked
};

// Every cell: each fault at each of its phases, with the port free and with the port lent.
const std::vector<Cell>& AllCells();
// The cells of faults that wait for a mend (see Fault::pendingMend).
const std::vector<Cell>& PendingCells();

// The session image: three pages, so that first, middle and last page are three pages.
inline constexpr int kPages = 3;
// No session may take longer than this in virtual time, whatever the device does.
inline constexpr std::uint64_t kSessionBoundUs = 90ull * 1000 * 1000;

struct CellResult {
  Outcome expected;
  std::vector<std::string> violations;  // empty: every invariant held
  std::uint64_t sessionUs = 0;          // from the press to the idle dialog, in virtual time
};

// Runs one cell as a whole session in a fresh dialog and checks every invariant.
CellResult RunCell(const Cell& cell);

}  // namespace fault_matrix
