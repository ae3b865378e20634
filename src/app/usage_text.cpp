/*
 * Adds one option to a usage text, walking its help from one "\n" to the next and placing each
 * piece below the option or in the help column.
 */
#include "app/usage_text.h"

namespace {

constexpr std::size_t kHelpColumn = 26;

}  // namespace

void AppendUsageLine(std::string& text, const std::string& left, const std::string& help,
                     UsageLayout layout) {
  if (layout == UsageLayout::kBox) {
    text += left + "\n";
    std::size_t from = 0;
    for (;;) {
      const std::size_t end = help.find('\n', from);
      text += "      " + help.substr(from, end == std::string::npos ? end : end - from) + "\n";
      if (end == std::string::npos) break;
      from = end + 1;
    }
    return;
  }
  std::string start = "  " + left;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = help.find('\n', from);
    // One blank must remain before the help: a left side of 23 characters, 25 with its indent,
    // still fits, and 24 gets its own line.
    if (start.size() + 1 > kHelpColumn) {
      text += start + "\n";
      start.clear();
    }
    start.resize(kHelpColumn, ' ');
    text += start + help.substr(from, end == std::string::npos ? end : end - from) + "\n";
    if (end == std::string::npos) break;
    from = end + 1;
    start.clear();
  }
}
