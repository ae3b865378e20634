// One PC serial port, opened by number: raw bytes, no flow control, non-blocking reads,
// blocking writes, two waiting helpers. Shows nothing; callers tell the user.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/comm_api.h"

class CRS232 {
 public:
  CRS232(CommApi& comm, Clock& clock);
  virtual ~CRS232();
  CRS232(const CRS232&) = delete;
  CRS232& operator=(const CRS232&) = delete;

  int Open(int port, int baud, char parity, std::uint8_t dataBits, int stopBits);
  void Close();
  int Reconfigure(int baud, char parity, char dataBits);
  int WriteByte(int value);
  int WriteBuffer(const std::uint8_t* data, int count);
  int WriteString(const char* text);
  std::uint32_t BytesWaiting();
  int PurgeInput();
  int Read(std::uint8_t* buffer, std::uint32_t maxCount);
  void DrainUntilQuiet(std::uint32_t quietMs);
  void PurgeAndWait(std::uint32_t ms);
  // Sleeps until a byte is waiting, ms milliseconds have passed or one slice of the wait is
  // over, whichever comes first; returns at once when closed. Callers loop on their own limit
  // and look at their stop request between slices. With the clock's idle hook set the slices
  // are short and the hook gets its turn after each one that ends before ms without a byte.
  void WaitForInput(std::uint32_t ms);
  int EscapeFunction(std::uint32_t function);
  int GetPortNumber() const;

  // Why the last Open failed (cause kNone after a success), for the message to the user.
  CommOpenError LastOpenError() const { return m_comm.LastOpenError(); }
  // True when the port is open but its device has gone away (unplugged, line hung up), as the
  // system tells, or as kGoneAfterFailures writes or looks at the queue in a row failed.
  bool DeviceVanished();

  // Read-only views for tests and diagnostics.
  const Dcb& dcb() const { return m_dcb; }
  bool IsOpen() const { return m_bOpen != 0; }

  // A device that never stops sending must not hold DrainUntilQuiet forever.
  static constexpr std::uint32_t kDrainLimitMs = 5000;
  // How long DrainUntilQuiet lets bytes gather between reads while they keep coming (at most
  // half its quiet time).
  static constexpr std::uint32_t kDrainGatherMs = 10;
  // The longest single sleep of WaitForInput, without and with an idle hook.
  static constexpr std::uint32_t kWaitSliceMs = 100;
  static constexpr std::uint32_t kIdleWaitSliceMs = 15;
  // How many failed writes (or failed looks at the queue) in a row mean the device has gone.
  static constexpr int kGoneAfterFailures = 3;

 private:
  CommApi& m_comm;
  Clock& m_clock;

  std::int32_t m_nPort = -1;
  Dcb m_dcb{};
  std::int32_t m_bOpen = 0;
  CommHandle m_hComm = kInvalidCommHandle;
  std::uint32_t m_dwInQueue = 0;
  std::uint32_t m_dwOutQueue = 0;
  int m_nFailedWrites = 0;
  int m_nFailedQueries = 0;
};
