// The options' part of a usage text, laid out the same way by every program: the option and
// its value from column 2, its help text from column 26, one line of help a line of text.
#pragma once

#include <string>

// How the options line up: in columns (a terminal's fixed-pitch font), or for a message box,
// whose font is proportional: each option on a line of its own and its help below it,
// indented, so that nothing relies on columns and no line is long enough to be wrapped.
enum class UsageLayout { kColumns, kBox };

// Adds one option to `text`. `help` holds its lines separated by "\n"; in columns, a left side
// too wide for its column gets a line of its own, above the help.
void AppendUsageLine(std::string& text, const std::string& left, const std::string& help,
                     UsageLayout layout = UsageLayout::kColumns);
