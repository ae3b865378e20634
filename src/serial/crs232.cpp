#include "serial/crs232.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kQueueSize = 32768;

// Open takes every rate the port has always offered; Reconfigure only the ones the boot
// loader and the handheld ever switch to. Anything else falls back to 9600.
std::uint32_t OpenBaud(int baud) {
  switch (baud) {
    case 300:
    case 600:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 14400:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
      return static_cast<std::uint32_t>(baud);
    default:
      return 9600;
  }
}

std::uint32_t ReconfigureBaud(int baud) {
  switch (baud) {
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
      return static_cast<std::uint32_t>(baud);
    default:
      return 9600;
  }
}

// Upper-case letters only; N and anything else mean no parity.
std::uint8_t OpenParity(char letter) {
  switch (letter) {
    case 'E':
      return comm::kEvenParity;
    case 'M':
      return comm::kMarkParity;
    case 'O':
      return comm::kOddParity;
    case 'S':
      return comm::kSpaceParity;
    default:
      return comm::kNoParity;
  }
}

std::uint8_t ReconfigureParity(char letter) {
  switch (letter) {
    case 'E':
      return comm::kEvenParity;
    case 'O':
      return comm::kOddParity;
    default:
      return comm::kNoParity;
  }
}

}  // namespace

CRS232::CRS232(CommApi& comm, Clock& clock) : m_comm(comm), m_clock(clock) {}

CRS232::~CRS232() {
  Close();
}

int CRS232::Open(int port, int baud, char parity, std::uint8_t dataBits, int stopBits) {
  Close();

  const std::string deviceName = "\\\\.\\COM" + std::to_string(port);
  m_nPort = port;

  // Built from the arguments alone; the driver's previous settings are never read back.
  m_dcb = Dcb{};
  m_dcb.DCBlength = sizeof(Dcb);
  m_dcb.BaudRate = OpenBaud(baud);
  m_dcb.ByteSize = dataBits;
  m_dcb.Parity = OpenParity(parity);
  m_dcb.StopBits = stopBits == 2 ? comm::kTwoStopBits : comm::kOneStopBit;
  m_dcb.fBinary = 1;
  m_dcb.fParity = 1;
  m_dcb.fOutxCtsFlow = 0;
  m_dcb.fOutxDsrFlow = 0;
  m_dcb.fDtrControl = comm::kDtrControlEnable;
  m_dcb.fDsrSensitivity = 0;
  m_dcb.fTXContinueOnXoff = 1;
  m_dcb.fOutX = 0;
  m_dcb.fInX = 0;
  m_dcb.fErrorChar = 0;
  m_dcb.fNull = 0;
  m_dcb.fRtsControl = comm::kRtsControlEnable;
  m_dcb.fAbortOnError = 0;
  m_dcb.XonLim = 100;
  m_dcb.XoffLim = 100;
  m_dcb.XonChar = 0x11;
  m_dcb.XoffChar = 0x13;
  m_dcb.ErrorChar = static_cast<char>(0xFF);
  m_dcb.EofChar = 0x0D;
  m_dcb.EvtChar = static_cast<char>(0xFF);

  m_hComm = m_comm.CreateFile(deviceName);
  if (m_hComm == kInvalidCommHandle) return 0;

  m_bOpen = 1;
  m_nFailedWrites = 0;
  m_nFailedQueries = 0;
  m_dwInQueue = kQueueSize;
  m_dwOutQueue = kQueueSize;

  // A port that opened is usable even when the driver turns down one of these settings.
  CommTimeouts timeouts;
  timeouts.ReadIntervalTimeout = comm::kMaxDword;
  (void)m_comm.SetupComm(m_hComm, m_dwInQueue, m_dwOutQueue);
  (void)m_comm.SetCommTimeouts(m_hComm, timeouts);
  (void)m_comm.SetCommState(m_hComm, m_dcb);
  (void)m_comm.SetCommMask(m_hComm, comm::kEvRxChar | comm::kEvTxEmpty);
  return 1;
}

void CRS232::Close() {
  if (m_bOpen != 1) return;
  EscapeFunction(comm::kClrDtr);
  EscapeFunction(comm::kClrRts);
  (void)m_comm.CloseHandle(m_hComm);
  m_bOpen = 0;
}

// Reconfigure, the writes, BytesWaiting, PurgeInput and Read are only meant for an open port;
// on a closed one they touch nothing and report failure (or 0).

int CRS232::Reconfigure(int baud, char parity, char dataBits) {
  if (!m_bOpen) return 0;
  m_dcb.BaudRate = ReconfigureBaud(baud);
  m_dcb.Parity = ReconfigureParity(parity);
  m_dcb.ByteSize = static_cast<std::uint8_t>(dataBits - '0');
  (void)m_comm.SetCommState(m_hComm, m_dcb);
  return m_comm.PurgeComm(m_hComm, comm::kPurgeRxClear) ? 1 : 0;
}

