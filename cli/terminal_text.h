// Text that came from files (the firmware description's lines, names and paths) made safe to
// print on a terminal. The dialog keeps its texts as they are; only the console's output is
// changed.
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kTerminalLineLimit = 1024;

// Control characters (other than line feed and tab), DEL, C1 controls and bytes that are not
// UTF-8 are shown as escapes (\x1B, \u009B), so no file can move the cursor, retitle or clear
// the terminal. A line longer than `lineLimit` bytes is cut there and ends with a mark saying
// how much was left out.
std::string TerminalSafe(const std::string& text, std::size_t lineLimit = kTerminalLineLimit);
