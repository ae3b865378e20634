#include "interrupt.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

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
std::atomic<bool>* g_stopFlag = nullptr;
char g_pageImagePath[4096] = {};

static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

using platform::NowMs;
using platform::Say;

void MarkActed(std::int64_t now) {
  std::int64_t expected = 0;
  g_actedAtMs.compare_exchange_strong(expected, now);
}

// Runs in the signal handler (POSIX) or the console's control thread (Windows): atomics only.
void OnPress() {
  const int savedErrno = errno;
  const std::int64_t now = NowMs();
  const std::int64_t acted = g_actedAtMs.load();
  if (acted != 0 && now - acted >= kEmergencyAfterMs) {
    Say("\nStopping at once.\n");
    platform::RemoveFileAndExit(g_pageImagePath, 130);
  }
  switch (static_cast<Phase>(g_phase.load())) {
    case Phase::kOpening:
    case Phase::kPreparing:
    case Phase::kWaiting:
      if (!g_cancelRequested.exchange(true)) Say("\nCancelling the update...\n");
      MarkActed(now);
      break;
    case Phase::kTransfer: {
      const std::int64_t warned = g_warnedAtMs.load();
      if (warned != 0 && now - warned < kSecondPressWindowMs) {
        if (!g_transferStopRequested.exchange(true)) Say("\nStopping the transfer...\n");
        if (g_stopFlag) g_stopFlag->store(true);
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

}  // namespace

void Install(std::atomic<bool>* stopFlag, const std::string& pageImagePath) {
  g_stopFlag = stopFlag;
  if (pageImagePath.size() < sizeof(g_pageImagePath)) {
    std::memcpy(g_pageImagePath, pageImagePath.c_str(), pageImagePath.size() + 1);
  }
  platform::InstallHandler(OnPress);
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
