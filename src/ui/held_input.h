// What a window does with the user's input that arrived while the update dialog ran a long
// step (the wake-up, a reply wait, the final pause). The window answered nothing then: the
// clicks and keys were made against what the window showed before the step, so they are
// discarded once the step ends, never replayed against what it shows after it. A "Begin Update"
// clicked twice must not become "Cancel Update", and a key typed during the transfer must not
// answer the box that reports its result.
//
// Both windows keep this rule:
//  - the clock's idle hook runs during every long wait and calls NoteWait();
//  - when a handler of the dialog returns and TakeStep() says a long step ran, and always
//    before a message box or the About dialog of a handler shows, the window flushes the input
//    its toolkit holds (mouse and keys) and then calls InputDiscarded();
//  - a command the window queued from the user's input carries the Epoch() of its making and
//    is carried out only while IsCurrent() holds for it: commands made before the end of a
//    step are dropped with the input.
#pragma once

#include <cstdint>

class HeldInputRule {
 public:
  // The dialog waits; the window's input stays queued meanwhile.
  void NoteWait() { waited_ = true; }
  // Whether a long step ran since the last call (or the last discard); clears the note.
  bool TakeStep() {
    const bool waited = waited_;
    waited_ = false;
    return waited;
  }
  // The window has flushed its held input: every command made from input before now is stale.
  void InputDiscarded() {
    waited_ = false;
    ++epoch_;
  }
  std::uint32_t Epoch() const { return epoch_; }
  bool IsCurrent(std::uint32_t epoch) const { return epoch == epoch_; }

 private:
  bool waited_ = false;
  std::uint32_t epoch_ = 0;
};

// "Begin Update" counts only for a press made while the button read so and the dialog was idle,
// as "Cancel Update" counts only while it reads so. The second click of a double click belongs
// to the gesture its first click began: a double click on "Cancel Update" cancels, and its
// second click, which reaches the button once it reads "Begin Update" again, begins nothing.
//  - the window calls PressBegan() for each fresh press on the button (a mouse button going
//    down that is not the second of a double click, a key going down), with what the button
//    read and whether the dialog was idle then;
//  - when the button's click reaches the window while the dialog is idle, the window passes
//    it on only if Counts() holds.
// With no press seen (a click sent by a program), the click counts.
class BeginPressRule {
 public:
  void PressBegan(bool readBeginUpdate, bool dialogIdle) {
    beganOnBegin_ = readBeginUpdate && dialogIdle;
  }
  bool Counts() const { return beganOnBegin_; }

 private:
  bool beganOnBegin_ = true;
};
