#include "station_command.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/firmware_trust_setup.h"
#include "app/startup.h"
#include "firmware/firmware_limits.h"
#include "platform/utf8_path.h"
#include "cli_platform.h"
#include "hot_plug.h"
#include "station.h"
#include "station_ports.h"
#include "station_view.h"

namespace {

// How often --watch reads the ports again: often where the system announces nothing, rarely
// where it does (the port map also gains devices no announcement tells of: entries written
// into the settings file, pseudo-terminals).
constexpr std::int64_t kWatchPollMs = 500;
constexpr std::int64_t kWatchPollWithNewsMs = 1000;

// The firmware image checked as each session will check it (signature, pinned SHA-256), once
// for the whole run and before any port is touched. "" when it may be used (firmware.sha256 is
// then set); otherwise the refusal. An image that cannot be read is left to the sessions, which
// say so in their own words.
std::string CheckStationFirmware(CliPlatform& platform, const CliOptions& options,
                                 const std::string& folder, StationFirmware& firmware) {
  const SystemServices services = platform.Services();
  std::vector<std::string> notes;
  std::optional<VerifiedFirmware> accepted;
  const std::string refusal = CheckFolderFirmware(
      services.files, services.firmwareKeys, options.firmwareFolder.has_value(),
      options.expectSha256, folder, firmware.version, firmware.file, accepted, notes);
  for (const std::string& note : notes) std::cerr << "brisk-update-cli: " << note << '\n';
  if (accepted) {
    firmware.sha256 = accepted->sha256;
    firmware.signer = accepted->signer;
  }
  return refusal;
}

// "COM3" or "COM3:" (any case): 3; else -1.
int ComNumber(const std::string& given) {
  const std::string name =
      !given.empty() && given.back() == ':' ? given.substr(0, given.size() - 1) : given;
  if (name.size() < 4 || name.size() > 6) return -1;
  std::string head = name.substr(0, 3);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) {
    return static_cast<char>(std::toupper(c));
  });
  if (head != "COM") return -1;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n >= 1 && n <= 100 ? n : -1;
}

bool SameDevice(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec1, ec2;
  const auto ca = std::filesystem::weakly_canonical(Utf8Path(a), ec1);
  const auto cb = std::filesystem::weakly_canonical(Utf8Path(b), ec2);
  return !ec1 && !ec2 && ca == cb;
}

// The folder for --trace-dir, made when it is not there (for its owner alone: the traces hold
// the firmware's bytes), without a trailing separator; "" without --trace-dir. `error` says
// why it cannot be used.
std::string TraceFolder(const CliOptions& options, std::string& error) {
  if (!options.traceDir) return {};
  std::error_code ec;
  std::filesystem::create_directories(*options.traceDir, ec);
  if (!ec && !std::filesystem::is_directory(*options.traceDir, ec)) {
    error = "the trace folder " + *options.traceDir + " is not a folder";
    return {};
  }
  if (ec) {
    error = "the trace folder " + *options.traceDir + " cannot be made: " + ec.message();
    return {};
  }
  std::string folder = *options.traceDir;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

// VT36_TRACE names one file: every session would write it in turn. The sessions do without it
// (--trace-dir gives each its own); true when it was set.
bool DropSingleTrace() {
  if (std::getenv("VT36_TRACE") == nullptr) return false;
#ifdef _WIN32
  _putenv_s("VT36_TRACE", "");
#else
  unsetenv("VT36_TRACE");
#endif
  return true;
}

// How each session is started: this program with --json and the options a session shares
// with its station.
StationSettings SessionSettings(const CliOptions& options, const std::string& self,
                                const std::string& traceDir) {
  StationSettings settings;
  settings.command = {self, "--json"};
  if (options.waitLimitSeconds) {
    settings.command.push_back("--wait-limit");
    settings.command.push_back(std::to_string(*options.waitLimitSeconds));
  }
  if (options.firmwareFolder) {
    settings.command.push_back("--firmware-folder");
    settings.command.push_back(*options.firmwareFolder);
  }
  settings.traceDir = traceDir;
  if (options.expectSha256) {
    settings.command.push_back("--expect-sha256");
    settings.command.push_back(minisign::HexText(*options.expectSha256));
  }
  return settings;
}

// The ports of a run without --watch: those named with --port (or /Cn), or else every offered
// port the check does not already find unusable (each left out said so once on the view).
// "" when `ports` holds them; otherwise why the run cannot go ahead.
std::string PortsToUpdate(const CliOptions& options, CliPlatform& platform, StationView& view,
                          std::vector<StationPort>& ports) {
  const std::vector<StationPort> offered = OfferedPorts(platform);
  if (options.portDevices.empty() && options.portSwitches.empty()) {
    if (offered.empty()) return "no serial ports found (see --list-ports)";
    // A port the check already finds unusable (a built-in serial port without the right to
    // open it) is left out, and said so once; a port named with --port is always tried.
    for (const StationPort& port : offered) {
      const PortVerdict verdict = CheckOfferedPort(platform, port);
      if (verdict.ready) {
        ports.push_back(port);
      } else {
        view.Note(port.Name() + (port.device.empty() || port.device == port.Name()
                                     ? std::string()
                                     : " " + port.device) +
                  " is left out: " + verdict.text);
      }
    }
    if (ports.empty()) {
      return "no usable serial port found (see --check); name a port with --port to try it all "
             "the same";
    }
  }
  std::vector<std::string> named = options.portDevices;
  for (const std::string& s : options.portSwitches) {
    named.push_back("COM" + std::to_string(std::strtol(s.c_str() + 2, nullptr, 10)));
  }
  for (const std::string& name : named) {
    StationPort port;
    const int number = ComNumber(name);
    const auto known = std::find_if(offered.begin(), offered.end(), [&](const StationPort& p) {
      return number > 0 ? p.number == number : SameDevice(p.device, name);
    });
    if (known != offered.end()) {
      port = *known;
#ifndef _WIN32
      // A device named on the command line keeps being named so to its session.
      if (number < 0) port.portArgs = {"--port", name};
#endif
    } else if (number > 0) {
      return name + " is not offered (see --list-ports)";
    } else {
      port.device = name;
      port.portArgs = {"--port", name};
    }
    for (const StationPort& earlier : ports) {
      if ((port.number > 0 && earlier.number == port.number) ||
          SameDevice(earlier.device, port.device)) {
        return name + " is named twice";
      }
    }
    ports.push_back(std::move(port));
  }
  return {};
}

}  // namespace

