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
#include "station.h"
#include "station_view.h"

namespace {

constexpr char kDescriptionFile[] = "Kadro_VT36_Psion_Base.txt";
constexpr std::int64_t kListPortsLimitMs = 30000;

// The firmware as the description file in `folder` names it: its version (first line) and
// file (second line). Whether it is usable is for each session to find out.
StationFirmware ReadFirmware(const std::string& folder) {
  StationFirmware firmware;
  std::ifstream in(folder + kDescriptionFile, std::ios::binary);
  auto line = [&](std::string& text) {
    if (std::getline(in, text) && !text.empty() && text.back() == '\r') text.pop_back();
  };
  line(firmware.version);
  line(firmware.file);
  if (firmware.file.size() > 260) firmware.file.clear();
  if (firmware.version.size() > 260) firmware.version.clear();
  return firmware;
}

// The ports the console offers, as its --list-ports --json tells them.
bool ListPorts(StationSystem& system, const std::string& self, std::vector<StationPort>& ports,
               std::string& error) {
  std::unique_ptr<StationChild> child = system.Start({self, "--list-ports", "--json"}, error);
  if (!child) return false;
  std::string output;
  const std::int64_t deadline = system.NowMs() + kListPortsLimitMs;
  bool open = true;
  std::optional<int> status;
  while (!(status = child->ExitStatus()) || open) {
    if (open) open = child->Read(output);
    if (system.NowMs() > deadline) {
      child->Kill();
      error = "the serial ports could not be listed in time";
      return false;
    }
    std::vector<StationChild*> one{child.get()};
    if (!status) system.Wait(one, 100);
  }
  std::size_t from = 0;
  for (std::size_t end; (end = output.find('\n', from)) != std::string::npos; from = end + 1) {
    const nlohmann::json event =
        nlohmann::json::parse(output.substr(from, end - from), nullptr, false);
    if (!event.is_object() || event.value("event", "") != "port") continue;
    const auto number = event.find("port");
    if (number == event.end() || !number->is_number_integer()) continue;
    StationPort port;
    port.number = number->get<int>();
    port.device = event.value("device", "");
    port.description = event.value("description", "");
    port.portArgs = {"/C" + std::to_string(port.number)};
    ports.push_back(std::move(port));
  }
  if (*status != 0) {
    error = "the serial ports could not be listed (status " + std::to_string(*status) + ")";
    return false;
  }
  return true;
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
  const StationFirmware firmware = ReadFirmware(folder);

  std::vector<StationPort> offered;
  std::string error;
  if (!ListPorts(*system, self, offered, error)) return refuse(error);
  std::vector<StationPort> ports;
  if (options.stationPorts.empty() && options.portSwitches.empty()) {
    ports = offered;
    if (ports.empty()) return refuse("no serial ports found (see --list-ports)");
  }
  std::vector<std::string> named = options.stationPorts;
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
  const std::unique_ptr<StationView> view = MakeStationView(kind, std::cout, std::cerr);
  Station station(*system, *view, settings);
  return station.Run(ports, report.get(), firmware);
}
