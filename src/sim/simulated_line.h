// A serial line in virtual time: the CommApi the dialog uses in tests, joined to a DeviceModel.
// Bytes travel at 57600 baud, 10 bits a byte, in both directions. Writes return at once (the
// driver queues them); the device hears each byte when its last bit has arrived.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/comm_api.h"
#include "sim/device_model.h"
#include "sim/virtual_clock.h"

class SimulatedLine : public CommApi {
 public:
  static constexpr std::uint64_t kByteTimeNs = 10ull * 1000000000ull / 57600ull;  // 173611

  SimulatedLine(VirtualClock& clock, DeviceModel& device);

  // Which COM numbers exist, and which another program holds.
  void AddPort(int number) { ports_.insert(number); }
  void HoldPort(int number, bool held);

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
  const std::vector<TimedByte>& Delivered() const { return delivered_; }
  // Brings the line up to the clock's present; every CommApi call does this first.
  void Sync();

 private:
  VirtualClock& clock_;
  DeviceModel& device_;
  std::set<int> ports_;
  std::set<int> held_;
  bool open_ = false;
  int openPort_ = -1;
  int openCount_ = 0;
  Dcb lastState_{};
  std::vector<WriteCall> writes_;
  std::vector<TimedByte> delivered_;
  struct OnWire {
    std::uint64_t startNs;   // first bit leaves the transmitter
    std::uint64_t arriveNs;  // last bit arrives at the far end
    std::uint8_t value;
  };
  static constexpr CommHandle kHandle = 0x5157;

  bool Valid(CommHandle h) const { return open_ && h == kHandle; }
  std::uint64_t NowNs() const { return clock_.NowUs() * 1000; }
  void SendToHost(std::uint8_t value, std::uint64_t handedOverNs);

  int closeCount_ = 0;
  // Host to device: bytes in the transmit queue or on the wire.
  std::deque<OnWire> toDevice_;
  std::uint64_t txFreeAtNs_ = 0;  // when the host's transmitter is next free
  // Device to host: bytes on the wire, then the driver's receive queue.
  std::uint64_t rxFreeAtNs_ = 0;
  std::deque<OnWire> inFlightToHost_;
  std::deque<std::uint8_t> received_;
};