int RunStationCommand(const CliOptions& options, const std::string& argv0) {
  auto refuse = [&](const std::string& text) {
    std::cerr << "brisk-update-cli: " << text << '\n';
    return station_status::kNoneStarted;
  };
  const std::unique_ptr<StationSystem> system = MakeStationSystem();
  if (!system) return refuse("--station is not available on this system");
  const std::string self = StationSelfPath(argv0);
  if (self.empty()) return refuse("the program's own path cannot be found for --station");

  // The report is checked before any port is looked at, and made or opened only once the run
  // goes ahead: a refused run leaves nothing behind.
  std::unique_ptr<StationReport> report;
  const auto refuseReport = [&](const std::string& error) {
    if (system->HeldByAnotherProgram(*options.reportFile)) {
      return refuse("the report " + *options.reportFile +
                    " is in use by another program; close it there, then try again");
    }
    return refuse(error);
  };
  if (options.reportFile) {
    report = std::make_unique<StationReport>();
    std::string error;
    if (!report->Check(*options.reportFile, error)) return refuseReport(error);
  }
  const auto openReport = [&] {
    std::string error;
    return !report || report->Open(*options.reportFile, error) ? std::string() : error;
  };

  std::string traceError;
  const std::string traceDir = TraceFolder(options, traceError);
  if (!traceError.empty()) return refuse(traceError);
  const bool singleTraceAsked = DropSingleTrace();

  const std::unique_ptr<CliPlatform> platform = MakeCliPlatform(kApplicationName);
  const std::string folder =
      options.firmwareFolder.value_or(platform->Environment().ProgramFolder());
  StationFirmware firmware = ReadStationFirmware(folder);
  // Checked once for the whole run; each session still reads and checks the file itself, and
  // its record gives what it sent.
  if (const std::string refusal = CheckStationFirmware(*platform, options, folder, firmware);
      !refusal.empty()) {
    return refuse(refusal);
  }

  const bool table = platform->OutputIsTerminal() && StationConsoleTakesTable();
  const StationViewKind kind = options.json ? StationViewKind::kJson
                               : table      ? StationViewKind::kTable
                                            : StationViewKind::kLines;
  const std::unique_ptr<StationView> view =
      MakeStationView(kind, std::cout, std::cerr, options.watch, [] { return StationConsoleColumns(); });
  Station station(*system, *view, SessionSettings(options, self, traceDir));
  if (singleTraceAsked) {
    view->Note("VT36_TRACE is not passed on to the sessions (they would all write one file); "
               "--trace-dir DIR gives each session a trace of its own.");
  }

  if (options.watch) {
    const std::unique_ptr<HotPlugNews> news = MakeHotPlugNews();
    PolledArrivals arrivals([&] { return OfferedPorts(*platform); },
                            news ? kWatchPollWithNewsMs : kWatchPollMs,
                            news ? std::function<bool()>([&] { return news->Take(); })
                                 : std::function<bool()>());
    if (const std::string error = openReport(); !error.empty()) return refuseReport(error);
    return station.Watch(arrivals, report.get(), firmware);
  }

  std::vector<StationPort> ports;
  if (const std::string refusal = PortsToUpdate(options, *platform, *view, ports);
      !refusal.empty()) {
    return refuse(refusal);
  }
  if (const std::string error = openReport(); !error.empty()) return refuseReport(error);
  return station.Run(ports, report.get(), firmware);
}
