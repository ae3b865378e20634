#include "station_command.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/startup.h"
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

// The SHA-256 of the firmware image in lower-case hex, "" when it cannot be read or hashed.
std::string FirmwareSha256(SupportFacts& support, const std::string& path) {
  std::unique_ptr<Sha256> sha = support.NewSha256();
  std::ifstream in(path, std::ios::binary);
  if (!sha || !in) return {};
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    sha->Update(reinterpret_cast<const std::uint8_t*>(buffer),
                static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : sha->Finish()) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

// "COM3" (any case): 3; else -1.
int ComNumber(const std::string& name) {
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
  const auto ca = std::filesystem::weakly_canonical(a, ec1);
  const auto cb = std::filesystem::weakly_canonical(b, ec2);
  return !ec1 && !ec2 && ca == cb;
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

  // The report is checked before any port is looked at.
  std::unique_ptr<StationReport> report;
  if (options.reportFile) {
    report = std::make_unique<StationReport>();
    std::string error;
    if (!report->Open(*options.reportFile, error)) return refuse(error);
  }

  const std::unique_ptr<CliPlatform> platform = MakeCliPlatform(kApplicationName);
  const std::string folder =
      options.firmwareFolder.value_or(platform->Environment().ProgramFolder());
  StationFirmware firmware = ReadStationFirmware(folder);
  // Hashed once for the whole run; each session still reads and checks the file itself.
  if (!firmware.file.empty()) {
    firmware.sha256 = FirmwareSha256(platform->Support(), folder + firmware.file);
  }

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
  const bool table = platform->OutputIsTerminal() && StationConsoleTakesTable();
  const StationViewKind kind = options.json ? StationViewKind::kJson
                               : table      ? StationViewKind::kTable
                                            : StationViewKind::kLines;
  const std::unique_ptr<StationView> view =
      MakeStationView(kind, std::cout, std::cerr, options.watch, [] { return StationConsoleColumns(); });
  Station station(*system, *view, settings);

  if (options.watch) {
    const std::unique_ptr<HotPlugNews> news = MakeHotPlugNews();
    PolledArrivals arrivals([&] { return OfferedPorts(*platform); },
                            news ? kWatchPollWithNewsMs : kWatchPollMs,
                            news ? std::function<bool()>([&] { return news->Take(); })
                                 : std::function<bool()>());
    return station.Watch(arrivals, report.get(), firmware);
  }

  const std::vector<StationPort> offered = OfferedPorts(*platform);
  std::vector<StationPort> ports;
  if (options.portDevices.empty() && options.portSwitches.empty()) {
    ports = offered;
    if (ports.empty()) return refuse("no serial ports found (see --list-ports)");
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
      return refuse(name + " is not offered (see --list-ports)");
    } else {
      port.device = name;
      port.portArgs = {"--port", name};
    }
    for (const StationPort& earlier : ports) {
      if ((port.number > 0 && earlier.number == port.number) ||
          SameDevice(earlier.device, port.device)) {
        return refuse(name + " is named twice");
      }
    }
    ports.push_back(std::move(port));
  }
  return station.Run(ports, report.get(), firmware);
}
