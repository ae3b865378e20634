#include "platform/program_folder.h"

namespace {

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string ProgramPathFromCommandLine(std::string_view commandLine) {
  std::string line(commandLine);
  if (!line.empty() && line[0] == '"') {
    // The opening quote becomes a blank and goes with the leading white space.
    line[0] = ' ';
    std::size_t start = 0;
    while (start < line.size() && IsWhiteSpace(line[start])) ++start;
    line.erase(0, start);
    const std::size_t quote = line.find('"');
    // Without a closing quote the path is empty, and so is the folder.
    if (quote == std::string::npos) return std::string();
    return line.substr(0, quote);
  }
  // Only a space ends an unquoted path; a tab stays part of it.
  const std::size_t blank = line.find(' ');
  return blank == std::string::npos ? line : line.substr(0, blank);
}

std::string ProgramFolderFromCommandLine(std::string_view commandLine) {
  const std::string path = ProgramPathFromCommandLine(commandLine);
  const std::size_t backslash = path.rfind('\\');
  if (backslash == std::string::npos) return std::string();
  return path.substr(0, backslash + 1);
}
