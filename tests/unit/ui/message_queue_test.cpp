// The dialog's message queue as every window keeps it: posted messages in order ahead of the
// timer's one tick, and commands made from input dropped once that input was discarded.
#include "ui/message_queue.h"

#include <gtest/gtest.h>

#include "ui/dialog_ids.h"

namespace {

using Taken = DialogMessageQueue::Taken;

TEST(DialogMessageQueue, PostedMessagesGoFirstTheTickLastAndStaleInputNever) {
  DialogMessageQueue queue;
  HeldInputRule held;
  queue.StartTimer(10);
  queue.MarkTimerDue();
  queue.Post({wm::kCommand, 1, 0});
  queue.PostFromInput({wm::kCommand, 2, 0}, held);
  held.InputDiscarded();  // the click above was made before a long step ended
  queue.PostFromInput({wm::kCommand, 3, 0}, held);
  EXPECT_EQ(queue.size(), 3u);

  PostedMessage m;
  EXPECT_EQ(queue.TakeNext(m, &held), Taken::kPosted);
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(queue.TakeNext(m, &held), Taken::kStaleInput);
  EXPECT_EQ(queue.TakeNext(m, &held), Taken::kPosted);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(queue.TakeNext(m, &held), Taken::kTimerTick);
  EXPECT_EQ(m.message, wm::kTimer);
  EXPECT_EQ(m.wParam, 10u);
  EXPECT_EQ(queue.TakeNext(m, &held), Taken::kNothing) << "one tick, however long it waited";
  EXPECT_FALSE(queue.HasWork());
}

TEST(DialogMessageQueue, DiscardedInputGoesAtOnceAndAStoppedTimerTicksNoMore) {
  DialogMessageQueue queue;
  HeldInputRule held;
  queue.PostFromInput({wm::kCommand, 1, 0}, held);
  queue.Post({wm::kCommand, 2, 0});
  held.InputDiscarded();
  queue.DropStaleInput(held);
  EXPECT_EQ(queue.size(), 1u);

  queue.StartTimer(10);
  queue.MarkTimerDue();
  EXPECT_FALSE(queue.StopTimer(11)) << "another timer";
  EXPECT_TRUE(queue.StopTimer(10));
  queue.MarkTimerDue();  // a tick the toolkit had already sent
  PostedMessage m;
  EXPECT_EQ(queue.TakeNext(m, &held), Taken::kPosted);
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_EQ(queue.TakeNext(m, &held), Taken::kNothing);
}

}  // namespace
