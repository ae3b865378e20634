#include "sim/device_model.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>

namespace {

constexpr std::uint8_t kPoll = 0xC0;
constexpr std::uint8_t kBootRequest = 0xD0;
constexpr char kIdentification[] = "&%*-TQ-PHH-VT36-2.00";
constexpr std::size_t kIdentificationLength = sizeof(kIdentification) - 1;
constexpr char kVersionText[] = "TQ-PH36-2.00";
constexpr std::size_t kPageSize = 256;
constexpr std::size_t kPageFrame = 4 + kPageSize + 1;  // address, data, checksum
// How long the device takes to react to a byte before it hands its answer to the transmitter.
constexpr std::uint64_t kReactUs = 200;
// The boot loader erases the page while the host pauses after the address; data that follows
// sooner than this is a breach. The host pauses 20 ms; a host that pauses even half of that by
// a 1 ms tick count shows here as no less than 8.4 ms, since the address's own wire time and
// the tick's granularity take up to 1.6 ms of the pause.
constexpr std::uint64_t kMinAddressPauseUs = 8000;

// The attribute lets the compiler check the arguments against the format, as it does for printf.
// Text beyond 255 characters is cut off.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

const char* PhaseName(DevicePhase phase) {
  switch (phase) {
    case DevicePhase::kWakeUp:
      return "wake-up";
    case DevicePhase::kWaiting:
      return "waiting";
    case DevicePhase::kIdentify:
      return "identify";
    case DevicePhase::kPages:
      return "pages";
    case DevicePhase::kDone:
      return "done";
    case DevicePhase::kHungUp:
      return "hung-up";
    case DevicePhase::kFailed:
      return "failed";
  }
  // Reached only by a value outside the enum. Without a default label, the compiler can warn when
  // a new phase has no name here.
  return "?";
}

struct DeviceModel::Impl {
  FaultPlan plan;
  DevicePhase phase = DevicePhase::kWakeUp;
  std::vector<std::uint8_t> image;
  std::vector<TimedByte> heard;
  std::vector<std::string> complaints;
  std::deque<TimedByte> output;  // handed to the transmitter in this order
  std::uint64_t lastQueuedUs = 0;
  // A flood runs from floodNextUs to floodLastUs, one byte every floodStepUs; it is made up as
  // it goes, since it may hold millions of bytes. Everything queued meanwhile follows it.
  bool flooding = false;
  std::uint64_t floodNextUs = 0;
  // Inclusive: the flood's final byte is sent at this time.
  std::uint64_t floodLastUs = 0;
  std::uint64_t floodStepUs = 1;

  // Wake-up.
  std::string wakeUpTail;  // the last few bytes heard during wake-up
  bool sawWakeP = false;
  bool sawWakeZ = false;
  // Waiting.
  int polls = 0;
  // Identification.
  std::size_t identified = 0;  // identification bytes matched so far
  // Pages.
  std::uint64_t readyAtUs = 0;  // when the ready byte was handed over
  std::uint64_t replyAtUs = 0;  // when the reply to the last page was handed over
  std::vector<std::uint8_t> frame;
  std::uint64_t addressDoneUs = 0;  // the earliest the address's last byte can have arrived
  int expectedPage = 0;
  bool resendAwaited = false;
  int planRejects = 0;
  bool otherReplySent = false;
  bool straySent = false;
  int transmissions = 0;
  int accepted = 0;
  bool complainedAfterEnd = false;

  // Keeps output times from running backwards: a byte wanted at 1000 us when the last one is set
  // for 1500 us is queued for 1500 us. TakeOutput looks only at the front and relies on this
  // order.
  void Queue(std::uint8_t value, std::uint64_t atUs) {
    atUs = std::max(atUs, lastQueuedUs);
    lastQueuedUs = atUs;
    output.push_back(TimedByte{atUs, value});
  }
  void Complain(std::string text) { complaints.push_back(std::move(text)); }
  void Fail(std::string text) {
    Complain(std::move(text));
    phase = DevicePhase::kFailed;
  }

