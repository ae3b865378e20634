// The driver's low-latency flag while the program has a port open, over a pseudo-terminal with
// the driver's flags played by a fake: asked for at open, put back at close, and a driver that
// has no such flag or refuses it changes nothing.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/monotonic_clock.h"
#include "platform/posix/posix_comm_api.h"
#include "serial/crs232.h"
#include "support/temp_dir.h"

namespace {

class OnePort : public PortPathResolver {
 public:
  explicit OnePort(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> DevicePathFor(int n) override {
    return n == 1 ? std::optional<std::string>(path_) : std::nullopt;
  }

 private:
  std::string path_;
};

class FakeDriverFlags : public SerialDriverFlags {
 public:
  std::optional<int> flags;  // nullopt: the driver has none
  bool refuse = false;
  std::vector<int> written;
  std::optional<int> Get(int) override { return flags; }
  bool Set(int, int value) override {
    if (refuse) return false;
    written.push_back(value);
    flags = value;
    return true;
  }
};

constexpr int kOther = 0x0040;  // some other flag of the driver's, kept as it is

struct Case {
  const char* name;
  std::optional<int> before;
  bool refuse;
  std::vector<int> written;  // the flags set, at open and then at close
};

TEST(PosixLowLatency, IsAskedForWhileOpenAndPutBackAtClose) {
  const int low = SerialDriverFlags::kLowLatency;
  const Case cases[] = {
      {"off: turned on, then off again", kOther, false, {kOther | low, kOther}},
      {"already on: left alone", kOther | low, false, {}},
      {"no flags (pseudo-terminal, modem): left alone", std::nullopt, false, {}},
      {"refused: left alone", kOther, true, {}},
  };
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  OnePort resolver(name);
  TempDir locks;
  MonotonicClock clock;
  for (const Case& c : cases) {
    FakeDriverFlags driver;
    driver.flags = c.before;
    driver.refuse = c.refuse;
    PosixCommApi comm(resolver, {{locks.path()}, "/proc"}, &driver);
    CRS232 port(comm, clock);
    ASSERT_EQ(port.Open(1, 57600, 'N', 8, 1), 1) << c.name;
    if (!c.written.empty()) {
      EXPECT_EQ(driver.written.front(), c.written.front()) << c.name;
    }
    port.Close();
    EXPECT_EQ(driver.written, c.written) << c.name;
    EXPECT_EQ(driver.flags, c.before) << c.name;
  }
  close(master);
  close(slave);
}

}  // namespace
