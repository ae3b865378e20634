// The ports a station offers (the console's --station and the station window list them alike),
// and where --watch learns of serial adapters coming and going.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/port_facts.h"
#include "platform/serial_device_map.h"
#include "station_row.h"

// The COM numbers the device map offers, ascending: the ports the update window shows, as many
// as it has buttons for.
std::vector<int> OfferedPortNumbers(SerialDeviceMap& map);

// The ports a station offers, in the order of OfferedPortNumbers, each with the device behind
// it (empty when not known), what the system says of its adapter, and /C<n> for its session.
std::vector<StationPort> OfferedPorts(PortFacts& facts);

// What the port check says of an offered port.
struct PortVerdict {
  bool ready = false;  // nothing was found in the way
  std::string text;    // "ready", or "not usable. <why and the next step>"
};
PortVerdict CheckOfferedPort(PortFacts& facts, const StationPort& port);

// Where the watch learns which serial adapters are plugged in: the seam between the watch and
// the system's hot-plug news, so that tests can make devices come and go.
class StationArrivals {
 public:
  virtual ~StationArrivals() = default;
  // The ports plugged in now, each once; nullopt when nothing can have changed since the last
  // call. Called at every turn of the watch (a few times a second).
  virtual std::optional<std::vector<StationPort>> Present(std::int64_t nowMs) = 0;
};

// Reads the ports again every `periodMs`, and at the next turn when `changed` (may be empty)
// says the system announced a device coming or going.
class PolledArrivals : public StationArrivals {
 public:
  PolledArrivals(std::function<std::vector<StationPort>()> list, std::int64_t periodMs,
                 std::function<bool()> changed = {});
  std::optional<std::vector<StationPort>> Present(std::int64_t nowMs) override;

 private:
  std::function<std::vector<StationPort>()> list_;
  std::int64_t periodMs_;
  std::function<bool()> changed_;
  std::int64_t nextMs_ = -1;
};
