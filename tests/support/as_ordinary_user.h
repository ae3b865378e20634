// Runs part of a test as an ordinary user: the suite runs as root, the technicians who use the
// program do not. The user is "nobody" (65534), with no supplementary groups.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

inline constexpr uid_t kOrdinaryUser = 65534;
inline constexpr gid_t kOrdinaryGroup = 65534;

// Runs `body` in a child process as the ordinary user and returns what it returned; nullopt
// when the child could not become that user or did not end normally. Needs root.
inline std::optional<std::string> AsOrdinaryUser(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(out[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGroup) != 0 ||
        ::setuid(kOrdinaryUser) != 0 || ::geteuid() != kOrdinaryUser) {
      ::_exit(3);
    }
    const std::string text = body();
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::write(out[1], text.data() + sent, text.size() - sent);
      if (n <= 0) ::_exit(4);
      sent += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}
