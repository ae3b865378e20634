// How the station shows its sessions: a live table redrawn in place on a terminal, plain lines
// when the output is a file or a pipe, or the sessions' JSON lines, each with its "port".
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>

#include "station.h"

enum class StationViewKind { kTable, kLines, kJson };

// `notes`: where the JSON view writes the station's own lines (the others write them to out).
// `watch`: the view of --watch, where devices come and go: the table shows the sessions
// running, and each device gets one line when its session ends. `columns`: the terminal's
// width, asked before each drawing (0 or none: not known); the table fits it and never wraps.
std::unique_ptr<StationView> MakeStationView(StationViewKind kind, std::ostream& out,
                                             std::ostream& notes, bool watch = false,
                                             std::function<std::size_t()> columns = {});

// The summary table printed at the end, one line per device, then the counts.
std::string StationSummary(const std::vector<StationRow>& rows);
// A device's line once its session has ended: port, device, adapter, outcome, time, message.
std::string StationEndLine(const StationRow& row);
// One row of the live table at `nowMs` on a terminal `columns` wide (0: not known).
std::string StationTableLine(const StationRow& row, std::int64_t nowMs, std::size_t columns = 0);
