// The command line: the one switch /C (or -C) followed by a port number, and the framework's
// way of handing each argument to ParseParam.
#pragma once

#include <string>
#include <vector>

#include "ui/brisk_update_app.h"

class CCommandLine {
 public:
  explicit CCommandLine(CBrisk_UpdateApp& app) : m_app(app) {}
  virtual ~CCommandLine() = default;

  // One argument. A switch has its leading "/" or "-" already removed. Only a switch that
  // starts with a capital C counts; the rest is read like atoi, and 1 to 100 becomes the
  // application's port override. Everything else is ignored; the last valid switch wins.
  virtual void ParseParam(const char* param, bool isSwitch, bool isLast);

 private:
  CBrisk_UpdateApp& m_app;
};

// One argument as ParseParam receives it.
struct CommandLineArg {
  std::string text;  // without the leading "/" or "-" of a switch
  bool isSwitch = false;
  bool isLast = false;
};

// Splits the program's arguments (argv, program name first) the way the framework does before
// ParseParam: every argument after the program name, in order; one that begins with "/" or
// "-" loses that character and is a switch.
std::vector<CommandLineArg> SplitArguments(const std::vector<std::string>& argv);

// Calls ParseParam once for each argument after the program name, in order.
void ParseCommandLine(CCommandLine& commandLine, const std::vector<std::string>& argv);
