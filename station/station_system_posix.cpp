// Station mode on Linux: children by posix_spawn, their output through a pipe each, poll(2) to
// sleep until one has something to say, and SIGINT, SIGTERM and SIGHUP counted by handlers that
// only touch atomics.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/posix/signal_exit.h"
#include "platform/posix/private_temp_dir.h"
#include "platform/posix/run_folder.h"
#include "station_system.h"

extern char** environ;

namespace {

// Tells a session the station's process id: the session checks that this is still its parent.
constexpr char kStationPidVariable[] = "VT36_STATION_PID";

std::atomic<int> g_presses{0};
std::atomic<int> g_terminatingSignal{0};

void OnSigint(int) {
  g_presses.fetch_add(1);
}

// Only there to cut the wait short: the table is fitted to the new width when drawn next.
void OnResize(int) {}

void OnTerminate(int signal) {
  int none = 0;
  g_terminatingSignal.compare_exchange_strong(none, signal);
}

class PosixChild : public StationChild {
 public:
  PosixChild(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  ~PosixChild() override {
    if (!status_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  int fd() const { return fd_; }
  bool Reaped() const { return status_.has_value(); }

  bool Read(std::string& out) override {
    while (fd_ >= 0) {
      char buffer[4096];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      close(fd_);
      fd_ = -1;
    }
    return false;
  }

  std::optional<int> ExitStatus() override {
    if (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return status_;
  }

  void Interrupt() override { Send(SIGINT); }
  void Terminate(int signal) override { Send(signal == SIGHUP ? SIGHUP : SIGTERM); }
  void Kill() override { Send(SIGKILL); }

 private:
  void Send(int signal) {
    if (!status_) kill(pid_, signal);
  }

  pid_t pid_;
  int fd_;
  std::optional<int> status_;
};

class PosixStationSystem : public StationSystem {
 public:
  PosixStationSystem() {
    HandleSignal(SIGINT, OnSigint);
    HandleSignal(SIGTERM, OnTerminate);
    HandleSignal(SIGHUP, OnTerminate);
    HandleSignal(SIGWINCH, OnResize);
    // A child that has ended may still be written to by nobody; a closed pipe must not end us.
    signal(SIGPIPE, SIG_IGN);
  }

  std::unique_ptr<StationChild> Start(const std::vector<std::string>& argv,
                                      std::string& error) override {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      error = std::strerror(errno);
      return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A process group of its own: a Ctrl-C on the terminal reaches the station only, which
    // passes it on once to each session.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    // The environment with the station's process id, which the session checks its parent
    // against (see FollowStartingStation).
    const std::string own = std::string(kStationPidVariable) + "=" + std::to_string(getpid());
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, kStationPidVariable, sizeof kStationPidVariable - 1) != 0 ||
          (*e)[sizeof kStationPidVariable - 1] != '=') {
        envp.push_back(*e);
      }
    }
    envp.push_back(const_cast<char*>(own.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      error = argv[0] + ": " + std::strerror(rc);
      return nullptr;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return std::make_unique<PosixChild>(pid, fds[0]);
  }

  void Wait(const std::vector<StationChild*>& children, int timeoutMs) override {
    std::vector<pollfd> fds;
    for (StationChild* child : children) {
      auto* c = static_cast<PosixChild*>(child);
      if (c == nullptr) continue;
      if (c->fd() >= 0) {
        fds.push_back({c->fd(), POLLIN, 0});
      } else if (!c->Reaped()) {
        timeoutMs = std::min(timeoutMs, 10);  // its output has ended: its exit follows
      }
    }
    // A signal cuts the sleep short (poll is not restarted).
    poll(fds.data(), fds.size(), timeoutMs);
  }

  std::int64_t NowMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  std::string NowText() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // ISO 8601's extended form writes the zone as +01:00.
    std::string iso = text;
    if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
    return iso;
  }

  int Presses() override { return g_presses.load(); }
  int TerminatingSignal() override { return g_terminatingSignal.load(); }

  // The sessions' run folders are in the user's private folder; a killed session's folder is
  // no longer locked, which is how it is told from the folders of sessions still running.
  void RemoveLeftovers() override {
    const std::optional<std::string> folder = MakePrivateTempFolder();
    if (!folder) return;
    const std::string own = "/vt36-update-" + std::to_string(geteuid()) + "/";
    if (folder->size() < own.size() ||
        folder->compare(folder->size() - own.size(), own.size(), own) != 0) {
      // Not the folder the sessions share but a fresh one of this call: nothing is in it.
      rmdir(folder->c_str());
      return;
    }
    RunFolder::RemoveDeadRuns(*folder);
  }
};

}  // namespace

std::unique_ptr<StationSystem> MakeStationSystem() {
  return std::make_unique<PosixStationSystem>();
}

std::string StationSelfPath(const std::string& argv0) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.string();
  return argv0;
}

void FollowStartingStation() {
  const char* text = std::getenv(kStationPidVariable);
  if (text == nullptr) return;
  char* end = nullptr;
  const long station = std::strtol(text, &end, 10);
  const bool valid = end != text && *end == '\0' && station > 1;
  // Not for the programs this one may start in turn.
  unsetenv(kStationPidVariable);
  if (!valid) return;
#ifdef __linux__
  // The station's end is this session's SIGTERM: it follows the console's rules for that (a
  // session still waiting is cancelled, a transfer stopped) and cleans up after itself.
  // Sent when the thread that started the session ends; the station starts its sessions
  // from a thread that outlives them.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
  // The station may have ended before the line above: then the parent is no longer the
  // station, and no signal will come.
  if (getppid() != static_cast<pid_t>(station)) _exit(128 + SIGTERM);
}

// Every terminal the program runs on takes the few sequences the table uses.
bool StationConsoleTakesTable() {
  return true;
}

std::size_t StationConsoleColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}
