// Small stand-ins for platform services in unit tests.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/serial_device_map.h"
#include "platform/top_level_windows.h"

class InMemoryProfile : public Profile {
 public:
  int GetProfileInt(const std::string& section, const std::string& entry,
                    int defaultValue) override {
    auto it = values_.find(section + "/" + entry);
    return it == values_.end() ? defaultValue : it->second;
  }
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override {
    if (failWrites) return false;
    values_[section + "/" + entry] = value;
    ++writes_;
    return true;
  }
  std::string Location() const override { return location; }
  bool failWrites = false;  // the settings file cannot be written
  std::string location;
  bool Has(const std::string& section, const std::string& entry) const {
    return values_.count(section + "/" + entry) != 0;
  }
  int writes() const { return writes_; }

 private:
  std::map<std::string, int> values_;
  int writes_ = 0;
};

// Top-level windows as a list, top of the Z order first; records what was posted.
class ScriptedTopLevelWindows : public TopLevelWindows {
 public:
  struct Window {
    std::string title;
    bool visible = true;
  };
  struct Post {
    WindowRef window;
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };
  std::vector<Window> windows;
  std::vector<Post> posts;

  WindowRef GetTopWindow() override { return windows.empty() ? 0 : 1; }
  WindowRef GetNextWindow(WindowRef w) override { return w < windows.size() ? w + 1 : 0; }
  bool IsWindow(WindowRef w) override { return w >= 1 && w <= windows.size(); }
  bool IsWindowVisible(WindowRef w) override { return IsWindow(w) && windows[w - 1].visible; }
  int GetWindowText(WindowRef w, char* buffer, int capacity) override {
    if (!IsWindow(w) || capacity <= 0) return 0;
    const std::string& t = windows[w - 1].title;
    int n = static_cast<int>(t.size()) < capacity - 1 ? static_cast<int>(t.size()) : capacity - 1;
    t.copy(buffer, static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
  }
  bool PostMessage(WindowRef w, unsigned message, std::uintptr_t wParam,
                   std::intptr_t lParam) override {
    posts.push_back({w, message, wParam, lParam});
    return true;
  }
};

// A serial device map from a list of (name, data) values; absent = the map cannot be opened.
class ListedDeviceMap : public SerialDeviceMap {
 public:
  bool present = true;
  std::vector<std::pair<std::string, std::string>> values;
  bool Open() override { return present; }
  long EnumValue(std::uint32_t index, std::string& name, std::size_t nameCapacity,
                 std::string& data, std::size_t dataCapacity) override {
    if (index >= values.size()) return devmap::kNoMoreItems;
    const auto& v = values[index];
    if (v.first.size() + 1 > nameCapacity || v.second.size() + 1 > dataCapacity)
      return devmap::kMoreData;
    name = v.first;
    data = v.second;
    return devmap::kSuccess;
  }
  void Close() override {}
  bool KeepsPort(int portNumber) override { return runOnly.count(portNumber) == 0; }
  std::string PortObstacle(int portNumber) override {
    auto it = obstacles.find(portNumber);
    return it == obstacles.end() ? std::string() : it->second;
  }
  std::map<int, std::string> obstacles;  // what the system tells of a port it cannot use
  bool LastSaveFailed() const override { return saveFailed; }
  std::set<int> runOnly;    // numbers given out for this run only
  bool saveFailed = false;  // new numbers could not be saved
};
