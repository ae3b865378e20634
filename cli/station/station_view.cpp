#include "station_view.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "json_lines/json_lines.h"
#include "terminal_text.h"

namespace {

constexpr std::size_t kBarWidth = 16;

// The characters of UTF-8 text (the bytes that do not continue one); the texts shown are made
// safe first, so every byte sequence in them is whole.
std::size_t Characters(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The byte at which the character `index` of `text` begins (its size past the end).
std::size_t CharacterStart(const std::string& text, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n++ == index) return at;
  }
  return text.size();
}

// The first `width` characters of `text`.
std::string FirstCharacters(const std::string& text, std::size_t width) {
  return text.substr(0, CharacterStart(text, width));
}

// Text padded with blanks, or cut with "~" where it does not fit (the start of a long device
// path says the least, so it is the start that goes). Counted in characters, so that a name
// is never cut inside one.
std::string Column(const std::string& text, std::size_t width, bool cutStart = false) {
  if (width == 0) return {};
  const std::size_t length = Characters(text);
  if (length > width) {
    if (!cutStart) return FirstCharacters(text, width - 1) + "~";
    std::string cut = "~";
    cut.append(text, CharacterStart(text, length - width + 1), std::string::npos);
    return cut;
  }
  return text + std::string(width - length, ' ');
}

// A port's name with its device after `separator` ("COM3: /dev/ttyUSB0"); a port without a
// number is named by its device, which then stands alone.
std::string NameAndDevice(const StationPort& port, const char* separator) {
  const std::string name = TerminalSafe(port.Name());
  if (port.number <= 0 && !port.device.empty()) return name;
  return name + separator + TerminalSafe(port.device.empty() ? std::string("-") : port.device);
}

