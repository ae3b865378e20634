#include "sim/fifo.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// The queue keeps first-in first-out order through everything a line does to it: bursts larger
// than the point where it moves its rest to the front, a steady stream that never runs empty,
// drops from the back (a purged transmit queue) and clearing, checked against a deque.
TEST(Fifo, KeepsItsOrderThroughBurstsStreamsDropsFromTheBackAndClears) {
  Fifo<int> fifo;
  std::deque<int> model;
  int next = 0;
  auto push = [&](int n) {
    for (int i = 0; i < n; ++i, ++next) {
      fifo.push_back(next);
      model.push_back(next);
    }
  };
  auto pop = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_FALSE(fifo.empty());
      ASSERT_EQ(fifo.front(), model.front());
      fifo.pop_front();
      model.pop_front();
    }
  };
  auto same = [&] {
    ASSERT_EQ(fifo.size(), model.size());
    ASSERT_EQ(fifo.empty(), model.empty());
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(fifo[i], model[i]) << i;
    if (!model.empty()) {
      ASSERT_EQ(fifo.front(), model.front());
      ASSERT_EQ(fifo.back(), model.back());
    }
  };

  push(5000);
  pop(3000);  // far past the point where the rest moves to the front
  same();
  for (int round = 0; round < 200; ++round) {  // a stream: always some queued
    push(37);
    pop(31);
  }
  same();
  for (int i = 0; i < 10; ++i) {
    fifo.pop_back();
    model.pop_back();
  }
  same();
  pop(static_cast<int>(model.size()) - 1);
  fifo.pop_back();  // the last one, from the back
  model.pop_back();
  same();
  push(3);
  same();
  fifo.clear();
  model.clear();
  same();
  push(2);
  pop(2);
  same();
}

}  // namespace
