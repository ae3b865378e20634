// The update dialog's message queue, as every window that runs the dialog keeps it (the Qt
// window, the headless one under the console and the tests): posted messages go in the order
// they were posted, ahead of the dialog timer's tick; a tick is never queued, at most one is
// due at a time, and it is taken only when no posted message waits. A command the window made
// from the user's input carries the held-input epoch of its making and is dropped, never
// dispatched, once that input has been discarded (see held_input.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "ui/held_input.h"

struct PostedMessage {
  unsigned message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

class DialogMessageQueue {
 public:
  // What TakeNext found.
  enum class Taken {
    kNothing,     // no posted message, no tick due
    kPosted,      // the oldest posted message
    kStaleInput,  // a command made from input that has since been discarded: dropped
    kTimerTick,   // the dialog timer's tick
  };

  // A message from the program itself.
  void Post(const PostedMessage& message) { queue_.push_back({message, std::nullopt}); }
  // A command made from the user's input now, under `held`'s current epoch.
  void PostFromInput(const PostedMessage& message, const HeldInputRule& held) {
    queue_.push_back({message, held.Epoch()});
  }
  // Drops the commands made from input that `held` no longer counts as current.
  void DropStaleInput(const HeldInputRule& held);

  // The dialog timer: started (no tick due yet), stopped, and a tick that fell due.
  void StartTimer(unsigned id) {
    timerId_ = id;
    timerDue_ = false;
  }
  // False when `id` is not the running timer.
  bool StopTimer(std::uintptr_t id);
  void MarkTimerDue() {
    if (timerId_ != 0) timerDue_ = true;
  }

  // Takes the next message into `out`: the oldest posted one, else the due tick.
  Taken TakeNext(PostedMessage& out, const HeldInputRule* held = nullptr);

  bool HasWork() const { return !queue_.empty() || timerDue_; }
  std::size_t size() const { return queue_.size(); }
  unsigned timerId() const { return timerId_; }

 private:
  struct Queued {
    PostedMessage message;
    std::optional<std::uint32_t> inputEpoch;  // set for commands made from input
  };
  std::deque<Queued> queue_;
  unsigned timerId_ = 0;
  bool timerDue_ = false;
};