  void WakeUp(std::uint8_t byte, std::uint64_t atUs);
  void Poll(std::uint64_t atUs);
  void Identify(std::uint8_t byte, std::uint64_t atUs);
  void SendVersionAndReady(std::uint64_t atUs);
  void Page(std::uint8_t byte, std::uint64_t atUs, std::uint64_t earliestUs);
  void PageComplete(std::uint64_t atUs);
  void EndMarker();
};

// Looks for the commands in a sliding window of four bytes, so other bytes may surround them. The
// Z command counts only after the P command. An early poll is a complaint, yet the exchange goes
// on.
void DeviceModel::Impl::WakeUp(std::uint8_t byte, std::uint64_t atUs) {
  if (byte == kPoll) {
    if (plan.wakeUpRequired && !(sawWakeP && sawWakeZ)) {
      Complain("poll byte before the wake-up commands \"<#:P\" and \"<#:Z\" were both heard");
    }
    // Must be set before Poll, which may move straight on to kIdentify; the other way round would
    // undo that step.
    phase = DevicePhase::kWaiting;
    Poll(atUs);
    return;
  }
  wakeUpTail.push_back(static_cast<char>(byte));
  if (wakeUpTail.size() > 4) wakeUpTail.erase(0, wakeUpTail.size() - 4);
  if (!sawWakeP && wakeUpTail == "<#:P") {
    sawWakeP = true;
    // The handheld chatters for a while after the mode command.
    if (plan.floodDuringWakeUpMs > 0) {
      floodStepUs = std::max<std::uint32_t>(plan.floodIntervalUs, 1);
      const std::uint64_t span = std::uint64_t{plan.floodDuringWakeUpMs} * 1000;
      flooding = true;
      floodNextUs = std::max(atUs, lastQueuedUs);
      // Rounds down to the last whole step inside the span. For 1 ms at 500 us, (1000 - 1) / 500 *
      // 500 = 500, so bytes go out at +0 and +500 us. The span is above zero here, so the
      // subtraction cannot wrap.
      floodLastUs = floodNextUs + (span - 1) / floodStepUs * floodStepUs;
      // Makes later replies queue behind the flood, although its bytes are never in the output
      // queue.
      lastQueuedUs = floodLastUs;
    }
  } else if (sawWakeP && wakeUpTail == "<#:Z") {
    sawWakeZ = true;
  }
}

void DeviceModel::Impl::Poll(std::uint64_t atUs) {
  ++polls;
  if (plan.silentBootRequest || polls <= plan.pollsBeforeBootRequest) return;
  for (std::uint8_t b : plan.noiseBeforeBootRequest) Queue(b, atUs + kReactUs);
  Queue(kBootRequest, atUs + kReactUs);
  for (std::uint8_t b : plan.noiseAfterBootRequest) Queue(b, atUs + kReactUs);
  phase = DevicePhase::kIdentify;
}

// Matches one byte at a time and fails on the first difference. A poll is let through only before
// the first match; after that it counts as a wrong byte. The index cannot run past the text,
// because the last match changes the phase.
void DeviceModel::Impl::Identify(std::uint8_t byte, std::uint64_t atUs) {
  // The host's timer sends one more poll on the tick that found the boot request.
  if (identified == 0 && byte == kPoll) return;
  const auto expected = static_cast<std::uint8_t>(kIdentification[identified]);
  if (byte != expected) {
    Fail(Printf("wrong identification: byte %u is 0x%02X where '%c' belongs",
                static_cast<unsigned>(identified + 1), byte, expected));
    return;
  }
  if (++identified == kIdentificationLength) SendVersionAndReady(atUs);
}

void DeviceModel::Impl::SendVersionAndReady(std::uint64_t atUs) {
  if (plan.silentVersion) {
    phase = DevicePhase::kHungUp;
    return;
  }
  std::string reply = plan.versionText.value_or(kVersionText);
  if (plan.lineFeedBeforeCr) reply += '\n';
  reply += '\r';
  if (plan.lineFeedAfterCr) reply += '\n';
  std::uint64_t t =
      atUs + kReactUs + std::uint64_t{plan.versionDelayMs} * 1000 + plan.versionDelayUs;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    if (i > 0) t += std::uint64_t{plan.versionCharGapMs} * 1000;
    Queue(static_cast<std::uint8_t>(reply[i]), t);
  }
  if (plan.silentReady) {
    phase = DevicePhase::kHungUp;
    return;
  }
  Queue(plan.readyByte.value_or('!'), t + std::uint64_t{plan.readyDelayMs} * 1000);
  readyAtUs = lastQueuedUs;
  phase = DevicePhase::kPages;
}

void DeviceModel::Impl::Page(std::uint8_t byte, std::uint64_t atUs, std::uint64_t earliestUs) {
  if (frame.empty() && atUs < readyAtUs) {
    Fail(Printf("byte 0x%02X arrived before the ready byte was sent", byte));
    return;
  }
  if (frame.empty() && atUs < replyAtUs) {
    Fail(Printf("byte 0x%02X arrived before the reply to page %d was sent", byte,
                expectedPage - (resendAwaited ? 0 : 1)));
    return;
  }
  frame.push_back(byte);
  if (frame.size() == 4) {
    const std::uint32_t address = std::uint32_t{frame[0]} << 24 | std::uint32_t{frame[1]} << 16 |
                                  std::uint32_t{frame[2]} << 8 | frame[3];
    if (address == 0xFFFFFFFFu) {
      EndMarker();
      return;
    }
    const auto wanted = static_cast<std::uint32_t>(expectedPage * kPageSize);
    if (address != wanted) {
      Fail(Printf("address %08X out of sequence: expected %08X (page %d%s)", address, wanted,
                  expectedPage, resendAwaited ? " again" : ""));
      return;
    }
    if (expectedPage == plan.hangUpPage) {
      phase = DevicePhase::kHungUp;
      return;
    }
    addressDoneUs = earliestUs;
  } else if (frame.size() == 5 && atUs < addressDoneUs + kMinAddressPauseUs) {
    // Certain only when even the latest the data can have come is too close to the earliest
    // the address can have: a late look at the line proves nothing.
    Complain(Printf("page %d: data began %llu us after the address, too soon for the erase",
                    expectedPage, static_cast<unsigned long long>(atUs - addressDoneUs)));
  } else if (frame.size() == kPageFrame) {
    PageComplete(atUs);
  }
}

