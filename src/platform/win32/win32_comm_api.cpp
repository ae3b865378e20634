#include "platform/win32/win32_comm_api.h"

#include "platform/win32/windows_api.h"

#include <cstring>

namespace {

HANDLE AsHandle(CommHandle h) { return reinterpret_cast<HANDLE>(h); }

// Extra time the wait for input gives the driver beyond its own read time-out.
constexpr DWORD kWaitMarginMs = 200;

DCB ToWin32(const Dcb& d) {
  DCB w;
  std::memset(&w, 0, sizeof w);
  w.DCBlength = sizeof w;
  w.BaudRate = d.BaudRate;
  w.fBinary = d.fBinary != 0;
  w.fParity = d.fParity != 0;
  w.fOutxCtsFlow = d.fOutxCtsFlow != 0;
  w.fOutxDsrFlow = d.fOutxDsrFlow != 0;
  w.fDtrControl = d.fDtrControl & 3u;
  w.fDsrSensitivity = d.fDsrSensitivity != 0;
  w.fTXContinueOnXoff = d.fTXContinueOnXoff != 0;
  w.fOutX = d.fOutX != 0;
  w.fInX = d.fInX != 0;
  w.fErrorChar = d.fErrorChar != 0;
  w.fNull = d.fNull != 0;
  w.fRtsControl = d.fRtsControl & 3u;
  w.fAbortOnError = d.fAbortOnError != 0;
  w.XonLim = d.XonLim;
  w.XoffLim = d.XoffLim;
  w.ByteSize = d.ByteSize;
  w.Parity = d.Parity;
  w.StopBits = d.StopBits;
  w.XonChar = d.XonChar;
  w.XoffChar = d.XoffChar;
  w.ErrorChar = d.ErrorChar;
  w.EofChar = d.EofChar;
  w.EvtChar = d.EvtChar;
  return w;
}

COMMTIMEOUTS ToWin32(const CommTimeouts& t) {
  COMMTIMEOUTS w;
  w.ReadIntervalTimeout = t.ReadIntervalTimeout;
  w.ReadTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
  w.ReadTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
  w.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
  w.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
  return w;
}

}  // namespace

std::string CommDeviceName(int portNumber) { return "\\\\.\\COM" + std::to_string(portNumber); }

Win32CommApi::~Win32CommApi() {
  while (!ports_.empty()) CloseHandle(ports_.begin()->first);
}

Win32CommApi::Port* Win32CommApi::Find(CommHandle h) {
  const auto it = ports_.find(h);
  return it == ports_.end() ? nullptr : &it->second;
}

CommHandle Win32CommApi::CreateFile(const std::string& deviceName) {
  // Share mode 0: nobody else may hold the port while we do.
  HANDLE h = CreateFileA(deviceName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalidCommHandle;
  // Only a character device is a port: a name like "\\.\COM3" can never lead to a disk file,
  // but the check costs nothing.
  if (GetFileType(h) != FILE_TYPE_CHAR) {
    ::CloseHandle(h);
    return kInvalidCommHandle;
  }
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    ::CloseHandle(h);
    return kInvalidCommHandle;
  }
  // What the driver had, until the caller sets its own: the wait for input puts it back.
  CommTimeouts current;
  COMMTIMEOUTS w;
  if (GetCommTimeouts(h, &w)) {
    current = CommTimeouts{w.ReadIntervalTimeout, w.ReadTotalTimeoutMultiplier,
                           w.ReadTotalTimeoutConstant, w.WriteTotalTimeoutMultiplier,
                           w.WriteTotalTimeoutConstant};
  }
  const auto handle = reinterpret_cast<CommHandle>(h);
  ports_[handle] = Port{event, current, std::nullopt};
  return handle;
}

bool Win32CommApi::SetupComm(CommHandle h, std::uint32_t inQueue, std::uint32_t outQueue) {
  return ::SetupComm(AsHandle(h), inQueue, outQueue) != 0;
}

bool Win32CommApi::SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) {
  if (Port* port = Find(h)) port->timeouts = timeouts;
  COMMTIMEOUTS w = ToWin32(timeouts);
  return ::SetCommTimeouts(AsHandle(h), &w) != 0;
}

bool Win32CommApi::SetCommState(CommHandle h, const Dcb& dcb) {
  DCB w = ToWin32(dcb);
  return ::SetCommState(AsHandle(h), &w) != 0;
}

bool Win32CommApi::SetCommMask(CommHandle h, std::uint32_t mask) {
  return ::SetCommMask(AsHandle(h), mask) != 0;
}

