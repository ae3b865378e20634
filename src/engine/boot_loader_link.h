// The device's side of a session, as the program talks to it over the open port: the wake-up,
// the poll and the boot request, the identification, the version reply, the ready byte, a page
// and its answer, the end marker, the closing command. It knows the bytes, the pauses and the
// limits (engine/boot_loader_protocol.h) and nothing of the dialog: PrepareDevice, OnTimer and
// TransferFirmware decide what each answer means to the user.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/deadline.h"
#include "platform/clock.h"
#include "serial/crs232.h"

class BootLoaderLink {
 public:
  // `stop`: the user's request to stop, looked at before each read and between waits.
  BootLoaderLink(CRS232& port, Clock& clock, const std::atomic<bool>& stop)
      : port_(port), clock_(clock), stop_(stop) {}

  // Every verb that awaits an answer gives one of these; a read that fails is kInvalid in all.
  enum class Reply {
    kOk,        // the awaited answer came and is the expected one
    kRejected,  // a page's answer "@": the page is to be sent again
    kTimedOut,  // nothing (or not all of it) came within the limit
    kStopped,   // the user asked to stop while it was awaited
    kInvalid,   // something else came, or the read failed
  };

  // The commands of the wake-up this build sends besides "<#:P"; an empty one is left out.
  struct WakeUpCommands {
    const char* first = "";
    const char* second = "";
    const char* updateMode = "";
  };
  // Wakes the handheld and the base: the commands with their fixed pauses, the drains and
  // purges, the line set again. Nothing is awaited: the answer is the boot request.
  void WakeUp(const WakeUpCommands& commands);
  // True when the boot request is among the bytes waiting. What the device said before it is
  // dropped; what follows it stays queued for the transfer.
  bool TakeBootRequest();
  // One poll byte, while the session waits for the boot request.
  void Poll();

  // Lets the line settle, forgets what came before and sends the identification.
  void Identify();
  // The version reply, complete with its carriage return, within kVersionLimitMs of the call.
  // `text` holds what came of it (at most kVersionLength characters).
  Reply AwaitVersion(std::string& text);
  // The ready byte "!" within kReadyLimitMs.
  Reply AwaitReady();
  // One page: its address, the data, the checksum, with the pauses between. Whatever arrived
  // before the checksum goes out is discarded: it cannot be the page's answer.
  void SendPage(std::uint32_t address, const std::uint8_t* data);
  // The page's answer within kPageReplyLimitMs: kOk for "!", kRejected for "@".
  Reply AwaitPageAnswer();
  // The end marker; false when a byte of it could not be written.
  bool SendEndMarker();
  // The closing command with its pause, when the build has one ("" for none).
  void SendClosingCommand(const char* command);

  static std::uint8_t Checksum(const std::uint8_t* data, std::uint32_t count);

 private:
  enum class Next { kByte, kReadFailed, kTimedOut, kStopped };
  // The next byte before `deadline`, sleeping while none is there.
  Next NextByte(Deadline& deadline, std::uint8_t& byte);
  // What a wait that got no byte means, the same in every verb.
  static Reply NoByte(Next next);

  CRS232& port_;
  Clock& clock_;
  const std::atomic<bool>& stop_;
};
