// Ctrl-C while an update runs. The handler only touches atomics and write(2); the message loop
// acts on what it leaves behind.
//   - before the transfer (opening, preparing, waiting for the boot request): the session is
//     cancelled the way "Cancel Update" does it, as soon as the loop can post the command;
//   - after the boot request, before the first page goes out (identification, version, ready):
//     nothing has reached the device's memory yet, so Ctrl-C stops the transfer at once;
//   - while the pages go out: the first Ctrl-C warns that stopping leaves incomplete firmware, a
//     second one within three seconds asks the transfer to stop;
//   - after the last page has been accepted: nothing is left to stop; the program ends shortly.
// A Ctrl-C more than five seconds after one that was acted on ends the program at once,
// removing the page image: the way out should anything ever stall.
// SIGTERM and SIGHUP (a shutdown, a closed terminal) end the session at once the same way,
// without the warning: before the transfer it is cancelled, a running transfer is stopped;
// the program then exits with 128 + the signal's number.
#pragma once

#include <atomic>
#include <string>

#include "engine/session_state.h"

namespace interrupt {

enum class Phase { kOpening, kPreparing, kWaiting, kHandshake, kTransfer, kFinishing, kEnded };

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (on Windows, of Ctrl-C and of the console
// being closed). A transfer is stopped through `session` (its RequestStop, safe in a handler);
// `pageImagePath` and `runFolder` are removed on the way out at once.
void Install(SessionState* session, const std::string& pageImagePath,
             const std::string& runFolder);
void SetPhase(Phase phase);
// Where the handler's own messages go: standard output unless set (--json keeps standard
// output for its JSON lines and sends them to standard error).
void SetMessageFd(int fd);

// True once a Ctrl-C asked for the session to be cancelled (before the transfer).
bool CancelRequested();
// True once a second Ctrl-C (or SIGTERM, SIGHUP) told the transfer to stop.
bool TransferStopRequested();
// SIGTERM or SIGHUP when one asked the program to end, else 0.
int TerminatingSignal();

}  // namespace interrupt
