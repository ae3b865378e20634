// A first-in first-out queue over one vector, for the line's byte queues in virtual time. A
// queue that runs empty keeps its storage and starts again at its front, so bytes that stream
// through (a device flooding the line, a page on its way) cost no allocation per byte or per
// block, as a deque's would.
#pragma once

#include <cstddef>
#include <vector>

template <typename T>
class Fifo {
 public:
  bool empty() const { return head_ == items_.size(); }
  std::size_t size() const { return items_.size() - head_; }
  const T& front() const { return items_[head_]; }
  const T& back() const { return items_.back(); }
  const T& operator[](std::size_t i) const { return items_[head_ + i]; }

  void push_back(const T& item) { items_.push_back(item); }
  void pop_front() {
    if (++head_ == items_.size()) {
      clear();
    } else if (head_ >= kCompactAt && head_ * 2 >= items_.size()) {
      // Mostly taken: move the rest to the front, so a queue that never runs empty stays small.
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  void pop_back() {
    items_.pop_back();
    if (head_ == items_.size()) clear();
  }
  void clear() {
    items_.clear();
    head_ = 0;
  }

 private:
  static constexpr std::size_t kCompactAt = 1024;
  std::vector<T> items_;
  std::size_t head_ = 0;  // items_[head_, size) are queued
};
