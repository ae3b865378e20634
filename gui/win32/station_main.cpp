/*
 * Takes the station window from its command line to its exit status. RunStationWindow finds the
 * console program and fills a StationWindowSetup with the command for each session, the firmware
 * facts, the ports and a callback that checks a port again. A refusal on the way shows a message
 * box and returns 2 before the station window opens. The setup is moved into the window, but the
 * system object, the services and the port facts stay local here and have to outlive Run.
 */
#include "station_main.h"

#include "platform/win32/windows_api.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/firmware_trust_setup.h"
#include "app/startup.h"
#include "app/window_options.h"
#include "build_texts.h"
#include "platform/win32/win32_port_facts.h"
#include "platform/win32/win32_services.h"
#include "signature/minisign.h"
#include "station_ports.h"
#include "station_report.h"
#include "station_system.h"
#include "station_window.h"

namespace win32ui {
namespace {

constexpr char kStationUsage[] =
    "Usage: brisk-update --station [--firmware-folder DIR] [--expect-sha256 HEX]\n\n"
    "The station window: every port the console offers, each updated by a console session of "
    "its own (brisk-update-cli.exe, beside this program or on the PATH).\n\n"
    "--firmware-folder DIR\n"
    "    the firmware description and image in DIR (it must be signed by a trusted key)\n\n"
    "--expect-sha256 HEX\n"
    "    every session refuses firmware whose SHA-256 is not HEX\n";

int Refuse(const std::string& text) {
  MessageBoxA(nullptr, text.c_str(), station_window_text::kTitle, MB_OK | MB_ICONSTOP);
  return 2;
}

int RefuseUsage(const std::string& error) {
  return Refuse("brisk-update --station: " + error + "\n\n" + kStationUsage);
}

// Keeps the trailing separator, so a file name can be appended directly: "C:\tools\a.exe" gives
// "C:\tools\", and a bare "a.exe" gives "".
std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

int RunStationWindow(const std::vector<std::string>& args) {
  const WindowOptions options = ParseWindowOptions(args);
  if (!options.error.empty()) return RefuseUsage(options.error);
  if (options.help || options.version) {
    MessageBoxA(nullptr, kStationUsage, station_window_text::kTitle, MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  if (options.startupArgs.size() > 1) {
    return Refuse("/C<n> does not go with --station: the station offers every port");
  }
  const std::string self = StationSelfPath(args.empty() ? std::string() : args[0]);
  const char* path = std::getenv("PATH");
  // getenv returns null when PATH is unset, and a string must not be built from null, hence the
  // empty text.
  const std::string console = FindStationConsole(FolderOf(self), path ? path : "");
  if (console.empty()) {
    return Refuse(std::string("The station needs ") + kStationConsoleName +
                  ", which is neither beside this program nor on the PATH.");
  }
  const std::unique_ptr<StationSystem> system = MakeStationSystem();
  if (!system) return Refuse("The station is not available on this system.");

  StationWindowSetup setup;
  setup.settings.command = {console, "--json"};
  std::string folder;
  if (options.firmwareFolder) {
    setup.settings.command.push_back("--firmware-folder");
    setup.settings.command.push_back(*options.firmwareFolder);
    folder = *options.firmwareFolder;
  } else {
    // The console finds the firmware beside itself.
    folder = FolderOf(console);
  }
  // A supervisor's pin holds for every session, as the console station passes it on.
  if (options.expectSha256) {
    // The same pin is also given to CheckFolderFirmware below, so this program and its sessions
    // hold the firmware to one hash.
    setup.settings.command.push_back("--expect-sha256");
    setup.settings.command.push_back(minisign::HexText(*options.expectSha256));
  }
  setup.firmware = ReadStationFirmware(folder);
  // VT36_TRACE names one file, which every session would write in turn: not passed on.
  SetEnvironmentVariableA("VT36_TRACE", nullptr);
  // The C runtime keeps its own copy of the environment, which getenv reads; the call above
  // changes only the process's block, so both are cleared. An empty value removes the variable.
  _putenv("VT36_TRACE=");

  Win32Services services(kApplicationName);
  {
    // The firmware is checked as each session will check it, before any port is looked at.
    const SystemServices system = services.Services();
    std::vector<std::string> notes;
    std::optional<VerifiedFirmware> accepted;
    const std::string refusal = CheckFolderFirmware(
        system.files, system.firmwareKeys, options.firmwareFolder.has_value(),
        options.expectSha256, folder, setup.firmware.version, setup.firmware.file, accepted,
        notes);
    if (!refusal.empty()) {
      // The firmware warning, as the update window gives it.
      const std::string caption = std::string(build_texts::kProductText) + " Update";
      MessageBoxA(nullptr, refusal.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
      return 2;
    }
    // An empty refusal does not by itself mean that firmware was accepted; without it the hash and
    // signer stay as ReadStationFirmware left them.
    if (accepted) {
      setup.firmware.sha256 = accepted->sha256;
      setup.firmware.signer = accepted->signer;
    }
  }
  Win32PortFacts facts(services);
  setup.ports = StationWindowPorts(facts);
  // The window calls this again for each checked port when "Update selected" is pressed. It holds
  // facts by reference, so facts must be declared before the window.
  setup.checkPort = [&facts](const StationPort& port) { return CheckOfferedPort(facts, port); };

  StationWindow window(GetModuleHandleA(nullptr), *system, std::move(setup));
  window.Run();
  // Reached only when the dialog closes normally; at a log-off or shut-down the window ends the
  // process itself with its own status.
  return 0;
}

}  // namespace win32ui
