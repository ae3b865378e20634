// What station mode needs of the system: child processes with their output in a pipe, a way to
// sleep until one of them has something to say, the Ctrl-C presses and terminating signals the
// station received, and the clocks. One realisation per system; the tests bring their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class StationChild {
 public:
  virtual ~StationChild() = default;
  // Appends to `out` what the child wrote (standard output and standard error) since the last
  // call, without waiting; false once its output is at its end.
  virtual bool Read(std::string& out) = 0;
  // The exit status once the child has ended (128 + the signal's number for a signal), without
  // waiting; nullopt while it runs.
  virtual std::optional<int> ExitStatus() = 0;
  // Passes on a Ctrl-C press, as a press in the child's own terminal would be.
  virtual void Interrupt() = 0;
  // Passes on a terminating signal the station received (SIGTERM, SIGHUP), or asks the child
  // to end at once (0: SIGTERM).
  virtual void Terminate(int signal = 0) = 0;
  // Ends the child without asking.
  virtual void Kill() = 0;
};

class StationSystem {
 public:
  virtual ~StationSystem() = default;
  // Starts `argv` (the program first); nullptr with `error` set when it cannot be started.
  virtual std::unique_ptr<StationChild> Start(const std::vector<std::string>& argv,
                                              std::string& error) = 0;
  // Sleeps until one of `children` has output or has ended, a signal came, or timeoutMs passed.
  virtual void Wait(const std::vector<StationChild*>& children, int timeoutMs) = 0;
  // Milliseconds on a clock that only goes forward.
  virtual std::int64_t NowMs() = 0;
  // The time of day with its zone, ISO 8601 ("2026-12-16T11:24:07+01:00").
  virtual std::string NowText() = 0;
  // How many times Ctrl-C was pressed so far.
  virtual int Presses() = 0;
  // SIGTERM or SIGHUP once one asked the station to end (their numbers), else 0.
  virtual int TerminatingSignal() = 0;
  // Removes what sessions that could not clean up after themselves (killed) left behind: their
  // run folders with the page image. Folders of sessions still running are left alone.
  virtual void RemoveLeftovers() {}
  // Whether another program holds the file at `path` so that it can be neither read nor
  // written now (on Windows, a file open in a spreadsheet); false where no file is held so.
  virtual bool HeldByAnotherProgram(const std::string& path) {
    (void)path;
    return false;
  }
};

// The realisation for the system the program was built for; nullptr where station mode is not
// available. It handles Ctrl-C, SIGTERM and SIGHUP from its creation on.
std::unique_ptr<StationSystem> MakeStationSystem();
// The path of the running program, to start it again for each port ("" when unknown).
std::string StationSelfPath(const std::string& argv0);
// Called first thing in every run of the console: in a session a station started, it makes the
// session end (as if told to by SIGTERM) when its station ends, even by SIGKILL or a crash. No
// effect elsewhere, and on systems where the station's children end with it anyway.
void FollowStartingStation();
// Whether the terminal on standard output takes the live table's control sequences (call it
// only when standard output is a terminal); a console that can take them is set to.
bool StationConsoleTakesTable();
// The width in columns of the terminal or console on standard output, 0 when not known. A
// change of the width cuts the station's wait short where the system tells of it.
std::size_t StationConsoleColumns();
