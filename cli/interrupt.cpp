/*
 * Turns Ctrl-C and terminating signals into requests to the running session, chosen by the phase
 * the main program last set. Install hands OnPress and OnTerminate to the platform layer; they
 * read g_phase, leave flags behind and, during the handshake and the transfer, also stop the
 * session directly. The message loop polls CancelRequested and TerminatingSignal to do the rest.
 * Nothing here clears a flag again, so the state serves one session per process.
 */
#include "interrupt.h"

#include <cerrno>
#include <cstdint>

#include "interrupt_platform.h"

namespace interrupt {
namespace {

constexpr std::int64_t kSecondPressWindowMs = 3000;
constexpr std::int64_t kEmergencyAfterMs = 5000;

std::atomic<int> g_phase{static_cast<int>(Phase::kOpening)};
std::atomic<bool> g_cancelRequested{false};
std::atomic<bool> g_transferStopRequested{false};
std::atomic<std::int64_t> g_warnedAtMs{0};
std::atomic<std::int64_t> g_actedAtMs{0};
std::atomic<int> g_terminatingSignal{0};
SessionState* g_session = nullptr;

std::atomic<int> g_messageFd{1};  // standard output

// An atomic built on a lock could deadlock when a signal handler interrupts the code that holds
// it.
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

std::int64_t NowMs() {
  return platform::NowMs();
}

void Say(const char* text) {
  platform::Say(text, g_messageFd.load());
}

// Only the first call stores: after requests acted on at 10000 and 12000 the time stays 10000, so
// repeated presses cannot put off the emergency exit, open from 15000.
void MarkActed(std::int64_t now) {
  std::int64_t expected = 0;
  g_actedAtMs.compare_exchange_strong(expected, now);
}

void OnPress() {
  // The handler may interrupt code that has yet to read errno after a failed call.
  const int savedErrno = errno;
  const std::int64_t now = NowMs();
  const std::int64_t acted = g_actedAtMs.load();
  if (acted != 0 && now - acted >= kEmergencyAfterMs) {
    Say("\nStopping at once.\n");
    platform::EndNow(130);
  }
  switch (static_cast<Phase>(g_phase.load())) {
    case Phase::kOpening:
    case Phase::kPreparing:
    case Phase::kWaiting:
      if (!g_cancelRequested.exchange(true)) Say("\nCancelling the update...\n");
      MarkActed(now);
      break;
    case Phase::kHandshake:
      if (!g_transferStopRequested.exchange(true)) {
        Say("\nStopping the update; no firmware page has been sent yet.\n");
      }
      if (g_session) g_session->RequestStop();
      MarkActed(now);
      break;
    case Phase::kTransfer: {
      // A press at 20000 warns; one at 22999 stops the transfer, while one at 23000 warns again
      // and opens a new window. A warning alone does not call MarkActed, so it starts no emergency
      // countdown.
      const std::int64_t warned = g_warnedAtMs.load();
      if (warned != 0 && now - warned < kSecondPressWindowMs) {
        if (!g_transferStopRequested.exchange(true)) Say("\nStopping the transfer...\n");
        if (g_session) g_session->RequestStop();
        MarkActed(now);
      } else {
        g_warnedAtMs.store(now);
        Say("\nWarning: stopping now leaves the device with incomplete firmware.\n"
            "Press Ctrl-C again within 3 seconds to stop the transfer.\n");
      }
      break;
    }
    case Phase::kFinishing:
      Say("\nThe firmware has been sent; the program ends in a few seconds.\n");
      break;
    case Phase::kEnded:
      break;
  }
  errno = savedErrno;
}

// SIGTERM, SIGHUP: nobody is there to confirm, and the system may not wait long.
void OnTerminate(int signal) {
  const int savedErrno = errno;
  const std::int64_t now = NowMs();
  int none = 0;
  // The first signal wins: SIGHUP (1) followed by SIGTERM (15) still gives exit status 129.
  g_terminatingSignal.compare_exchange_strong(none, signal);
  const std::int64_t acted = g_actedAtMs.load();
  if (acted != 0 && now - acted >= kEmergencyAfterMs) {
    Say("\nStopping at once.\n");
    platform::EndNow(128 + g_terminatingSignal.load());
  }
  switch (static_cast<Phase>(g_phase.load())) {
    case Phase::kOpening:
    case Phase::kPreparing:
    case Phase::kWaiting:
      if (!g_cancelRequested.exchange(true)) Say("\nCancelling the update...\n");
      MarkActed(now);
      break;
    case Phase::kHandshake:
    case Phase::kTransfer:
      if (!g_transferStopRequested.exchange(true)) Say("\nStopping the transfer...\n");
      if (g_session) g_session->RequestStop();
      MarkActed(now);
      break;
    case Phase::kFinishing:
    case Phase::kEnded:
      break;  // the program ends in a few seconds on its own
  }
  errno = savedErrno;
}

}  // namespace

void Install(SessionState* session, const std::string& pageImagePath,
             const std::string& runFolder) {
  // The session and the paths must be in place before a handler can run and use them.
  g_session = session;
  platform::SetExitPaths(pageImagePath, runFolder);
  platform::InstallHandlers(OnPress, OnTerminate);
}

int TerminatingSignal() {
  return g_terminatingSignal.load();
}

void SetMessageFd(int fd) {
  g_messageFd.store(fd);
}

void SetPhase(Phase phase) {
  g_phase.store(static_cast<int>(phase));
}

bool CancelRequested() {
  return g_cancelRequested.load();
}

bool TransferStopRequested() {
  return g_transferStopRequested.load();
}

}  // namespace interrupt
