#include "station_view.h"

#include <nlohmann/json.hpp>

#include "terminal_text.h"

namespace {

constexpr int kBarWidth = 16;

// Text padded with blanks, or cut with "~" where it does not fit (the start of a long device
// path says the least, so it is the start that goes).
std::string Column(const std::string& text, std::size_t width, bool cutStart = false) {
  if (text.size() > width) {
    return cutStart ? "~" + text.substr(text.size() - width + 1) : text.substr(0, width - 1) + "~";
  }
  return text + std::string(width - text.size(), ' ');
}

std::string Clock(std::int64_t ms) {
  const std::int64_t s = ms < 0 ? 0 : ms / 1000;
  const std::int64_t m = s / 60;
  return (m < 10 ? "0" : "") + std::to_string(m) + ":" + (s % 60 < 10 ? "0" : "") +
         std::to_string(s % 60);
}

std::string SecondsText(std::int64_t ms) {
  const std::int64_t tenths = ms <= 0 ? 0 : (ms + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string Progress(const StationRow& row) {
  if (row.pages <= 0) return std::string(kBarWidth + 2, ' ') + std::string(11, ' ');
  const int filled = static_cast<int>(static_cast<long long>(row.page) * kBarWidth / row.pages);
  std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  return bar + Column(std::to_string(row.page) + "/" + std::to_string(row.pages), 11);
}

std::string PortColumns(const StationRow& row) {
  return Column(TerminalSafe(row.port.Name()), 7) + Column(TerminalSafe(row.port.device), 24, true) +
         " " + Column(TerminalSafe(row.port.description), 22) + " " +
         Column(TerminalSafe(row.port.serialNumber), 12) + " ";
}

// The live table redrawn in place. In a watch it shows the sessions running, and each one that
// ends leaves a line above it.
class TableView : public StationView {
 public:
  TableView(std::ostream& out, bool watch) : out_(out), watch_(watch) {}

  void Begin(const std::vector<StationRow>& rows) override { Draw(rows, 0); }
  void Event(const StationRow&, const nlohmann::ordered_json&) override {}
  void Ended(const StationRow& row, const nlohmann::ordered_json&) override {
    if (watch_) Note(StationEndLine(row));
  }
  void Refresh(const std::vector<StationRow>& rows, std::int64_t nowMs) override {
    Draw(rows, nowMs);
  }
  void Note(const std::string& text) override {
    Erase();
    out_ << text << '\n';
    Draw(last_, lastNow_);
  }
  void End(const std::vector<StationRow>& rows) override {
    if (watch_) {
      Erase();  // every device has its line already
    } else {
      Draw(rows, lastNow_);
    }
    out_ << '\n' << StationSummary(rows) << std::flush;
    drawn_ = 0;
  }

 private:
  void Erase() {
    if (drawn_ > 0) out_ << "\x1b[" << drawn_ << "F\x1b[J";
    drawn_ = 0;
  }
  void Draw(const std::vector<StationRow>& rows, std::int64_t nowMs) {
    if (&rows != &last_) last_ = rows;
    lastNow_ = nowMs;
    if (watch_ && rows.empty()) {
      // Nothing runs: no table, only the lines of the devices done.
      Erase();
      shown_.clear();
      return;
    }
    std::string text = "Port   " + Column("Device", 24) + " " + Column("Adapter", 22) + " " +
                       Column("Serial", 12) + " " + Column("Step", 15) +
                       Column("Pages", kBarWidth + 13) + "Resent  Time   Result\n";
    for (const StationRow& row : rows) text += StationTableLine(row, nowMs) + '\n';
    if (drawn_ > 0 && text == shown_) return;  // nothing has changed
    shown_ = text;
    // A table that lost rows (a watch's session ended) is cleared before it is drawn again.
    if (drawn_ > 0 && drawn_ != static_cast<int>(rows.size()) + 1) Erase();
    if (drawn_ > 0) out_ << "\x1b[" << drawn_ << "F";
    // Each line is cleared to its end as it is drawn again.
    std::size_t from = 0;
    std::string redrawn;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
      redrawn += text.substr(from, end - from) + "\x1b[K\n";
    }
    out_ << redrawn << std::flush;
    drawn_ = static_cast<int>(rows.size()) + 1;
  }

  std::ostream& out_;
  bool watch_;
  int drawn_ = 0;
  std::string shown_;
  std::vector<StationRow> last_;
  std::int64_t lastNow_ = 0;
};

// Plain lines. In a watch, one line per device when its session ends.
class LinesView : public StationView {
 public:
  LinesView(std::ostream& out, bool watch) : out_(out), watch_(watch) {}

  void Begin(const std::vector<StationRow>& rows) override {
    for (const StationRow& row : rows) {
      out_ << TerminalSafe(row.port.Name()) << ": "
           << TerminalSafe(row.port.device.empty() ? std::string("-") : row.port.device)
           << (row.port.description.empty() ? "" : "  " + TerminalSafe(row.port.description))
           << '\n';
    }
    out_ << std::flush;
  }
  void Event(const StationRow& row, const nlohmann::ordered_json& event) override {
    if (watch_) return;
    const std::string kind = event.value("event", "");
    std::string line;
    if (kind == "phase") {
      line = row.phase;
    } else if (kind == "page" && row.page == 1 && row.pagesResent == 0) {
      line = "sending " + std::to_string(row.pages) + " pages";
    } else if (kind == "message") {
      line = "\"" + row.message + "\"";
    }
    if (!line.empty()) out_ << TerminalSafe(row.port.Name()) << ": " << TerminalSafe(line) << '\n';
    out_ << std::flush;
  }
  void Ended(const StationRow& row, const nlohmann::ordered_json&) override {
    if (watch_) {
      out_ << StationEndLine(row) << '\n' << std::flush;
      return;
    }
    const std::string message = row.Message();
    out_ << TerminalSafe(row.port.Name()) << ": " << StationOutcomeName(row.outcome) << " after "
         << SecondsText(row.endedMs - row.startedMs)
         << (message.empty() ? "" : ": " + TerminalSafe(message)) << '\n'
         << std::flush;
  }
  void Refresh(const std::vector<StationRow>&, std::int64_t) override {}
  void Note(const std::string& text) override { out_ << TerminalSafe(text) << '\n' << std::flush; }
  void End(const std::vector<StationRow>& rows) override {
    out_ << '\n' << StationSummary(rows) << std::flush;
  }

 private:
  std::ostream& out_;
  bool watch_;
};

class JsonView : public StationView {
 public:
  JsonView(std::ostream& out, std::ostream& notes) : out_(out), notes_(notes) {}

  void Begin(const std::vector<StationRow>&) override {}
  void Event(const StationRow&, const nlohmann::ordered_json& event) override { Emit(event); }
  void Ended(const StationRow&, const nlohmann::ordered_json& result) override { Emit(result); }
  void Refresh(const std::vector<StationRow>&, std::int64_t) override {}
  void Note(const std::string& text) override { notes_ << text << '\n' << std::flush; }
  void End(const std::vector<StationRow>&) override {}

 private:
  void Emit(const nlohmann::ordered_json& event) {
    out_ << event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n'
         << std::flush;
  }
  std::ostream& out_;
  std::ostream& notes_;
};

}  // namespace

std::string StationTableLine(const StationRow& row, std::int64_t nowMs) {
  const std::int64_t elapsed =
      row.startedMs == 0 && !row.Ended() ? 0 : (row.Ended() ? row.endedMs : nowMs) - row.startedMs;
  const std::string step = row.Ended() ? "" : row.phase;
  return PortColumns(row) + Column(TerminalSafe(step), 15) + Progress(row) +
         Column(std::to_string(row.pagesResent), 8) + Column(Clock(elapsed), 7) +
         (row.Ended() ? StationOutcomeName(row.outcome) : "");
}

std::string StationEndLine(const StationRow& row) {
  const std::string adapter = row.port.Adapter();
  const std::string message = row.Message();
  return TerminalSafe(row.port.Name()) + "  " +
         TerminalSafe(row.port.device.empty() ? std::string("-") : row.port.device) +
         (adapter.empty() ? "" : "  " + TerminalSafe(adapter)) + ": " +
         StationOutcomeName(row.outcome) + " after " + SecondsText(row.endedMs - row.startedMs) +
         (message.empty() ? "" : ": " + TerminalSafe(message));
}

std::string StationSummary(const std::vector<StationRow>& rows) {
  std::string text = "Port   " + Column("Device", 28) + " " + Column("Result", 12) +
                     Column("Time", 10) + Column("Pages", 7) + Column("Resent", 8) + "Message\n";
  int counts[6] = {};
  for (const StationRow& row : rows) {
    ++counts[static_cast<int>(row.outcome)];
    text += Column(TerminalSafe(row.port.Name()), 7) +
            Column(TerminalSafe(row.port.device), 28, true) + " " +
            Column(StationOutcomeName(row.outcome), 12) +
            Column(SecondsText(row.endedMs - row.startedMs), 10) +
            Column(std::to_string(row.PagesAccepted()), 7) +
            Column(std::to_string(row.pagesResent), 8) +
            TerminalSafe(row.Message()) + "\n";
  }
  std::string tally;
  for (StationOutcome outcome : {StationOutcome::kUpdated, StationOutcome::kFailed,
                                 StationOutcome::kCancelled, StationOutcome::kStopped,
                                 StationOutcome::kNotStarted}) {
    const int n = counts[static_cast<int>(outcome)];
    if (n == 0) continue;
    tally += (tally.empty() ? "" : ", ") + std::to_string(n) + " " + StationOutcomeName(outcome);
  }
  return text + (tally.empty() ? "No device." : tally + ".") + "\n";
}

std::unique_ptr<StationView> MakeStationView(StationViewKind kind, std::ostream& out,
                                             std::ostream& notes, bool watch) {
  switch (kind) {
    case StationViewKind::kTable:
      return std::make_unique<TableView>(out, watch);
    case StationViewKind::kLines:
      return std::make_unique<LinesView>(out, watch);
    case StationViewKind::kJson:
      break;
  }
  return std::make_unique<JsonView>(out, notes);
}
