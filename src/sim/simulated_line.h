// A serial line in virtual time: the CommApi the dialog uses in tests, joined to a DeviceModel.
// Bytes travel at 57600 baud, 10 bits a byte, in both directions. Writes return at once (the
// driver queues them); the device hears each byte when its last bit has arrived.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/comm_api.h"
#include "sim/device_model.h"
#include "sim/fifo.h"
#include "sim/virtual_clock.h"

class SimulatedLine : public CommApi {
 public:
  static constexpr std::uint64_t kByteTimeNs = 10ull * 1000000000ull / 57600ull;  // 173611

  SimulatedLine(VirtualClock& clock, DeviceModel& device);

  // Which COM numbers exist, and which another program holds.
  void AddPort(int number) { ports_.insert(number); }
  void HoldPort(int number, bool held);
  // Every open of this port fails for the given reason (permission denied, held by ...).
  void RefusePort(int number, CommOpenError why) { refused_[number] = std::move(why); }
  // The adapter behind the port is pulled out: the port is gone, and an open handle on it
  // reports its device vanished.
  void Unplug(int number);

  // ---- CommApi ----
  CommHandle CreateFile(const std::string& deviceName) override;
  bool SetupComm(CommHandle h, std::uint32_t inQueue, std::uint32_t outQueue) override;
  bool SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) override;
  bool SetCommState(CommHandle h, const Dcb& dcb) override;
  bool SetCommMask(CommHandle h, std::uint32_t mask) override;
  bool WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                 std::uint32_t* written) override;
  bool ClearCommError(CommHandle h, std::uint32_t* inQueue) override;
  bool ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* read) override;
  bool PurgeComm(CommHandle h, std::uint32_t flags) override;
  bool EscapeCommFunction(CommHandle h, std::uint32_t function) override;
  bool CloseHandle(CommHandle h) override;
  CommOpenError LastOpenError() const override { return lastOpenError_; }
  bool DeviceVanished(CommHandle h) override { return Valid(h) && vanished_; }
  // Moves virtual time on, event by event, until a byte is in the receive queue or timeoutMs
  // has passed, so a waiting host sees each byte at the very microsecond it arrives.
  void WaitForInput(CommHandle h, std::uint32_t timeoutMs) override;

  // ---- What happened ----
  bool IsOpen() const { return open_; }
  int OpenedPort() const { return openPort_; }
  int OpenCount() const { return openCount_; }
  int CloseCount() const { return closeCount_; }
  const Dcb& LastState() const { return lastState_; }
  // Every host write call, with the virtual time it was made, in order.
  struct WriteCall {
    std::uint64_t atUs;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<WriteCall>& Writes() const { return writes_; }
  // Every byte of the device's that reached the host's open port, with its arrival time.
  const std::deque<TimedByte>& Delivered() const { return delivered_; }
  // Stops keeping that record (a long flood makes it large), for a user that never reads it.
  void ForgetDelivered() {
    keepDelivered_ = false;
    delivered_.clear();
  }
  // Brings the line up to the clock's present; every CommApi call does this first.
  void Sync();
  // From the moment this returns true, every write fails (the adapter was pulled out); it is
  // asked before each write with the bytes to be written.
  void FailWritesWhen(std::function<bool(const std::vector<std::uint8_t>&)> vanished) {
    failWritesWhen_ = std::move(vanished);
  }
  // Every look at the receive queue (ClearCommError) fails, while the handle stays open and
  // the device is not reported gone: a driver that keeps quiet about a removed adapter.
  void FailQueueQueries(bool fail) { failQueries_ = fail; }

 private:
  VirtualClock& clock_;
  DeviceModel& device_;
  std::set<int> ports_;
  std::set<int> held_;
  std::map<int, CommOpenError> refused_;
  CommOpenError lastOpenError_;
  bool vanished_ = false;
  bool open_ = false;
  int openPort_ = -1;
  int openCount_ = 0;
  Dcb lastState_{};
  std::vector<WriteCall> writes_;
  std::function<bool(const std::vector<std::uint8_t>&)> failWritesWhen_;
  bool gone_ = false;
  bool failQueries_ = false;
  std::deque<TimedByte> delivered_;  // grows by blocks: a flood never copies it whole
  bool keepDelivered_ = true;
  struct OnWire {
    std::uint64_t startNs;   // first bit leaves the transmitter
    std::uint64_t arriveNs;  // last bit arrives at the far end
    std::uint8_t value;
  };
  static constexpr CommHandle kHandle = 0x5157;

  bool Valid(CommHandle h) const { return open_ && h == kHandle; }
  std::uint64_t NowNs() const { return clock_.NowUs() * 1000; }
  void SendToHost(std::uint8_t value, std::uint64_t handedOverNs);
  void Arrive(std::uint8_t value, std::uint64_t arriveNs);

  int closeCount_ = 0;
  // Host to device: bytes in the transmit queue or on the wire.
  Fifo<OnWire> toDevice_;
  std::uint64_t txFreeAtNs_ = 0;  // when the host's transmitter is next free
  // Device to host: bytes on the wire, then the driver's receive queue.
  std::uint64_t rxFreeAtNs_ = 0;
  Fifo<OnWire> inFlightToHost_;
  Fifo<std::uint8_t> received_;
};
