// The window program's start-up: options, the shared start-up routine, the services, the
// update dialog in its Qt window.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct GuiOptions {
  bool help = false;
  bool version = false;
  std::optional<std::string> firmwareFolder;  // --firmware-folder DIR, ending in "/"
  std::vector<std::string> startupArgs;       // program name first, then the rest (/C<n>)
  std::string error;                          // not empty: bad usage
};

GuiOptions ParseGuiOptions(const std::vector<std::string>& args);
std::string GuiUsage();

// The whole program: returns the process exit status.
int RunBriskUpdate(int argc, char** argv);