std::string TwoDigits(std::int64_t n) {
  std::string text = std::to_string(n);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

std::string Clock(std::int64_t ms) {
  const std::int64_t s = ms < 0 ? 0 : ms / 1000;
  std::string text = TwoDigits(s / 60);
  text += ':';
  text += TwoDigits(s % 60);
  return text;
}

// The live table's columns, widest first; 0 leaves one out. What the table shows fits in 140
// columns; on a narrower terminal the columns give way in a fixed order (see FitTable).
struct TableLayout {
  std::size_t device = 24;
  std::size_t adapter = 22;
  std::size_t serial = 12;
  std::size_t step = 15;
  std::size_t bar = kBarWidth;
  std::size_t resent = 8;

  static constexpr std::size_t kPort = 7;
  static constexpr std::size_t kCount = 11;
  static constexpr std::size_t kTime = 7;
  static constexpr std::size_t kResult = 11;  // "not-started"

  std::size_t Width() const {
    const auto spaced = [](std::size_t w) { return w == 0 ? 0 : w + 1; };
    return kPort + spaced(device) + spaced(adapter) + spaced(serial) + step +
           (bar == 0 ? 0 : bar + 3) + kCount + resent + kTime + kResult;
  }
};

// The layout for a terminal `columns` wide (0: not known, all columns). A line takes at most
// columns - 1 characters: one in the last column leaves some terminals about to wrap.
TableLayout FitTable(std::size_t columns) {
  TableLayout layout;
  if (columns == 0) return layout;
  const std::size_t room = columns - 1;
  // The adapter's name first (the port and its device tell the place), then the serial
  // number, the start of the device's path, the bar (the page count stays), the resent
  // count, the step's last words, and at last the device.
  void (*const steps[])(TableLayout&) = {
      [](TableLayout& l) { l.adapter = 12; }, [](TableLayout& l) { l.adapter = 0; },
      [](TableLayout& l) { l.serial = 0; },   [](TableLayout& l) { l.device = 16; },
      [](TableLayout& l) { l.bar = 0; },      [](TableLayout& l) { l.resent = 0; },
      [](TableLayout& l) { l.step = 10; },    [](TableLayout& l) { l.device = 0; },
  };
  for (const auto step : steps) {
    if (layout.Width() <= room) break;
    step(layout);
  }
  return layout;
}

// Rounds to the nearest tenth in whole numbers: 1250 ms becomes 13 tenths, shown as "1.3 s".
std::string SecondsText(std::int64_t ms) {
  const std::int64_t tenths = ms <= 0 ? 0 : (ms + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string Progress(const StationRow& row, const TableLayout& layout) {
  const std::size_t bar = layout.bar == 0 ? 0 : layout.bar + 3;
  if (row.pages <= 0) return std::string(bar + TableLayout::kCount, ' ');
  std::string text;
  if (layout.bar > 0) {
    const std::size_t filled = std::min(
        layout.bar, static_cast<std::size_t>(std::max(0LL, static_cast<long long>(row.page) *
                                                              static_cast<long long>(layout.bar) /
                                                              row.pages)));
    text.reserve(bar);
    text += '[';
    text.append(filled, '#');
    text.append(layout.bar - filled, '.');
    text += "] ";
  }
  std::string count = std::to_string(row.page);
  count += '/';
  count += std::to_string(row.pages);
  return text + Column(count, TableLayout::kCount);
}

// The port's column: its COM number; "-" for a port without one, whose device has a column of
// its own (cut to its first letters it said nothing: "/dev/p~").
std::string PortName(const StationPort& port, bool deviceShown) {
  if (port.number < 1 && deviceShown && !port.device.empty()) return "-";
  return TerminalSafe(port.Name());
}

std::string PortColumns(const StationRow& row, const TableLayout& layout) {
  const auto spaced = [](std::string text) { return text.empty() ? text : text + " "; };
  return Column(PortName(row.port, layout.device > 0), TableLayout::kPort, true) +
         spaced(Column(TerminalSafe(row.port.device), layout.device, true)) +
         spaced(Column(TerminalSafe(row.port.description), layout.adapter)) +
         spaced(Column(TerminalSafe(row.port.serialNumber), layout.serial));
}

std::string TableHeader(const TableLayout& layout) {
  const auto spaced = [](std::string text) { return text.empty() ? text : text + " "; };
  return Column("Port", TableLayout::kPort) + spaced(Column("Device", layout.device)) +
         spaced(Column("Adapter", layout.adapter)) + spaced(Column("Serial", layout.serial)) +
         Column("Step", layout.step) +
         Column("Pages", (layout.bar == 0 ? 0 : layout.bar + 3) + TableLayout::kCount) +
         Column("Resent", layout.resent) + Column("Time", TableLayout::kTime) + "Result";
}

// One line of the table, never more than `columns` - 1 characters.
std::string TableLine(const StationRow& row, std::int64_t nowMs, const TableLayout& layout) {
  const std::int64_t elapsed =
      row.startedMs == 0 && !row.Ended() ? 0 : (row.Ended() ? row.endedMs : nowMs) - row.startedMs;
  const std::string step = row.Ended() ? "" : OneLine(row.phase);
  return PortColumns(row, layout) + Column(TerminalSafe(step), layout.step) +
         Progress(row, layout) + Column(std::to_string(row.pagesResent), layout.resent) +
         Column(Clock(elapsed), TableLayout::kTime) +
         (row.Ended() ? StationOutcomeName(row.outcome) : "");
}

// The live table redrawn in place. In a watch it shows the sessions running, and each one that
// ends leaves a line above it.
class TableView : public StationView {
 public:
  TableView(std::ostream& out, bool watch, std::function<std::size_t()> columns)
      : out_(out), watch_(watch), columns_(std::move(columns)) {}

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
    out_ << TerminalSafe(text) << '\n';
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
    const std::size_t columns = columns_ ? columns_() : 0;
    if (drawn_ > 0 && columns != width_) {
      // A terminal that changed its width may have rewrapped the lines drawn: the table is
      // drawn afresh below them, as moving up by their count would land in the wrong place.
      drawn_ = 0;
    }
    width_ = columns;
    const TableLayout layout = FitTable(columns);
    const auto fit = [&](const std::string& line) {
      return columns == 0 ? line : FirstCharacters(line, columns - 1);
    };
    std::string text = fit(TableHeader(layout)) + '\n';
    for (const StationRow& row : rows) text += fit(TableLine(row, nowMs, layout)) + '\n';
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
  std::function<std::size_t()> columns_;  // the terminal's width (0: not known)
  std::size_t width_ = 0;                 // the width the table was last drawn for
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
      out_ << NameAndDevice(row.port, ": ")
           << (row.port.description.empty() ? "" : "  " + TerminalSafe(row.port.description))
           << '\n';
    }
    out_ << std::flush;
  }
  void Event(const StationRow& row, const nlohmann::ordered_json& event) override {
    if (watch_) return;
    const std::string kind = event.value("event", "");
    std::string line;
    if (kind == json_lines::Phase::kName) {
      line = OneLine(row.phase);  // the session's text: a line feed in it would forge a line
    } else if (kind == json_lines::Page::kName && row.page == 1 && row.pagesResent == 0) {
      line = "sending " + std::to_string(row.pages) + " pages";
    } else if (kind == json_lines::Message::kName) {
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
  // Notes go to the second stream, so the main output holds nothing but JSON lines for a program
  // that reads it.
  void Note(const std::string& text) override { notes_ << text << '\n' << std::flush; }
  void End(const std::vector<StationRow>&) override {}

 private:
  void Emit(const nlohmann::ordered_json& event) {
    // An indent of -1 keeps each object on one line, and line breaks inside strings are escaped.
    // The replace handler puts a substitute for invalid UTF-8, where the default handler would
    // throw.
    out_ << event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n'
         << std::flush;
  }
  std::ostream& out_;
  std::ostream& notes_;
};

}  // namespace

std::string StationTableLine(const StationRow& row, std::int64_t nowMs, std::size_t columns) {
  const std::string line = TableLine(row, nowMs, FitTable(columns));
  return columns == 0 ? line : FirstCharacters(line, columns - 1);
}

std::string StationEndLine(const StationRow& row) {
  const std::string adapter = row.port.Adapter();
  const std::string message = row.Message();
  return NameAndDevice(row.port, "  ") +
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
    text += Column(PortName(row.port, true), 7) +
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
                                             std::ostream& notes, bool watch,
                                             std::function<std::size_t()> columns) {
  switch (kind) {
    case StationViewKind::kTable:
      return std::make_unique<TableView>(out, watch, std::move(columns));
    case StationViewKind::kLines:
      return std::make_unique<LinesView>(out, watch);
    case StationViewKind::kJson:
      break;
  }
  return std::make_unique<JsonView>(out, notes);
}
