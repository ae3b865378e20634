#include "app/command_line.h"

namespace {

bool IsAtoiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal number as atoi does, without its undefined overflow: leading white space
// and one sign are accepted, reading stops at the first non-digit, no digits give 0. Values
// far outside the port range are clamped, which keeps them outside it.
long ReadLikeAtoi(const char* s) {
  while (IsAtoiSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = (*s == '-');
    ++s;
  }
  long value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    if (value < 1000000) value = value * 10 + (*s - '0');
  }
  return negative ? -value : value;
}

}  // namespace

void CCommandLine::ParseParam(const char* param, bool isSwitch, bool /*isLast*/) {
  if (!isSwitch || param == nullptr || param[0] != 'C') return;
  const long port = ReadLikeAtoi(param + 1);
  if (port >= 1 && port <= 100) m_app.m_nPortOverride = static_cast<std::int8_t>(port);
}

std::vector<CommandLineArg> SplitArguments(const std::vector<std::string>& argv) {
  std::vector<CommandLineArg> args;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    CommandLineArg arg;
    arg.text = argv[i];
    if (!arg.text.empty() && (arg.text[0] == '/' || arg.text[0] == '-')) {
      arg.isSwitch = true;
      arg.text.erase(0, 1);
    }
    arg.isLast = (i + 1 == argv.size());
    args.push_back(std::move(arg));
  }
  return args;
}

void ParseCommandLine(CCommandLine& commandLine, const std::vector<std::string>& argv) {
  for (const CommandLineArg& arg : SplitArguments(argv)) {
    commandLine.ParseParam(arg.text.c_str(), arg.isSwitch, arg.isLast);
  }
}
