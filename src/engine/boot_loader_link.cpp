#include "engine/boot_loader_link.h"

#include <cstring>

#include "engine/boot_loader_protocol.h"

using namespace boot_loader;

namespace {

// The version reply as it arrives: at most kVersionLength characters are kept; a longer reply
// is remembered as too long and can never be accepted.
class VersionReply {
 public:
  // The 13th character only sets tooLong_: text_ has 13 places, the last for the terminator.
  void Append(std::uint8_t byte) {
    if (length_ < kVersionLength) {
      text_[length_++] = static_cast<char>(byte);
      text_[length_] = '\0';
    } else {
      tooLong_ = true;
    }
  }
  bool Matches() const {
    return !tooLong_ && length_ == kVersionLength &&
           std::memcmp(text_, kExpectedVersion, kVersionLength) == 0;
  }
  const char* Text() const { return text_; }

 private:
  char text_[kVersionLength + 1] = {};
  std::size_t length_ = 0;
  bool tooLong_ = false;
};

}  // namespace

std::uint8_t BootLoaderLink::Checksum(const std::uint8_t* data, std::uint32_t count) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += data[i];
  return static_cast<std::uint8_t>(sum & 0xFF);
}

// The limit is tested before the queue, so a byte looked at too late counts as timed out even if
// it is already there.
BootLoaderLink::Next BootLoaderLink::NextByte(Deadline& deadline, std::uint8_t& byte) {
  for (;;) {
    if (deadline.Passed()) return Next::kTimedOut;
    if (stop_) return Next::kStopped;
    if (port_.BytesWaiting() == 0) {
      // One slice at most: the stop request is looked at again after it.
      if (const std::uint32_t left = deadline.Remaining()) port_.WaitForInput(left);
      continue;
    }
    byte = 0;
    return port_.Read(&byte, 1) == 1 ? Next::kByte : Next::kReadFailed;
  }
}

BootLoaderLink::Reply BootLoaderLink::NoByte(Next next) {
  switch (next) {
    case Next::kTimedOut:
      return Reply::kTimedOut;
    case Next::kStopped:
      return Reply::kStopped;
    case Next::kReadFailed:
    case Next::kByte:
      break;
  }
  return Reply::kInvalid;
}

void BootLoaderLink::WakeUp(const WakeUpCommands& commands) {
  if (commands.first[0] != '\0') {
    port_.WriteString(commands.first);
    WaitMs(clock_, kFirstCommandPauseMs);
    port_.DrainUntilQuiet(kDrainQuietMs);
    port_.PurgeAndWait(kPurgePauseMs);
  }
  if (commands.second[0] != '\0') {
    port_.WriteString(commands.second);
    WaitMs(clock_, kSecondCommandPauseMs);
    port_.PurgeAndWait(kPurgePauseMs);
  }
  port_.WriteString(kWakeUpCommand);
  WaitMs(clock_, kWakeUpPauseMs);
  port_.DrainUntilQuiet(kDrainQuietMs);
  port_.PurgeAndWait(kPurgePauseMs);
  port_.Reconfigure(kBaud, kParity, '8');
  WaitMs(clock_, kReconfigurePauseMs);
  if (commands.updateMode[0] != '\0') {
    WaitMs(clock_, kUpdateModeLeadMs);
    port_.WriteString(commands.updateMode);
    WaitMs(clock_, kUpdateModePauseMs);
    port_.DrainUntilQuiet(kUpdateModeDrainQuietMs);
    port_.PurgeAndWait(kPurgePauseMs);
  }
  WaitMs(clock_, kWakeUpEndPauseMs);
}

bool BootLoaderLink::TakeBootRequest() {
  while (port_.BytesWaiting() > 0) {
    std::uint8_t byte = 0;
    if (port_.Read(&byte, 1) != 1) return false;
    if (byte == kBootRequestByte) return true;
  }
  return false;
}

void BootLoaderLink::Poll() {
  port_.WriteByte(kPollByte);
}

void BootLoaderLink::Identify() {
  WaitMs(clock_, kSettleMs);
  // Purging after the pause also drops what came during it; purging after the write could drop the
  // reply.
  port_.PurgeInput();
  port_.WriteString(kIdentification);
}

BootLoaderLink::Reply BootLoaderLink::AwaitVersion(std::string& text) {
  VersionReply reply;
  Deadline deadline(clock_, kVersionLimitMs);
  Reply result = Reply::kOk;
  for (bool done = false; !done;) {
    std::uint8_t byte = 0;
    if (const Next next = NextByte(deadline, byte); next != Next::kByte) {
      result = NoByte(next);
      done = true;
    } else if (byte == kCarriageReturn) {
      result = reply.Matches() ? Reply::kOk : Reply::kInvalid;
      done = true;
    } else {
      reply.Append(byte);
    }
  }
  text = reply.Text();
  return result;
}

BootLoaderLink::Reply BootLoaderLink::AwaitReady() {
  Deadline deadline(clock_, kReadyLimitMs);
  std::uint8_t byte = 0;
  if (const Next next = NextByte(deadline, byte); next != Next::kByte) return NoByte(next);
  return byte == kAccept ? Reply::kOk : Reply::kInvalid;
}

void BootLoaderLink::SendPage(std::uint32_t address, const std::uint8_t* data) {
  port_.WriteByte(static_cast<int>((address >> 24) & 0xFF));
  port_.WriteByte(static_cast<int>((address >> 16) & 0xFF));
  port_.WriteByte(static_cast<int>((address >> 8) & 0xFF));
  port_.WriteByte(static_cast<int>(address & 0xFF));
  WaitMs(clock_, kAfterAddressMs);
  port_.WriteBuffer(data, static_cast<int>(kPageBytes));
  WaitMs(clock_, kAfterDataMs);
  // The boot loader cannot answer a page it has not had whole: a byte that is already waiting
  // before the checksum goes out (line noise, an echo, a stray byte behind the last answer) is
  // never this page's answer. Taken for one, it would send the next frame while the boot loader
  // is still writing. It is thrown away; the wire trace shows it as dropped.
  if (port_.BytesWaiting() > 0) port_.PurgeInput();
  port_.WriteByte(Checksum(data, kPageBytes));
}

BootLoaderLink::Reply BootLoaderLink::AwaitPageAnswer() {
  Deadline deadline(clock_, kPageReplyLimitMs);
  std::uint8_t answer = 0;
  if (const Next next = NextByte(deadline, answer); next != Next::kByte) return NoByte(next);
  if (answer == kAccept) return Reply::kOk;
  return answer == kReject ? Reply::kRejected : Reply::kInvalid;
}

bool BootLoaderLink::SendEndMarker() {
  for (int i = 0; i < kEndMarkerBytes; ++i) {
    // Stops at the first failed write, when up to three marker bytes may already be out.
    if (!port_.WriteByte(kEndMarkerByte)) return false;
  }
  WaitMs(clock_, kAfterEndMarkerMs);
  return true;
}

void BootLoaderLink::SendClosingCommand(const char* command) {
  if (command[0] == '\0') return;
  port_.WriteString(command);
  WaitMs(clock_, kClosingCommandPauseMs);
}
