// --json: the console's progress for scripts. One JSON object per line on standard output for
// each event, and nothing else there. Every event and its fields are defined in
// src/json_lines/json_lines.h, which a station reads its sessions' lines through too:
//   {"event":"phase","phase":"wake-up"}            the session's steps on the line, as the wire
//                                                  trace names them
//   {"event":"page","page":3,"pages":64,"resends":0,"rejects":0}   before each page goes out;
//       "resends": how often this page went out again after "@" (then also "resend":true),
//       "rejects": the "@" answers of the session so far
//   {"event":"message","caption":"...","text":"...","icon":"warning"}   a message box
//   {"event":"bootloader","version":"TQ-PH36-2.00"}   the boot loader's version reply, once
//       accepted; the line the console prints of it is also an "info" line
//   {"event":"outcome","outcome":"failed","failure":"no ready","status":1}   how the session
//       ended ("updated", "failed", "cancelled", "stopped", "not started"), why it failed ("" when
//       it did not), and the exit status that stands for it
//   {"event":"info","text":"..."}                  a line the console would have printed
//   {"event":"firmware","version":"...","file":"...","sha256":"...","bytes":768,"signer":"...",
//    "key_id":"...","public_key":"RWQ..."}          the firmware the session is about to send,
//       as its check read and accepted it once "Begin Update" was pressed (signer, key_id,
//       public_key "" when not signed)
//   {"event":"advice","text":"..."}                what to do before this update can work (the
//                                                  last update on this port stopped during its
//                                                  transfer); also an "info" line
//   {"event":"port-used","port":3,"device":"/dev/pts/2","kept":false}   the port this session
//       updates, before it begins: the COM number its messages name it by, the device behind
//       it, and whether the port map keeps that number from run to run (false: a number given
//       for this run only, to a device named with --port that the port map has no number for)
//   {"event":"port","port":3,"device":"/dev/ttyUSB0","description":"...","mark":"[in use]",
//    "checked":true}                               --list-ports; "checked": the port a plain run
//                                                  would use
//   {"event":"version","program":"brisk-update-cli","version":"...","product":"..."}
//   {"event":"result","status":0,"outcome":"updated"}   last, with the exit status; after
//       --list-ports the outcome is "ports listed"; "cancelled" with status 1 when --wait-limit
//       ran out; a session that did not start adds "message": why, as the console said it
// Each line is written and flushed as it happens, so a reader at the other end of a pipe (a
// coordinator of several updates) sees each event at once.
#pragma once

#include <ostream>
#include <string>

#include "engine/session_events.h"
#include "firmware/firmware_trust.h"

class JsonEvents : public SessionListener {
 public:
  explicit JsonEvents(std::ostream& out) : out_(out) {}

  void OnPhase(SessionPhase phase) override;
  void OnPage(const PageProgress& progress) override;
  void OnMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void OnBootLoaderVersion(const std::string& version) override;
  void OnOutcome(const SessionOutcomeEvent& outcome) override;
  void Info(const std::string& text);
  // The firmware the check accepted, of the description's `version`.
  void Firmware(const VerifiedFirmware& firmware, const std::string& version);
  // --wait-limit ran out and cancelled the wait: the outcome's status is then that of a device
  // not updated (1), as the result's and the exit's are, not that of Ctrl-C.
  void WaitLimitReached() { waitLimitReached_ = true; }
  void Advice(const std::string& text);
  void PortUsed(int port, const std::string& device, bool kept);
  void Port(int port, const std::string& device, const std::string& description,
            const std::string& mark, bool checked);
  void Version(const std::string& program, const std::string& version, const std::string& product);
  // The exit status and what it means: 0 updated, 1 failed, 2 not started, 130 interrupted;
  // `outcome` in place of the status's own word when given ("cancelled": --wait-limit).
  void Result(int status, const char* outcome = nullptr, const std::string& message = {});
  // The last line of --list-ports.
  void PortsListed();

 private:
  std::ostream& out_;
  bool waitLimitReached_ = false;
};
