// --json: the console's progress for scripts. One JSON object per line on standard output for
// each event, and nothing else there:
//   {"event":"phase","phase":"wake-up"}            the session's steps, as the wire trace names
//   them
//   {"event":"page","page":3,"pages":64}           before each page goes out ("resend":true again)
//   {"event":"message","caption":"...","text":"...","icon":"warning"}   a message box
//   {"event":"info","text":"..."}                  a line the console would have printed
//   {"event":"port","port":3,"device":"/dev/ttyUSB0","description":"...","checked":true}
//   {"event":"version","program":"brisk-update-cli","version":"...","product":"..."}
//   {"event":"result","status":0,"outcome":"updated"}   last, with the exit status ("cancelled"
//                                                  with status 1 when --wait-limit ran out)
#pragma once

#include <ostream>
#include <string>

#include "engine/session_phase.h"

class JsonEvents : public SessionPhaseListener {
 public:
  explicit JsonEvents(std::ostream& out) : out_(out) {}

  void OnSessionPhase(SessionPhase phase, int page, int pages) override;
  void MessageBox(const std::string& caption, const std::string& text, unsigned style);
  void Info(const std::string& text);
  void Port(int port, const std::string& device, const std::string& description, bool checked);
  void Version(const std::string& program, const std::string& version, const std::string& product);
  // The exit status and what it means: 0 updated, 1 failed, 2 not started, 130 interrupted;
  // `outcome` in place of the status's own word when given ("cancelled": --wait-limit).
  void Result(int status, const char* outcome = nullptr);

 private:
  std::ostream& out_;
  int lastPage_ = 0;
};
