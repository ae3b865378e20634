/*
 * Turns the serial device map into the ports a station can offer, and decides when the watch reads
 * them again. OfferedPorts takes its numbers from OfferedPortNumbers, which opens, walks and
 * closes the map, then asks PortFacts about each. CheckOfferedPort boils the port check's lines
 * for such a port down to one verdict. PolledArrivals does not touch the map itself: it calls the
 * list function it was given.
 */
#include "station_ports.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "ui/dialog_ids.h"

namespace {

// The capacities the window reads the map with.
constexpr std::size_t kValueNameCapacity = 501;
constexpr std::size_t kValueDataCapacity = 51;
constexpr int kHighestPort = 100;

// "COM3" (any case, nothing after the digits): 3; else -1.
int ComData(const std::string& data) {
  if (data.size() < 4 || data.size() > 6) return -1;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = static_cast<char>(data[i] | 0x20);
    if (c != "com"[i]) return -1;
  }
  int n = 0;
  for (std::size_t i = 3; i < data.size(); ++i) {
    if (data[i] < '0' || data[i] > '9') return -1;
    n = n * 10 + (data[i] - '0');
  }
  // Writing the number back as text refuses leading zeros: "COM03" gives 3, but "3" is not "03",
  // so the result is -1. The size check leaves at most three digits, so n cannot overflow.
  return n >= 1 && n <= kHighestPort && std::to_string(n) == data.substr(3) ? n : -1;
}

}  // namespace

std::vector<int> OfferedPortNumbers(SerialDeviceMap& map) {
  std::vector<int> numbers;
  if (!map.Open()) return numbers;
  std::string name;
  std::string data;
  for (std::uint32_t index = 0;; ++index) {
    name.clear();
    data.clear();
    // Whatever ends the walk, the end of the map or an error, the numbers found so far are kept.
    if (map.EnumValue(index, name, kValueNameCapacity, data, kValueDataCapacity) !=
        devmap::kSuccess) {
      break;
    }
    const int n = ComData(data);
    if (n > 0 && std::find(numbers.begin(), numbers.end(), n) == numbers.end()) {
      numbers.push_back(n);
    }
  }
  map.Close();
  std::sort(numbers.begin(), numbers.end());
  // Cut only after the sort, so that the lowest numbers are the ones kept.
  if (numbers.size() > static_cast<std::size_t>(ctl::kPortButtonCount)) {
    numbers.resize(ctl::kPortButtonCount);
  }
  return numbers;
}

std::vector<StationPort> OfferedPorts(PortFacts& facts) {
  std::vector<StationPort> ports;
  for (const int n : OfferedPortNumbers(facts.DeviceMap())) {
    StationPort port;
    port.number = n;
    port.device = facts.DeviceFor(n);
    // From here on an empty path means an unknown device; CheckOfferedPort refuses it without
    // running the port check.
    if (port.device == "?") port.device.clear();
    port.description = facts.DescribePort(n);
    port.serialNumber = facts.AdapterSerialNumber(n);
    port.portArgs = {"/C" + std::to_string(n)};
    ports.push_back(std::move(port));
  }
  return ports;
}

PortVerdict CheckOfferedPort(PortFacts& facts, const StationPort& port) {
  PortVerdict verdict;
  if (port.device.empty()) {
    verdict.text = "not usable. The port's device is not known.";
    return verdict;
  }
  const std::vector<std::string> lines = facts.CheckPort(port.device, verdict.ready);
  verdict.text = lines.empty() ? std::string() : lines.back();
  constexpr std::string_view kVerdict = "verdict: ";
  if (verdict.text.rfind(kVerdict, 0) == 0) verdict.text.erase(0, kVerdict.size());
  return verdict;
}

PolledArrivals::PolledArrivals(std::function<std::vector<StationPort>()> list,
                               std::int64_t periodMs, std::function<bool()> changed)
    : list_(std::move(list)), periodMs_(periodMs), changed_(std::move(changed)) {}

std::optional<std::vector<StationPort>> PolledArrivals::Present(std::int64_t nowMs) {
  // The system's news is taken at every turn, so that it does not pile up.
  const bool announced = changed_ && changed_();
  // The first call reads at once, as nextMs_ is still -1. With a period of 500, a read at 1000
  // sets 1500: a turn at 1250 gives nullopt, or, if news came, reads and sets 1750.
  if (!announced && nextMs_ >= 0 && nowMs < nextMs_) return std::nullopt;
  nextMs_ = nowMs + periodMs_;
  return list_();
}
