// The boot loader's side of a session, as the program talks to it over the open port: the
// identification, the version reply, the ready byte, a page and its answer, the end marker.
// It knows the bytes, the pauses and the limits (engine/boot_loader_protocol.h) and nothing of
// the dialog: TransferFirmware decides what each answer means to the user.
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

  enum class Reply {
    kOk,        // the awaited answer came and is the expected one
    kTimedOut,  // nothing (or not all of it) came within the limit
    kStopped,   // the user asked to stop while it was awaited
    kInvalid,   // something else came
  };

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
  // The page's answer within kPageReplyLimitMs: kOk with `answer` set ("!", "@" or another
  // byte, 0 when the read failed).
  Reply AwaitPageAnswer(std::uint8_t& answer);
  // The end marker; false when a byte of it could not be written.
  bool SendEndMarker();

  static std::uint8_t Checksum(const std::uint8_t* data, std::uint32_t count);

 private:
  enum class Next { kByte, kReadFailed, kTimedOut, kStopped };
  // The next byte before `deadline`, sleeping while none is there.
  Next NextByte(Deadline& deadline, std::uint8_t& byte);

  CRS232& port_;
  Clock& clock_;
  const std::atomic<bool>& stop_;
};
