/*
 * Takes messages for the dialog in order, posted ones before the timer tick, and discards outdated
 * user commands.
 */
#include "ui/message_queue.h"

#include "ui/dialog_ids.h"

void DialogMessageQueue::DropStaleInput(const HeldInputRule& held) {
  std::erase_if(queue_, [&held](const Queued& q) {
    return q.inputEpoch && !held.IsCurrent(*q.inputEpoch);
  });
}

bool DialogMessageQueue::StopTimer(std::uintptr_t id) {
  if (id != timerId_) return false;
  timerId_ = 0;
  // A tick already due goes too, so none arrives after the stop.
  timerDue_ = false;
  return true;
}

DialogMessageQueue::Taken DialogMessageQueue::TakeNext(PostedMessage& out,
                                                       const HeldInputRule* held) {
  if (!queue_.empty()) {
    const Queued q = queue_.front();
    queue_.pop_front();
    // A press made before a long step ended was made against what the window showed then.
    if (q.inputEpoch && held && !held->IsCurrent(*q.inputEpoch)) return Taken::kStaleInput;
    out = q.message;
    return Taken::kPosted;
  }
  if (timerDue_ && timerId_ != 0) {
    timerDue_ = false;
    out = {wm::kTimer, timerId_, 0};
    return Taken::kTimerTick;
  }
  return Taken::kNothing;
}