bool Win32CommApi::Transfer(CommHandle h, Port& port, bool write, void* data, std::uint32_t count,
                            std::uint32_t* done) {
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.hEvent = port.event;
  ResetEvent(port.event);
  DWORD n = 0;
  BOOL ok = write ? ::WriteFile(AsHandle(h), data, count, &n, &ov)
                  : ::ReadFile(AsHandle(h), data, count, &n, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    ok = GetOverlappedResult(AsHandle(h), &ov, &n, TRUE);
  }
  if (!ok && GetLastError() == ERROR_TIMEOUT) ok = TRUE;  // a read time-out: what has come
  if (done != nullptr) *done = n;
  return ok != 0;
}

bool Win32CommApi::WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                             std::uint32_t* written) {
  Port* port = Find(h);
  if (port == nullptr) return false;
  std::uint32_t total = 0;
  bool ok = true;
  // A synchronous write hands every byte to the driver; keep going after a partial one.
  while (ok && total < count) {
    std::uint32_t n = 0;
    ok = Transfer(h, *port, true, const_cast<std::uint8_t*>(data + total), count - total, &n);
    if (ok && n == 0) ok = false;
    total += n;
  }
  if (written != nullptr) *written = total;
  return ok;
}

bool Win32CommApi::ClearCommError(CommHandle h, std::uint32_t* inQueue) {
  DWORD errors = 0;
  COMSTAT stat;
  std::memset(&stat, 0, sizeof stat);
  const bool ok = ::ClearCommError(AsHandle(h), &errors, &stat) != 0;
  const Port* port = Find(h);
  const std::uint32_t held = (port != nullptr && port->heldByte) ? 1u : 0u;
  if (inQueue != nullptr) *inQueue = (ok ? stat.cbInQue : 0u) + held;
  return ok;
}

bool Win32CommApi::ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                            std::uint32_t* read) {
  if (read != nullptr) *read = 0;
  Port* port = Find(h);
  if (port == nullptr) return false;
  if (count == 0) return true;
  std::uint32_t got = 0;
  if (port->heldByte) {
    buffer[0] = *port->heldByte;
    port->heldByte.reset();
    got = 1;
    if (count == 1) {
      if (read != nullptr) *read = 1;
      return true;
    }
  }
  std::uint32_t n = 0;
  const bool ok = Transfer(h, *port, false, buffer + got, count - got, &n);
  if (read != nullptr) *read = got + n;
  return ok || got > 0;
}

bool Win32CommApi::PurgeComm(CommHandle h, std::uint32_t flags) {
  if (Port* port = Find(h); port != nullptr && (flags & PURGE_RXCLEAR) != 0) {
    port->heldByte.reset();
  }
  return ::PurgeComm(AsHandle(h), flags) != 0;
}

bool Win32CommApi::EscapeCommFunction(CommHandle h, std::uint32_t function) {
  return ::EscapeCommFunction(AsHandle(h), function) != 0;
}

bool Win32CommApi::CloseHandle(CommHandle h) {
  const auto it = ports_.find(h);
  if (it != ports_.end()) {
    ::CloseHandle(it->second.event);
    ports_.erase(it);
  }
  return ::CloseHandle(AsHandle(h)) != 0;
}

void Win32CommApi::WaitForInput(CommHandle h, std::uint32_t timeoutMs) {
  Port* port = Find(h);
  if (port == nullptr || timeoutMs == 0 || port->heldByte) return;
  std::uint32_t queued = 0;
  if (ClearCommError(h, &queued) && queued > 0) return;

  // A read of one byte that returns as soon as one is there, or after the time-out.
  COMMTIMEOUTS wait;
  std::memset(&wait, 0, sizeof wait);
  wait.ReadIntervalTimeout = MAXDWORD;
  wait.ReadTotalTimeoutMultiplier = MAXDWORD;
  wait.ReadTotalTimeoutConstant = timeoutMs;
  if (!::SetCommTimeouts(AsHandle(h), &wait)) return;

  std::uint8_t byte = 0;
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.hEvent = port->event;
  ResetEvent(port->event);
  DWORD n = 0;
  BOOL ok = ::ReadFile(AsHandle(h), &byte, 1, &n, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(port->event, timeoutMs + kWaitMarginMs) != WAIT_OBJECT_0) {
      CancelIoEx(AsHandle(h), &ov);
    }
    // Runs the read to its end (done, timed out or cancelled) so no read stays pending.
    ok = GetOverlappedResult(AsHandle(h), &ov, &n, TRUE);
  }
  if (ok && n == 1) port->heldByte = byte;

  COMMTIMEOUTS restore = ToWin32(port->timeouts);
  ::SetCommTimeouts(AsHandle(h), &restore);
}
