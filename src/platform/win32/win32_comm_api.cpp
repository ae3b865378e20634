/*
 * Drives serial ports through the Win32 communication calls, turning the program's own handles and
 * settings structures into the system's at each call. An open refused by the system has its error
 * code sorted into a cause by OpenErrorFor and then passed to the port check for a better
 * explanation. CreateFile rewrites the stored open error on each of its ways out, so that error
 * speaks of the latest attempt. The wait for input polls the driver's queue, sleeping between
 * looks on one timer that lives as long as the object.
 */
#include "platform/win32/win32_comm_api.h"

#include <cstring>

#include "platform/win32/win32_port_check.h"
#include "platform/win32/win32_port_devices.h"
#include "platform/win32/windows_api.h"

namespace {

// Undoes the cast CreateFile makes on its way out: a CommHandle is the system's handle in another
// type.
HANDLE AsHandle(CommHandle h) {
  return reinterpret_cast<HANDLE>(h);
}

// How long the wait for input rests when the port can no longer be asked (as on Linux after a
// hang-up).
constexpr DWORD kGoneNapMs = 5;

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Older SDK headers lack this name. A system that does not know the flag refuses to make the
// timer, timer_ stays null, and SleepAboutOneMs falls back to Sleep.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

DCB ToWin32(const Dcb& d) {
  DCB w;
  std::memset(&w, 0, sizeof w);
  w.DCBlength = sizeof w;
  w.BaudRate = d.BaudRate;
  // The one-bit fields take a comparison, not the value: 2 stored straight into one bit would come
  // out as 0.
  w.fBinary = d.fBinary != 0;
  w.fParity = d.fParity != 0;
  w.fOutxCtsFlow = d.fOutxCtsFlow != 0;
  w.fOutxDsrFlow = d.fOutxDsrFlow != 0;
  // DTR and RTS control are two-bit fields with more settings than on and off, so they keep their
  // number, cut to 0 to 3.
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

// The port as the user knows it: "COM3" for "\\.\COM3".
std::string UserPortName(const std::string& deviceName) {
  return deviceName.rfind("\\\\.\\", 0) == 0 ? deviceName.substr(4) : deviceName;
}

// The system's own words for an error code, without the trailing line break.
std::string SystemErrorText(DWORD code) {
  char buffer[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, buffer, sizeof buffer, nullptr);
  // When the system has no text, n is 0 and the string is empty, so the caller gets the number
  // instead, such as "error 31".
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
}

// Only the default case fills detail; the in-use and gone causes speak for themselves. A serial
// port that is already open usually answers with access denied, hence its place beside the sharing
// violation.
CommOpenError OpenErrorFor(DWORD code, const std::string& deviceName) {
  CommOpenError e;
  e.device = UserPortName(deviceName);
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      e.cause = CommOpenError::Cause::kInUse;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
      e.cause = CommOpenError::Cause::kGone;
      break;
    default:
      e.cause = CommOpenError::Cause::kOther;
      e.detail = SystemErrorText(code);
      break;
  }
  return e;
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

std::string CommDeviceName(int portNumber) {
  return "\\\\.\\COM" + std::to_string(portNumber);
}

// Example: "\\.\COM12" loses its prefix and gives 12, and "com100" gives 100. "COM101" passes the
// length test but fails the limit at the end, and "COM07" fails on its leading zero.
int PortNumberFromName(const std::string& name) {
  const bool spaced = name.rfind("\\\\.\\", 0) == 0;
  std::string rest = spaced ? name.substr(4) : name;
  // "COM5:", the device's old name, is the same port (Windows takes it so too).
  if (!spaced && !rest.empty() && rest.back() == ':') rest.pop_back();
  // Three letters and one to three digits. This also guarantees that rest[3] exists and that the
  // number cannot overflow.
  if (rest.size() < 4 || rest.size() > 6 || _strnicmp(rest.c_str(), "COM", 3) != 0) return -1;
  if (rest[3] == '0') return -1;
  int port = 0;
  for (std::size_t i = 3; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return -1;
    port = port * 10 + (rest[i] - '0');
  }
  return port <= 100 ? port : -1;
}

// The members are built in the order the class declares them, so the device list and registry must
// stay declared before check_, which is made from them and destroyed first.
Win32CommApi::Win32CommApi()
    : ownDevices_(std::make_unique<Win32PortDevices>()),
      ownRegistry_(std::make_unique<Win32RegistryValues>()),
      check_(std::make_unique<Win32PortCheck>(*ownDevices_, *ownRegistry_)) {
  LARGE_INTEGER f;
  if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) frequency_ = f.QuadPart;
  // Made without the manual-reset flag, the timer resets itself when a wait on it ends and can be
  // armed again at once.
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_ALL_ACCESS);
}

// Here the devices and registry remain the caller's, and the two owning pointers stay null.
Win32CommApi::Win32CommApi(PortDevices& devices, RegistryValues& registry)
    : check_(std::make_unique<Win32PortCheck>(devices, registry)) {
  LARGE_INTEGER f;
  if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) frequency_ = f.QuadPart;
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_ALL_ACCESS);
}

CommOpenError Win32CommApi::Refused(const CommOpenError& error) {
  return check_->Explain(error);
}

