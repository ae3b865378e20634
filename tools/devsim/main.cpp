// The device simulator: the device model behind a pseudo-terminal, in real time. The update
// program opens the terminal's slave side as its serial port and updates the simulated device.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "options.h"
#include "sim/adapter_latency.h"
#include "sim/device_model.h"
#include "sim/trace_replay.h"

namespace {

constexpr std::uint64_t kByteTimeNs = 10ull * 1000000000ull / 57600ull;  // 173611 ns
constexpr std::uint64_t kGraceNs = 500'000'000;     // listening on after the end marker
constexpr std::uint64_t kMaxSleepNs = 100'000'000;  // so that signals are noticed soon

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}

struct Clock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::uint64_t NowNs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  }
};

struct Timed {
  std::uint64_t atNs;
  std::uint8_t value;
  std::uint64_t earliestNs = 0;  // the soonest it can have arrived (see Run)
};

// Opens a pseudo-terminal and keeps its slave side open in raw mode, so that the line neither
// echoes the device's bytes back nor hangs up when the host closes its end.
bool OpenTerminal(int& master, int& slave, std::string& slavePath) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  const char* name = ptsname(master);
  if (!name) return false;
  slavePath = name;
  slave = open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) return false;
  termios t{};
  if (tcgetattr(slave, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&t, B57600);
  cfsetospeed(&t, B57600);
  if (tcsetattr(slave, TCSANOW, &t) != 0) return false;
  const int flags = fcntl(master, F_GETFL);
  return flags >= 0 && fcntl(master, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

enum class End { kDone, kTimeout, kSignal, kHungUp, kLineError };

const char* EndName(End e) {
  switch (e) {
    case End::kDone:
      return "end-marker";
    case End::kTimeout:
      return "timeout";
    case End::kSignal:
      return "signal";
    case End::kHungUp:
      return "hung-up";
    case End::kLineError:
      return "line-error";
  }
  return "?";
}

struct Counts {
  std::uint64_t heard = 0;
  std::uint64_t sent = 0;
};

// Writes what the host has still to take, a byte at a time, until the terminal's buffer is full
// (the rest waits for the next turn); false when the line fails.
bool WriteToHost(int master, std::deque<std::uint8_t>& toHost, Counts& counts) {
  while (!toHost.empty()) {
    const ssize_t n = write(master, &toHost.front(), 1);
    if (n == 1) {
      ++counts.sent;
      toHost.pop_front();
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else {
      break;  // the terminal's buffer is full: try again shortly
    }
  }
  return true;
}

// Carries bytes both ways at the line rate until the exchange ends.
End Run(DeviceModel& device, const FaultPlan& plan, int& master, std::uint64_t limitNs,
        std::uint64_t adapterLatencyNs, Counts& counts) {
  Clock clock;
  AdapterLatency adapter(adapterLatencyNs);
  std::deque<std::uint8_t> toHost;  // handed on by the adapter, not yet taken by the terminal
  std::deque<Timed> inbound;   // host to device, with the time each byte has fully arrived
  std::deque<Timed> outbound;  // device to host, with the time each byte is written
  std::uint64_t lastInNs = 0;
  std::uint64_t lastOutNs = 0;
  // When the input was last seen empty, and the earliest arrival of the last byte read: what
  // a read delivers came after the one and paced behind the other. The time a byte is read is
  // only the latest it can have come; when the simulator is not scheduled in time (a busy
  // machine), it reads late, in one go, what the host wrote with pauses between.
  std::uint64_t emptySinceNs = 0;
  std::uint64_t lastEarliestNs = 0;
  std::uint64_t doneAtNs = 0;
  bool doneSeen = false;
  std::uint8_t buffer[4096];
  for (;;) {
    if (g_stop) return End::kSignal;
    const std::uint64_t now = clock.NowNs();
    if (now >= limitNs) return End::kTimeout;

    while (!inbound.empty() && inbound.front().atNs <= now) {
      const DevicePhase before = device.Phase();
      device.Receive(inbound.front().value, inbound.front().atNs / 1000,
                     inbound.front().earliestNs / 1000);
      inbound.pop_front();
      if (before == DevicePhase::kPages && device.Phase() == DevicePhase::kHungUp &&
          plan.hangUpPage >= 0) {
        close(master);  // the handheld drops the line
        master = -1;
        return End::kHungUp;
      }
    }
    while (auto b = device.TakeOutput(now / 1000)) {
      lastOutNs = std::max(b->atUs * 1000, lastOutNs) + kByteTimeNs;
      outbound.push_back(Timed{lastOutNs, b->value});
    }
    while (!outbound.empty() && outbound.front().atNs <= now) {
      adapter.Arrive(outbound.front().value, outbound.front().atNs);
      outbound.pop_front();
    }
    for (std::uint8_t b : adapter.Release(now)) toHost.push_back(b);
    if (!WriteToHost(master, toHost, counts)) return End::kLineError;
    if (device.Phase() == DevicePhase::kDone && !doneSeen) {
      doneSeen = true;
      doneAtNs = now;
    }
    if (doneSeen && now - doneAtNs >= kGraceNs) return End::kDone;

    // Sleep until the next thing is due or the host writes.
    std::uint64_t next = std::min(limitNs, now + kMaxSleepNs);
    if (!inbound.empty()) next = std::min(next, inbound.front().atNs);
    if (!outbound.empty()) next = std::min(next, outbound.front().atNs);
    if (auto release = adapter.NextReleaseNs()) next = std::min(next, *release);
    if (!toHost.empty()) next = std::min(next, now + 1000000);  // the terminal was full
    if (auto out = device.NextOutputTime()) next = std::min(next, *out * 1000);
    if (doneSeen) next = std::min(next, doneAtNs + kGraceNs);
    const std::uint64_t waitNs = next > now ? next - now : 0;
    pollfd pfd{master, POLLIN, 0};
    const timespec ts{static_cast<time_t>(waitNs / 1000000000),
                      static_cast<long>(waitNs % 1000000000)};
    const std::uint64_t pollStartNs = clock.NowNs();
    const int ready = ppoll(&pfd, 1, &ts, nullptr);
    if (ready < 0 && errno != EINTR) return End::kLineError;
    if (ready == 0) emptySinceNs = pollStartNs;  // nothing came during the whole wait
    if (ready > 0 && (pfd.revents & POLLIN)) {
      const std::uint64_t readStartNs = clock.NowNs();
      const ssize_t n = read(master, buffer, sizeof buffer);
      const std::uint64_t readAt = clock.NowNs();
      for (ssize_t i = 0; i < n; ++i) {
        // A byte read now has arrived now, unless the one before still occupies the line.
        lastInNs = std::max(readAt, lastInNs + kByteTimeNs);
        lastEarliestNs = std::max(emptySinceNs, lastEarliestNs + kByteTimeNs);
        inbound.push_back(Timed{lastInNs, buffer[i], std::min(lastEarliestNs, lastInNs)});
        ++counts.heard;
      }
      // A read that did not fill the buffer emptied the input some time after it began.
      if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer) emptySinceNs = readStartNs;
    }
  }
}

// Plays the device's side of a trace until the replay is over (see TraceReplay).
End RunReplay(TraceReplay& replay, int master, std::uint64_t limitNs, Counts& counts,
              std::uint64_t& endUs) {
  Clock clock;
  struct Stamp {
    const Clock& clock;
    std::uint64_t& at;
    ~Stamp() { at = clock.NowNs() / 1000; }
  } stamp{clock, endUs};
  std::deque<std::uint8_t> toHost;
  std::uint8_t buffer[4096];
  for (;;) {
    if (g_stop) return End::kSignal;
    const std::uint64_t now = clock.NowNs();
    if (now >= limitNs) return End::kTimeout;
    replay.Tick(now / 1000);
    for (const std::uint8_t b : replay.TakeOutput(now / 1000)) toHost.push_back(b);
    if (!WriteToHost(master, toHost, counts)) return End::kLineError;
    if (toHost.empty() && replay.Over(now / 1000)) return End::kDone;

    std::uint64_t next = std::min(limitNs, now + kMaxSleepNs);
    if (auto out = replay.NextOutputTime()) next = std::min(next, *out * 1000);
    if (auto end = replay.EndTime()) next = std::min(next, *end * 1000);
    if (!toHost.empty()) next = std::min(next, now + 1000000);
    const std::uint64_t waitNs = next > now ? next - now : 0;
    pollfd pfd{master, POLLIN, 0};
    const timespec ts{static_cast<time_t>(waitNs / 1000000000),
                      static_cast<long>(waitNs % 1000000000)};
    const int ready = ppoll(&pfd, 1, &ts, nullptr);
    if (ready < 0 && errno != EINTR) return End::kLineError;
    if (ready > 0 && (pfd.revents & POLLIN)) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      const std::uint64_t readAtUs = clock.NowNs() / 1000;
      for (ssize_t i = 0; i < n; ++i) {
        replay.Receive(buffer[i], readAtUs);
        ++counts.heard;
      }
    }
  }
}

// Reads and checks the trace; prints why not and returns nullopt when it cannot be replayed.
std::optional<WireTraceFile> LoadTrace(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(path, bytes)) {
    std::fprintf(stderr, "vt36-devsim: cannot read the trace %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return std::nullopt;
  }
  std::string error;
  auto trace = ParseWireTrace(std::string(bytes.begin(), bytes.end()), error);
  if (!trace) {
    std::fprintf(stderr, "vt36-devsim: %s is not a wire trace that can be replayed: %s\n",
                 path.c_str(), error.c_str());
    return std::nullopt;
  }
  const bool hostBytes = std::any_of(trace->records.begin(), trace->records.end(),
                                     [](const TraceRecord& r) { return r.tag == TraceTag::kTx; });
  if (!hostBytes) {
    std::fprintf(stderr, "vt36-devsim: %s holds no bytes from the host; nothing to replay\n",
                 path.c_str());
    return std::nullopt;
  }
  return trace;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<DevsimOptions> options = ParseDevsimOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "vt36-devsim: %s\n(see --help)\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(kDevsimUsage, stdout);
    return 0;
  }
  std::vector<std::uint8_t> expected;
  if (!options->expect.empty()) {
    if (!ReadFile(options->expect, expected)) {
      std::fprintf(stderr, "vt36-devsim: cannot read %s\n", options->expect.c_str());
      return 2;
    }
    expected.resize((expected.size() + 255) / 256 * 256, 0xFF);
  }

  std::optional<WireTraceFile> trace;
  if (!options->replay.empty() && !(trace = LoadTrace(options->replay))) return 2;

  int master = -1;
  int slave = -1;
  std::string slavePath;
  if (!OpenTerminal(master, slave, slavePath)) {
    std::fprintf(stderr, "vt36-devsim: cannot set up a pseudo-terminal: %s\n",
                 std::strerror(errno));
    return 3;
  }
  if (!options->link.empty()) {
    struct stat st {};
    if (lstat(options->link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      unlink(options->link.c_str());
    if (symlink(slavePath.c_str(), options->link.c_str()) != 0) {
      std::fprintf(stderr, "vt36-devsim: cannot link %s: %s\n", options->link.c_str(),
                   std::strerror(errno));
      return 3;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_TIMERSLACK, 1UL);  // wake-ups to the microsecond keep the pacing close

  std::printf("%s\n", slavePath.c_str());
  std::fflush(stdout);

  if (trace) {
    TraceReplay replay(*trace);
    Counts counts;
    std::uint64_t endUs = 0;
    const End end = RunReplay(replay, master, std::uint64_t{options->timeoutS} * 1000000000ull,
                              counts, endUs);
    close(master);
    close(slave);
    if (!options->link.empty()) unlink(options->link.c_str());
    std::printf("replay: %s\n", replay.Verdict(endUs).c_str());
    for (const std::string& line : replay.RecordedEnd())
      std::printf("recorded: %s\n", line.c_str());
    const char* ended = end != End::kDone   ? EndName(end)
                        : replay.Followed() ? "trace-end"
                                            : "host-quiet";
    std::printf(
        "summary: result=%s end=%s host-bytes=%zu/%zu device-bytes=%zu/%zu heard=%llu sent=%llu\n",
        replay.Followed() ? "followed" : "departed", ended, replay.HostBytesFollowed(),
        replay.HostBytesExpected(), replay.DeviceBytesSent(), replay.DeviceBytesRecorded(),
        static_cast<unsigned long long>(counts.heard), static_cast<unsigned long long>(counts.sent));
    std::fflush(stdout);
    return replay.Followed() && end == End::kDone ? 0 : 1;
  }

  DeviceModel device(options->plan);
  Counts counts;
  const End end =
      Run(device, options->plan, master, std::uint64_t{options->timeoutS} * 1000000000ull,
          std::uint64_t{options->adapterLatencyMs} * 1000000ull, counts);

  if (master >= 0) close(master);
  close(slave);
  if (!options->link.empty()) unlink(options->link.c_str());

  bool ok = device.Completed();
  if (!options->imageOut.empty() && !WriteFile(options->imageOut, device.Image())) {
    std::fprintf(stderr, "vt36-devsim: cannot write %s\n", options->imageOut.c_str());
    ok = false;
  }
  const char* match = "not-checked";
  if (!options->expect.empty()) {
    const bool same = device.Image() == expected;
    match = same ? "yes" : "no";
    ok = ok && same;
  }
  for (const std::string& c : device.Complaints()) std::printf("complaint: %s\n", c.c_str());
  std::printf(
      "summary: result=%s end=%s phase=%s pages=%d resends=%d heard=%llu sent=%llu "
      "complaints=%zu match=%s\n",
      ok ? "ok" : "failed", EndName(end), PhaseName(device.Phase()), device.AcceptedPages(),
      device.PageTransmissions() - device.AcceptedPages(),
      static_cast<unsigned long long>(counts.heard), static_cast<unsigned long long>(counts.sent),
      device.Complaints().size(), match);
  std::fflush(stdout);
  return ok ? 0 : 1;
}
