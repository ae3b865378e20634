// The console's window: keeps every control like any headless window and prints what the
// dialog would show. Message boxes are printed with their caption and answered OK at once. On a
// terminal the page progress is drawn as a bar, from the session's page events.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/session_events.h"
#include "ui/headless_window.h"

class ConsoleWindow : public HeadlessWindow, public SessionListener {
 public:
  // `terminal`: the output is a terminal, so the page progress is drawn as a bar in place.
  ConsoleWindow(Clock& clock, std::ostream& out, bool terminal, std::string appName);

  int MessageBox(const std::string& text, const std::optional<std::string>& caption,
                 unsigned style) override;
  void SetDlgItemText(int id, const std::string& text) override;
  // A page about to go out: on a terminal, the bar with the progress line's text.
  void OnPage(const PageProgress& progress) override;

  // While quiet, control texts are kept but not printed (the dialog fills its lines several
  // times while it opens); message boxes are always printed.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // Prints what the opened window shows: caption, product line, firmware lines, ports.
  void PrintOpenedWindow();
  // Prints a line of the front end's own, ending a progress bar first.
  void PrintLine(const std::string& text);
  // Prints `lines` (one fact split to fit the terminal) as PrintLine does, while the observer
  // gets the fact once, as `asOneLine`.
  void PrintLines(const std::vector<std::string>& lines, const std::string& asOneLine);

  // Called with each of the front end's own lines (PrintLine), before it is printed.
  void OnLine(std::function<void(const std::string& text)> observer) {
    lineObserver_ = std::move(observer);
  }
  // Called with each control text the dialog sets (after it is kept). For data the session's
  // events do not carry, such as the boot loader's version line; never to learn an outcome.
  void OnTextChanged(std::function<void(int id, const std::string& text)> observer) {
    textObserver_ = std::move(observer);
  }

 private:
  void PrintText(const std::string& text);
  void EndProgressLine();

  std::ostream& out_;
  bool terminal_;
  std::string appName_;
  bool quiet_ = false;
  bool progressLineOpen_ = false;
  std::function<void(const std::string&)> lineObserver_;
  std::function<void(int, const std::string&)> textObserver_;
};