int CRS232::WriteByte(int value) {
  const std::uint8_t byte = static_cast<std::uint8_t>(value & 0xFF);
  return WriteBuffer(&byte, 1);
}

int CRS232::WriteBuffer(const std::uint8_t* data, int count) {
  if (!m_bOpen || count < 0) return 0;
  std::uint32_t written = 0;
  const bool ok = m_comm.WriteFile(m_hComm, data, static_cast<std::uint32_t>(count), &written);
  m_nFailedWrites = ok ? 0 : m_nFailedWrites + 1;
  return ok ? 1 : 0;
}

int CRS232::WriteString(const char* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  return WriteBuffer(reinterpret_cast<const std::uint8_t*>(text), static_cast<int>(length));
}

std::uint32_t CRS232::BytesWaiting() {
  if (!m_bOpen) return 0;
  std::uint32_t inQueue = 0;
  const bool ok = m_comm.ClearCommError(m_hComm, &inQueue);
  m_nFailedQueries = ok ? 0 : m_nFailedQueries + 1;
  return ok ? inQueue : 0;
}

int CRS232::PurgeInput() {
  if (!m_bOpen) return 0;
  return m_comm.PurgeComm(m_hComm, comm::kPurgeRxClear) ? 1 : 0;
}

int CRS232::Read(std::uint8_t* buffer, std::uint32_t maxCount) {
  if (maxCount == 0) return 0;
  const std::uint32_t waiting = BytesWaiting();
  if (waiting == 0) return 0;
  const std::uint32_t wanted = std::min(maxCount, waiting);
  std::uint32_t read = 0;
  if (!m_comm.ReadFile(m_hComm, buffer, wanted, &read)) return 0;
  return static_cast<int>(std::min(read, wanted));
}

void CRS232::DrainUntilQuiet(std::uint32_t quietMs) {
  if (!m_bOpen || quietMs == 0) return;
  // While bytes keep coming they are left to gather for a moment between reads, instead of the
  // drain waking for each one: a device that floods the line costs a read every few
  // milliseconds, not one per byte. The line then counts as quiet from the read that last found
  // bytes, at most that moment after the last byte came.
  const std::uint32_t gatherMs = std::min(kDrainGatherMs, quietMs / 2);
  const std::uint32_t start = m_clock.GetTickCount();
  std::uint32_t mark = start;
  std::uint8_t discard[256];
  for (;;) {
    const std::uint32_t now = m_clock.GetTickCount();
    const auto sinceStart = static_cast<std::uint32_t>(now - start);
    const int got = Read(discard, sizeof discard);
    if (sinceStart >= kDrainLimitMs) return;  // what came up to the limit went with that read
    if (got > 0) {
      mark = m_clock.GetTickCount();
      // A full block may have left more queued: read on at once.
      if (static_cast<std::size_t>(got) < sizeof discard && gatherMs > 0) {
        ::WaitMs(m_clock, std::min(gatherMs, kDrainLimitMs - sinceStart));
      }
      continue;
    }
    // Nothing queued: sleep until a byte comes, the line has been quiet long enough, or the
    // overall limit is reached.
    const auto sinceMark = static_cast<std::uint32_t>(now - mark);
    if (sinceMark > quietMs) return;
    const std::uint32_t untilQuiet = quietMs + 1 - sinceMark;
    const std::uint32_t untilLimit = kDrainLimitMs - sinceStart;
    WaitForInput(untilQuiet < untilLimit ? untilQuiet : untilLimit);
  }
}

void CRS232::PurgeAndWait(std::uint32_t ms) {
  if (!m_bOpen) return;
  (void)m_comm.PurgeComm(m_hComm, comm::kPurgeTxClear);
  (void)m_comm.PurgeComm(m_hComm, comm::kPurgeRxClear);
  ::WaitMs(m_clock, ms);
}

void CRS232::WaitForInput(std::uint32_t ms) {
  if (!m_bOpen || ms == 0) return;
  WaitIdleHook* hook = m_clock.IdleHook();
  const std::uint32_t slice = hook ? kIdleWaitSliceMs : kWaitSliceMs;
  if (ms <= slice) {
    m_comm.WaitForInput(m_hComm, ms);
    return;
  }
  m_comm.WaitForInput(m_hComm, slice);
  if (hook && BytesWaiting() == 0) hook->OnWaitIdle();
}

int CRS232::EscapeFunction(std::uint32_t function) {
  if (!m_bOpen) return 0;
  return m_comm.EscapeCommFunction(m_hComm, function) ? 1 : 0;
}

int CRS232::GetPortNumber() const {
  return m_bOpen ? m_nPort : -1;
}

bool CRS232::DeviceVanished() {
  if (!m_bOpen) return false;
  // Some drivers never say that their device has gone (a USB adapter pulled out under a
  // driver that keeps the handle answering, a line the system cannot watch): every write and
  // every look at the queue then fails, again and again.
  return m_nFailedWrites >= kGoneAfterFailures || m_nFailedQueries >= kGoneAfterFailures ||
         m_comm.DeviceVanished(m_hComm);
}
