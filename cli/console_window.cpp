#include "console_window.h"

#include <sstream>

#include "platform/dialog_window.h"
#include "terminal_text.h"
#include "ui/dialog_ids.h"

namespace {

// The box texts end many lines in blanks that the window would not show.
std::string WithoutTrailingBlanks(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::string result;
  // A flag rather than a test for an empty result: a text that starts with an empty line would
  // otherwise lose that line.
  bool first = true;
  while (std::getline(in, line)) {
    const std::size_t end = line.find_last_not_of(' ');
    if (!first) result += '\n';
    result += (end == std::string::npos) ? std::string() : line.substr(0, end + 1);
    first = false;
  }
  return result;
}

const char* IconName(unsigned style) {
  // The mask leaves only the icon bits, so other bits in the style do not disturb the match.
  switch (style & 0xF0) {
    case mb::kIconExclamation:
      return " (warning)";
    case mb::kIconInformation:
      return " (information)";
    default:
      return "";
  }
}

}  // namespace

ConsoleWindow::ConsoleWindow(Clock& clock, std::ostream& out, bool terminal, std::string appName)
    : HeadlessWindow(clock), out_(out), terminal_(terminal), appName_(std::move(appName)) {}

int ConsoleWindow::MessageBox(const std::string& text, const std::optional<std::string>& caption,
                              unsigned style) {
  const std::string title = caption ? *caption : appName_;
  EndProgressLine();
  // Box texts hold names and paths from files: shown so that they cannot act on the terminal.
  out_ << "\n==== " << TerminalSafe(title) << IconName(style) << " ====\n"
       << TerminalSafe(WithoutTrailingBlanks(text)) << "\n====\n"
       << std::flush;
  return mb::kIdOk;
}

void ConsoleWindow::SetDlgItemText(int id, const std::string& text) {
  // Compared before the base class stores the new text, or nothing would ever look changed. The
  // observer hears of a change even while quiet or when the text becomes empty; printing does not
  // follow then.
  const bool changed = GetDlgItemText(id) != text;
  HeadlessWindow::SetDlgItemText(id, text);
  if (textObserver_ && changed) textObserver_(id, text);
  if (quiet_ || !changed || text.empty()) return;
  switch (id) {
    case ctl::kProgressLine:
      // On a terminal the page event that follows draws it as a bar.
      if (!terminal_) PrintText(text);
      break;
    case ctl::kStatusLine:
    case ctl::kStepLine:
    case ctl::kBootLoaderLine:
    case ctl::kFirmwareFileLine:
    case ctl::kFirmwareVersionLine:
    case ctl::kProductLine:
      PrintText(text);
      break;
    default:
      break;  // button captions and port labels: the front end says what they mean
  }
}

void ConsoleWindow::PrintOpenedWindow() {
  // Reads the kept texts, so lines that were set while quiet are shown here.
  PrintLine(caption());
  for (int id : {ctl::kProductLine, ctl::kFirmwareFileLine, ctl::kFirmwareVersionLine}) {
    const std::string text = GetDlgItemText(id);
    if (!text.empty()) PrintLine(text);
  }
}

void ConsoleWindow::PrintLine(const std::string& text) {
  // The observer gets the text as given, before TerminalSafe.
  if (lineObserver_) lineObserver_(text);
  PrintText(text);
}

void ConsoleWindow::PrintLines(const std::vector<std::string>& lines,
                               const std::string& asOneLine) {
  if (lineObserver_) lineObserver_(asOneLine);
  for (const std::string& line : lines) PrintText(line);
}

void ConsoleWindow::PrintText(const std::string& text) {
  EndProgressLine();
  out_ << TerminalSafe(text) << '\n' << std::flush;
}

void ConsoleWindow::OnPage(const PageProgress& progress) {
  if (!terminal_ || quiet_ || progress.resends > 0) return;
  const std::string text = GetDlgItemText(ctl::kProgressLine);
  // Keeps the division below from a zero page count and the bar's two lengths from going negative.
  if (progress.pages <= 0 || progress.page < 0 || progress.page > progress.pages) {
    PrintText(text);
    return;
  }
  constexpr int kWidth = 40;
  // Multiplied before dividing, as whole numbers: page 50 of 200 gives 2000 / 200 = 10 marks and
  // 30 dots.
  const int filled = progress.page * kWidth / progress.pages;
  out_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << text << std::flush;
  progressLineOpen_ = true;
}

void ConsoleWindow::EndProgressLine() {
  // Does nothing without an open bar, so callers need not check.
  if (!progressLineOpen_) return;
  out_ << '\n';
  progressLineOpen_ = false;
}
