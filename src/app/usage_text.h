// The options' part of a usage text, laid out the same way by every program: the option and
// its value from column 2, its help text from column 26, one line of help a line of text.
#pragma once

#include <string>

// Adds one option to `text`. `help` holds its lines separated by "\n"; a left side too wide
// for its column gets a line of its own, above the help.
void AppendUsageLine(std::string& text, const std::string& left, const std::string& help);
