// The system's list of installed serial ports, shaped like the serial device map key:
// open, read value i (name and data, data being "COMn"), close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devmap {
inline constexpr long kSuccess = 0;
inline constexpr long kMoreData = 234;     // the value does not fit the buffers
inline constexpr long kNoMoreItems = 259;  // no value with this index
}  // namespace devmap

class SerialDeviceMap {
 public:
  virtual ~SerialDeviceMap() = default;
  virtual bool Open() = 0;
  // Value number `index`: its name (at most nameCapacity - 1 characters) and its data (at most
  // dataCapacity bytes with the terminating zero). kSuccess while it exists and fits.
  virtual long EnumValue(std::uint32_t index, std::string& name, std::size_t nameCapacity,
                         std::string& data, std::size_t dataCapacity) = 0;
  virtual void Close() = 0;
  // What the system knows of the device behind COMn ("" when nothing), for display beside the
  // port; the platform's addition, not part of the map itself.
  virtual std::string DescribePort(int portNumber) { (void)portNumber; return {}; }
  // Why COMn cannot be used now, in a few words, as far as the system tells without opening it
  // ("no permission: group dialout", "in use by minicom, process 812"); "" when nothing is
  // seen. The platform's addition, like DescribePort.
  virtual std::string PortObstacle(int portNumber) {
    (void)portNumber;
    return {};
  }
  // PortObstacle of several ports, one answer a port in their order. A platform where looking
  // at several ports at once costs less than one by one does it so.
  virtual std::vector<std::string> PortObstacles(const std::vector<int>& portNumbers) {
    std::vector<std::string> obstacles;
    obstacles.reserve(portNumbers.size());
    for (int n : portNumbers) obstacles.push_back(PortObstacle(n));
    return obstacles;
  }
  // Whether COMn is a number the map keeps from one run to the next. A number given out for
  // this run only (a device named on the command line, an adapter the system has not finished
  // setting up) may belong to another device next time, so it is not worth remembering.
  virtual bool KeepsPort(int portNumber) {
    (void)portNumber;
    return true;
  }
  // True when the last Open found new ports but could not save their numbers.
  virtual bool LastSaveFailed() const { return false; }
};
