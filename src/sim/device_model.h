// The far end of the serial line: the handheld in its docking station and the base's boot
// loader behind it. It checks the host as a strict device would, keeps the image it received,
// and misbehaves on purpose as its fault plan says. It knows nothing of wires or clocks: the
// line that carries it (SimulatedLine in virtual time, the simulator tool in real time) hands
// it each byte with its arrival time and asks it when it next wants to send.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TimedByte {
  std::uint64_t atUs = 0;  // when the byte finished arriving, or when it is handed over to send
  std::uint8_t value = 0;
};

struct FaultPlan {
  // Wake-up: bytes the handheld sends for this long after "<#:P" arrives, one every
  // floodIntervalUs (0 = no flood).
  std::uint32_t floodDuringWakeUpMs = 0;
  std::uint32_t floodIntervalUs = 500;
  std::uint8_t floodByte = 0x55;
  // Wake-up: a poll that comes before "<#:P" and "<#:Z" were heard is a complaint. Tests that
  // start the exchange at the poll turn this off.
  bool wakeUpRequired = true;
  // Waiting: never answer the poll byte with the boot request.
  bool silentBootRequest = false;
  // Waiting: polls ignored before the one the boot request answers (0 = the first poll).
  int pollsBeforeBootRequest = 0;
  // Waiting: bytes sent right before the boot request byte, and right after it.
  std::vector<std::uint8_t> noiseBeforeBootRequest;
  std::vector<std::uint8_t> noiseAfterBootRequest;
  // Identification: send no version reply.
  bool silentVersion = false;
  // Identification: the reply text in place of "TQ-PH36-2.00".
  std::optional<std::string> versionText;
  bool lineFeedBeforeCr = false;       // "...\n\r"
  bool lineFeedAfterCr = false;        // "...\r\n"
  std::uint32_t versionCharGapMs = 0;  // pause between the reply's characters
  std::uint32_t versionDelayMs = 0;    // pause before the reply
  std::uint32_t versionDelayUs = 0;    // and this much more, to place the reply to the microsecond
  // Ready: send no ready byte, or this byte in place of "!".
  bool silentReady = false;
  std::optional<std::uint8_t> readyByte;
  std::uint32_t readyDelayMs = 0;
  // Pages (numbered from 0): answer page rejectPage with "@" rejectCount times first.
  int rejectPage = -1;
  int rejectCount = 0;
  // Answer page otherReplyPage with otherReplyByte in place of "!".
  int otherReplyPage = -1;
  std::uint8_t otherReplyByte = '?';
  // Stop answering from page hangUpPage on (the simulator tool also drops the line).
  int hangUpPage = -1;
  // Time the boot loader takes to write a page before it answers.
  std::uint32_t pageWriteMs = 2;
  // A stray byte right behind the answer to page strayAfterPage (line noise, a flaky adapter,
  // an echo): the host must not take it for the next page's answer.
  int strayAfterPage = -1;
  std::uint8_t strayByte = '@';
};

enum class DevicePhase {
  kWakeUp,    // before the first poll byte
  kWaiting,   // polls arriving, boot request not yet sent
  kIdentify,  // boot request sent, waiting for the identification string
  kPages,     // version reply and ready byte sent, receiving pages
  kDone,      // end marker received
  kHungUp,    // stopped answering on purpose
  kFailed,    // the host broke the protocol; see Complaints()
};

// A short name for the phase: "wake-up", "waiting", ...
const char* PhaseName(DevicePhase phase);

class DeviceModel {
 public:
  explicit DeviceModel(FaultPlan plan = {});

  // A byte from the host finished arriving at atUs. Calls come in time order.
  void Receive(std::uint8_t byte, std::uint64_t atUs) { Receive(byte, atUs, atUs); }
  // The same when the line can only bound the arrival: no sooner than earliestUs and no later
  // than atUs (a simulator that was not scheduled in time reads late what came earlier). Time
  // checks then complain only about what is certain from these bounds.
  void Receive(std::uint8_t byte, std::uint64_t atUs, std::uint64_t earliestUs);
  // When the device next hands a byte to its transmitter, if it has one to send.
  std::optional<std::uint64_t> NextOutputTime() const;
  // The next byte to send if it is handed over at or before upToUs.
  std::optional<TimedByte> TakeOutput(std::uint64_t upToUs);

  DevicePhase Phase() const;
  // True once the end marker followed a complete run of accepted pages.
  bool Completed() const;
  // The pages the boot loader accepted, in address order.
  const std::vector<std::uint8_t>& Image() const;
  // Every byte heard from the host, with its arrival time.
  const std::vector<TimedByte>& Heard() const;
  // What the host did wrong, in words, in the order it happened.
  const std::vector<std::string>& Complaints() const;
  // Pages received (every transmission, resends included).
  int PageTransmissions() const;
  // Pages answered with "!".
  int AcceptedPages() const;

  ~DeviceModel();
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