void DeviceModel::Impl::PageComplete(std::uint64_t atUs) {
  ++transmissions;
  std::uint8_t sum = 0;
  for (std::size_t i = 4; i < 4 + kPageSize; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
  const std::uint8_t checksum = frame.back();
  std::uint8_t reply = '!';
  if (checksum != sum) {
    Complain(Printf("page %d: checksum 0x%02X but the data add up to 0x%02X", expectedPage,
                    checksum, sum));
    reply = '@';
  } else if (expectedPage == plan.rejectPage && planRejects < plan.rejectCount) {
    ++planRejects;
    reply = '@';
  } else if (expectedPage == plan.otherReplyPage && !otherReplySent) {
    otherReplySent = true;
    reply = plan.otherReplyByte;
  }
  if (reply == '!') {
    image.insert(image.end(), frame.begin() + 4, frame.begin() + 4 + kPageSize);
    ++accepted;
    ++expectedPage;
    resendAwaited = false;
  } else {
    resendAwaited = true;
  }
  const int answered = expectedPage - (reply == '!' ? 1 : 0);
  Queue(reply, atUs + kReactUs + std::uint64_t{plan.pageWriteMs} * 1000);
  replyAtUs = lastQueuedUs;
  if (answered == plan.strayAfterPage && !straySent) {
    straySent = true;
    Queue(plan.strayByte, replyAtUs);
  }
  frame.clear();
}

void DeviceModel::Impl::EndMarker() {
  frame.clear();
  phase = DevicePhase::kDone;
  if (resendAwaited) {
    Complain(Printf("end marker while page %d waited to be sent again", expectedPage));
  }
}

DeviceModel::DeviceModel(FaultPlan plan) : impl_(std::make_unique<Impl>()) {
  impl_->plan = std::move(plan);
}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
DeviceModel::~DeviceModel() = default;

void DeviceModel::Receive(std::uint8_t byte, std::uint64_t atUs, std::uint64_t earliestUs) {
  Impl& d = *impl_;
  earliestUs = std::min(earliestUs, atUs);
  d.heard.push_back(TimedByte{atUs, byte});
  switch (d.phase) {
    case DevicePhase::kWakeUp:
      d.WakeUp(byte, atUs);
      break;
    case DevicePhase::kWaiting:
      if (byte == kPoll) {
        d.Poll(atUs);
      } else {
        // Anything but a poll starts the wake-up again: the host cancelled and began anew.
        d.phase = DevicePhase::kWakeUp;
        d.sawWakeP = d.sawWakeZ = false;
        d.wakeUpTail.clear();
        d.polls = 0;
        d.WakeUp(byte, atUs);
      }
      break;
    case DevicePhase::kIdentify:
      d.Identify(byte, atUs);
      break;
    case DevicePhase::kPages:
      d.Page(byte, atUs, earliestUs);
      break;
    case DevicePhase::kDone:
      if (!d.complainedAfterEnd) {
        d.complainedAfterEnd = true;
        d.Complain(Printf("byte 0x%02X after the end marker", byte));
      }
      break;
    case DevicePhase::kHungUp:
    case DevicePhase::kFailed:
      break;
  }
}

std::optional<std::uint64_t> DeviceModel::NextOutputTime() const {
  if (impl_->flooding) return impl_->floodNextUs;
  if (impl_->output.empty()) return std::nullopt;
  return impl_->output.front().atUs;
}

// Gives one byte per call, so the caller repeats until nullopt. The flood is drained before the
// queue, and each byte carries its scheduled time, not upToUs.
std::optional<TimedByte> DeviceModel::TakeOutput(std::uint64_t upToUs) {
  Impl& d = *impl_;
  if (d.flooding) {
    if (d.floodNextUs > upToUs) return std::nullopt;
    const TimedByte b{d.floodNextUs, d.plan.floodByte};
    d.floodNextUs += d.floodStepUs;
    d.flooding = d.floodNextUs <= d.floodLastUs;
    return b;
  }
  if (impl_->output.empty() || impl_->output.front().atUs > upToUs) return std::nullopt;
  const TimedByte b = impl_->output.front();
  impl_->output.pop_front();
  return b;
}

DevicePhase DeviceModel::Phase() const {
  return impl_->phase;
}
bool DeviceModel::Completed() const {
  // Any complaint rules this out, even if a later resend succeeded; so does an end marker with no
  // page accepted.
  return impl_->phase == DevicePhase::kDone && impl_->accepted >= 1 && impl_->complaints.empty();
}
const std::vector<std::uint8_t>& DeviceModel::Image() const {
  return impl_->image;
}
const std::vector<TimedByte>& DeviceModel::Heard() const {
  return impl_->heard;
}
const std::vector<std::string>& DeviceModel::Complaints() const {
  return impl_->complaints;
}
int DeviceModel::PageTransmissions() const {
  return impl_->transmissions;
}
int DeviceModel::AcceptedPages() const {
  return impl_->accepted;
}
