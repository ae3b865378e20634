// What the Wine drivers of the program's windows (update_driver.cpp, station_driver.cpp) share:
// a control's text, a line of output, the message box a window owns, and the run's time limit.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/wide_text.h"

namespace driver {

// UTF-16 text of the system as UTF-8, for the output and the comparisons of a driver.
inline std::string Utf8(const wchar_t* text) { return Narrow(text, CP_UTF8); }

// A window's caption or a control's text.
inline std::string Text(HWND w) {
  wchar_t buffer[4096] = {};
  GetWindowTextW(w, buffer, 4096);
  return Utf8(buffer);
}

// One line of the driver's output, at once (the test script reads it as the run goes).
inline void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

struct Search {
  HWND owner = nullptr;
  HWND found = nullptr;
};

// For EnumWindows: a shown message box (#32770) owned by Search::owner.
inline BOOL CALLBACK FindBox(HWND w, LPARAM lParam) {
  auto* s = reinterpret_cast<Search*>(lParam);
  char cls[32] = {};
  GetClassNameA(w, cls, sizeof cls);
  if (std::string(cls) == "#32770" && GetWindow(w, GW_OWNER) == s->owner && IsWindowVisible(w)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// The shown message box owned by OWNER, nullptr when there is none.
inline HWND OwnedBox(HWND owner) {
  Search s{owner};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// A message box's message: its longest static text.
inline std::string BoxMessage(HWND box) {
  std::string longest;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = {};
    GetClassNameA(c, cls, sizeof cls);
    if (_stricmp(cls, "Static") == 0 && Text(c).size() > longest.size()) longest = Text(c);
  }
  return longest;
}

// The run's time limit: SECONDS, the driver's second argument (default 300), from the start.
// Called, it tells whether time is left.
class TimeLeft {
 public:
  TimeLeft(int argc, char** argv)
      : limitMs_(static_cast<DWORD>((argc > 2 ? std::atoi(argv[2]) : 300) * 1000)),
        start_(GetTickCount()) {}
  bool operator()() const { return GetTickCount() - start_ < limitMs_; }

 private:
  DWORD limitMs_;
  DWORD start_;
};

}  // namespace driver
