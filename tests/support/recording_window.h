// The test window: a HeadlessWindow that records every message box and answers it with OK.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/headless_window.h"

struct RecordedBox {
  std::string text;
  std::optional<std::string> caption;  // nullopt: the application name shows
  unsigned style = 0;
  std::uint32_t tick = 0;  // tick count when it was shown
};

class RecordingWindow : public HeadlessWindow {
 public:
  explicit RecordingWindow(Clock& clock) : HeadlessWindow(clock) {}

  int MessageBox(const std::string& text, const std::optional<std::string>& caption,
                 unsigned style) override {
    boxes_.push_back({text, caption, style, clock_.GetTickCount()});
    if (onBox_) onBox_(boxes_.back());
    return 1;  // IDOK
  }

  void SetDlgItemText(int id, const std::string& text) override {
    HeadlessWindow::SetDlgItemText(id, text);
    textLog_.push_back({id, text});
  }

  void SetDlgItemDescription(int id, const std::string& text) override { descriptions_[id] = text; }

  const std::vector<RecordedBox>& boxes() const { return boxes_; }
  // The description a control was given last ("" when none).
  std::string Description(int id) const {
    auto it = descriptions_.find(id);
    return it == descriptions_.end() ? std::string() : it->second;
  }
  // Every text set, in order, as (control id, text).
  const std::vector<std::pair<int, std::string>>& textLog() const { return textLog_; }
  // Runs while a box is shown, before it is answered.
  void OnBox(std::function<void(const RecordedBox&)> f) { onBox_ = std::move(f); }

 private:
  std::vector<RecordedBox> boxes_;
  std::vector<std::pair<int, std::string>> textLog_;
  std::map<int, std::string> descriptions_;
  std::function<void(const RecordedBox&)> onBox_;
};