Win32CommApi::~Win32CommApi() {
  if (timer_ != nullptr) ::CloseHandle(timer_);
}

CommHandle Win32CommApi::CreateFile(const std::string& deviceName) {
  // Share mode 0: nobody else may hold the port while we do. Synchronous (no flags).
  HANDLE h = CreateFileA(deviceName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // The error code is read before anything else runs, since later system calls may replace it.
    lastOpenError_ = Refused(OpenErrorFor(GetLastError(), deviceName));
    return kInvalidCommHandle;
  }
  // Only a character device can be a port.
  if (GetFileType(h) != FILE_TYPE_CHAR) {
    ::CloseHandle(h);
    // The open itself succeeded, so there is no error code to explain and the port check is not
    // asked.
    lastOpenError_ = CommOpenError{};
    lastOpenError_.cause = CommOpenError::Cause::kNotSerialPort;
    lastOpenError_.device = UserPortName(deviceName);
    return kInvalidCommHandle;
  }
  lastOpenError_ = CommOpenError{};
  return reinterpret_cast<CommHandle>(h);
}

bool Win32CommApi::SetupComm(CommHandle h, std::uint32_t inQueue, std::uint32_t outQueue) {
  // The leading :: reaches the system's function; without it the name would find this method. The
  // same holds for the calls below.
  return ::SetupComm(AsHandle(h), inQueue, outQueue) != 0;
}

bool Win32CommApi::SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) {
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

bool Win32CommApi::WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                             std::uint32_t* written) {
  std::uint32_t total = 0;
  bool ok = true;
  // A synchronous write hands every byte to the driver; keep going after a partial one.
  while (ok && total < count) {
    DWORD n = 0;
    // A call that succeeds but takes nothing, as after a write timeout, counts as failure, or the
    // loop would never end. With 10 bytes, a call that takes 6 is followed by one for the other 4.
    ok = ::WriteFile(AsHandle(h), data + total, count - total, &n, nullptr) != 0 && n > 0;
    total += n;
  }
  // Set on failure too, so the caller learns how much went out before the error.
  if (written != nullptr) *written = total;
  return ok;
}

bool Win32CommApi::ClearCommError(CommHandle h, std::uint32_t* inQueue) {
  DWORD errors = 0;
  COMSTAT stat;
  std::memset(&stat, 0, sizeof stat);
  const bool ok = ::ClearCommError(AsHandle(h), &errors, &stat) != 0;
  // A failed call reports an empty queue, so no count is left over from before. The line errors
  // that the call clears are dropped here.
  if (inQueue != nullptr) *inQueue = ok ? stat.cbInQue : 0u;
  return ok;
}

bool Win32CommApi::ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                            std::uint32_t* read) {
  DWORD n = 0;
  // Reading nothing is a success without a call to the driver. A read that times out empty is also
  // a success, so callers must look at the count.
  const bool ok = count == 0 || ::ReadFile(AsHandle(h), buffer, count, &n, nullptr) != 0;
  if (read != nullptr) *read = n;
  return ok;
}

bool Win32CommApi::PurgeComm(CommHandle h, std::uint32_t flags) {
  return ::PurgeComm(AsHandle(h), flags) != 0;
}

bool Win32CommApi::EscapeCommFunction(CommHandle h, std::uint32_t function) {
  return ::EscapeCommFunction(AsHandle(h), function) != 0;
}

bool Win32CommApi::CloseHandle(CommHandle h) {
  return ::CloseHandle(AsHandle(h)) != 0;
}

bool Win32CommApi::DeviceVanished(CommHandle h) {
  DWORD errors = 0;
  COMSTAT stat;
  std::memset(&stat, 0, sizeof stat);
  // Any answer from the driver means the device is there. The question also clears the line's
  // pending error flags.
  if (::ClearCommError(AsHandle(h), &errors, &stat) != 0) return false;
  // A USB adapter pulled out leaves its handle answering with one of these; anything else
  // (a driver that does not know the call) is no sign that the device has gone.
  switch (GetLastError()) {
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

void Win32CommApi::SleepAboutOneMs() {
  if (timer_ != nullptr) {
    LARGE_INTEGER due;
    // A negative due time counts from now; a positive one would be an absolute date.
    due.QuadPart = -10000;  // 1 ms, relative, in 100 ns units
    if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
  Sleep(1);
}

// Returns alike for input, timeout and a dead port, so the caller has to ask the queue which it
// was.
void Win32CommApi::WaitForInput(CommHandle h, std::uint32_t timeoutMs) {
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  // The limit in counter steps: at 10,000,000 steps a second, 50 ms become 500,000. A timeout of 0
  // looks at the queue once and returns.
  const long long limit = static_cast<long long>(timeoutMs) * frequency_ / 1000;
  for (;;) {
    std::uint32_t queued = 0;
    if (!ClearCommError(h, &queued)) {
      // The port is gone (an adapter pulled out): the caller sees it on its next call, but
      // must not spin on a line that can no longer wake it.
      Sleep(kGoneNapMs);
      return;
    }
    if (queued > 0) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (now.QuadPart - start.QuadPart >= limit) return;
    SleepAboutOneMs();
  }
}
