// The console's arguments, as the options parser and then the start-up's command line read
// them. The fuzzer's bytes are the arguments, split at NUL bytes. Whatever they are, the options
// are either refused with a reason or well formed, and the port override is -1 or 1 to 100.
#include <cstdint>
#include <string>
#include <vector>

#include "../../cli/cli_options.h"
#include "app/startup.h"
#include "fuzz_input.h"

namespace {

void Require(bool holds, const char* what) {
  if (!holds) FuzzFailure(what);
}

class FixedEnvironment : public StartupEnvironment {
 public:
  std::string ProgramFolder() override { return "/opt/vt36/"; }
  std::string TempFolder() override { return "/tmp/vt36-update-0/"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"brisk-update-cli"};
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < 32; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) args.push_back(current);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const CliOptions options = ParseCliOptions(static_cast<int>(args.size()), argv.data());
  if (!options.error.empty()) return 0;
  Require(!options.portDevice || !options.portDevice->empty(), "an empty --port was taken");
  Require(!options.firmwareFolder ||
              (!options.firmwareFolder->empty() && options.firmwareFolder->back() == '/'),
          "a firmware folder without its separator");
  Require(!options.startupArgs.empty() && options.startupArgs[0] == "brisk-update-cli",
          "the program name is not the first start-up argument");

  CBrisk_UpdateApp app;
  FixedEnvironment environment;
  const StartupFolders folders = StartApplication(app, options.startupArgs, environment);
  Require(app.m_nPortOverride == -1 || (app.m_nPortOverride >= 1 && app.m_nPortOverride <= 100),
          "a port override outside 1..100");
  Require(folders.programFolder == "/opt/vt36/", "the program folder changed");
  return 0;
}
