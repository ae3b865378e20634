// Station mode on Windows. Each session is a child process with its standard output and error
// in one pipe, read by a thread of its own; every thread and the console's control handler
// signal one event that the station sleeps on, so waiting costs no processor time. The children
// belong to a job object that ends them all when the station ends, however it ends.
//
// The children have no console: the console's Ctrl-C, Ctrl-Break, its closing, a log-off or a
// shut-down reach the station only, which passes each on through three named semaphores per
// child (a press, a SIGTERM, a hang-up; the console program follows them, see
// interrupt_win32.cpp). Each press reaches each session exactly once, whether or not the
// station itself has a console.
#include "station_system_win32.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/win32/system_message.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_startup_environment.h"
#include "platform/win32/windows_api.h"
#include "station_system.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

// The number the station gives an end asked by the system: as a hang-up on Linux.
constexpr int kHangUp = 1;
// The system ends the process about five seconds after a close, log-off or shut-down event.
constexpr DWORD kGraceMs = 4500;
// The status of a child ended without asking: 128 + SIGKILL's number, as on Linux.
constexpr UINT kKilledStatus = 137;
// The variable that gives a session its semaphores' names (the console program reads it).
constexpr wchar_t kSignalsVariable[] = L"BRISK_UPDATE_STATION_SIGNALS";
// How long a child's status waits for the rest of its output once it has ended: the pipe ends
// with the process unless something it started still holds it.
constexpr DWORD kDrainLimitMs = 1000;

std::atomic<int> g_presses{0};
std::atomic<int> g_terminatingSignal{0};
std::atomic<HANDLE> g_wake{nullptr};

void Wake() {
  if (HANDLE wake = g_wake.load()) SetEvent(wake);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
    case CTRL_C_EVENT:
      g_presses.fetch_add(1);
      Wake();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      int none = 0;
      g_terminatingSignal.compare_exchange_strong(none, kHangUp);
      Wake();
      // The process ends when the station returns (or when the system stops waiting); until
      // then this thread must not return, or the system ends the process on the spot and the
      // job with it, before the sessions were told to cancel or stop.
      Sleep(kGraceMs);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The text in the program's code page; false when a character has no place in it.
bool NarrowExactly(const std::wstring& wide, std::string& text) {
  text.clear();
  if (wide.empty()) return true;
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                    static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  text.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      text.data(), n, nullptr, &lossy);
  return !lossy;
}

struct HandleCloser {
  void operator()(void* h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// How the station speaks to one session: a release of "press" is one Ctrl-C, of "terminate"
// one SIGTERM, of "hangup" one hang-up.
struct Signals {
  Handle press;
  Handle terminate;
  Handle hangup;
};

// Semaphores named after this station and the session's number, so that no two sessions, nor
// two stations, share one.
bool MakeSignals(const std::wstring& name, Signals& signals, std::string& error) {
  Handle* slots[] = {&signals.press, &signals.terminate, &signals.hangup};
  const wchar_t* kinds[] = {L"-press", L"-terminate", L"-hangup"};
  for (int i = 0; i < 3; ++i) {
    SetLastError(ERROR_SUCCESS);
    slots[i]->reset(CreateSemaphoreW(nullptr, 0, LONG_MAX, (name + kinds[i]).c_str()));
    if (!*slots[i] || GetLastError() == ERROR_ALREADY_EXISTS) {
      error = "no way to signal the session: " +
              (*slots[i] ? std::string("the name is taken") : SystemMessage(GetLastError()));
      return false;
    }
  }
  return true;
}

// What a child's reader thread shares with the station: the output read so far. The thread
// keeps it alive for as long as it runs.
struct Output {
  std::mutex mutex;
  std::string text;
  bool ended = false;
  Handle pipe;     // the reading end; the thread's own
  Handle process;  // the thread's own copy, to tell the station when the child has ended
  HANDLE wake = nullptr;
};

DWORD WINAPI ReadOutput(void* parameter) {
  auto* held = static_cast<std::shared_ptr<Output>*>(parameter);
  const std::shared_ptr<Output> output = *held;
  delete held;
  for (;;) {
    char buffer[4096];
    DWORD n = 0;
    if (!ReadFile(output->pipe.get(), buffer, sizeof buffer, &n, nullptr)) break;
    if (n == 0) continue;  // a write of nothing
    {
      std::lock_guard<std::mutex> lock(output->mutex);
      output->text.append(buffer, n);
    }
    SetEvent(output->wake);
  }
  {
    std::lock_guard<std::mutex> lock(output->mutex);
    output->ended = true;
  }
  SetEvent(output->wake);
  // The end of the output comes with the end of the child as a rule; its exit wakes the
  // station as well.
  WaitForSingleObject(output->process.get(), INFINITE);
  SetEvent(output->wake);
  return 0;
}

std::int64_t TickMs() {
  return static_cast<std::int64_t>(GetTickCount64());
}

class Win32Child : public StationChild {
 public:
  Win32Child(PROCESS_INFORMATION info, std::shared_ptr<Output> output, Handle reader,
             Signals signals)
      : process_(info.hProcess),
        output_(std::move(output)),
        reader_(std::move(reader)),
        signals_(std::move(signals)) {
    CloseHandle(info.hThread);
  }

  ~Win32Child() override {
    if (!Ended()) TerminateProcess(process_.get(), kKilledStatus);
    // The reader ends with the pipe; should something else hold the pipe open, its read is
    // cancelled, and failing that the thread is left to end on its own (it owns what it uses).
    if (reader_ && WaitForSingleObject(reader_.get(), kDrainLimitMs) != WAIT_OBJECT_0) {
      CancelSynchronousIo(reader_.get());
    }
  }

  bool Read(std::string& out) override {
    std::lock_guard<std::mutex> lock(output_->mutex);
    out += output_->text;
    output_->text.clear();
    return !output_->ended;
  }

  std::optional<int> ExitStatus() override {
    if (status_ || !Ended()) return status_;
    // All the child wrote is to be read before its end is told.
    if (reader_) WaitForSingleObject(reader_.get(), kDrainLimitMs);
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) code = kKilledStatus;
    // A crash's status (an NTSTATUS such as 0xC0000005) does not fit an exit status; it stays
    // a failure.
    status_ = code <= static_cast<DWORD>(INT_MAX) ? static_cast<int>(code) : 255;
    return status_;
  }

  void Interrupt() override { ReleaseSemaphore(signals_.press.get(), 1, nullptr); }

  // A hang-up stays one; anything else is taken as SIGTERM.
  void Terminate(int signal) override {
    ReleaseSemaphore(signal == kHangUp ? signals_.hangup.get() : signals_.terminate.get(), 1,
                     nullptr);
  }

  void Kill() override {
    if (!Ended()) TerminateProcess(process_.get(), kKilledStatus);
  }

 private:
  bool Ended() const { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

  Handle process_;
  std::shared_ptr<Output> output_;
  Handle reader_;
  Signals signals_;
  std::optional<int> status_;
};

class Win32StationSystem : public StationSystem {
 public:
  Win32StationSystem() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    g_wake.store(wake_.get());
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    // Ctrl-C may have been switched off for this process by whoever started it; the station
    // wants it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    job_.reset(CreateJobObjectW(nullptr, nullptr));
    if (job_) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      if (!SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        job_.reset();
      }
    }
  }

  ~Win32StationSystem() override {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_wake.store(nullptr);
  }

  std::unique_ptr<StationChild> Start(const std::vector<std::string>& argv,
                                      std::string& error) override {
    if (argv.empty()) {
      error = "no program to start";
      return nullptr;
    }
    if (!job_) {
      error = "no job object to hold the session: " + SystemMessage(GetLastError());
      return nullptr;
    }
    std::vector<std::wstring> args;
    for (const std::string& a : argv) args.push_back(Widen(a));
    std::wstring commandLine = StationCommandLine(args);
    const std::wstring signalsName = L"Local\\brisk-update-station-" +
                                     std::to_wstring(GetCurrentProcessId()) + L"-" +
                                     std::to_wstring(++started_);
    Signals signals;
    if (!MakeSignals(signalsName, signals, error)) return nullptr;

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
      error = SystemMessage(GetLastError());
      return nullptr;
    }
    Handle reading(readEnd);
    Handle writing(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    Handle nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherited, OPEN_EXISTING, 0, nullptr));
    if (nothing.get() == INVALID_HANDLE_VALUE) {
      error = SystemMessage(GetLastError());
      return nullptr;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    // Suspended until it is in the job, so that not even its first steps can outlive the
    // station; without a console, so that only the station hears the console's events. The
    // variable is this process's only while the child is made.
    const DWORD flags = CREATE_SUSPENDED | DETACHED_PROCESS;
    SetEnvironmentVariableW(kSignalsVariable, signalsName.c_str());
    PROCESS_INFORMATION info{};
    const BOOL made = CreateProcessW(args[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                     flags, nullptr, nullptr, &startup, &info);
    const DWORD madeError = GetLastError();
    SetEnvironmentVariableW(kSignalsVariable, nullptr);
    if (!made) {
      error = argv[0] + ": " + SystemMessage(madeError);
      return nullptr;
    }
    writing.reset();  // the child holds the only writing end: its end is the pipe's end
    nothing.reset();
    if (!AssignProcessToJobObject(job_.get(), info.hProcess)) {
      error = "the session could not be tied to the station: " + SystemMessage(GetLastError());
      TerminateProcess(info.hProcess, kKilledStatus);
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      return nullptr;
    }

    auto output = std::make_shared<Output>();
    output->pipe = std::move(reading);
    HANDLE processCopy = nullptr;
    DuplicateHandle(GetCurrentProcess(), info.hProcess, GetCurrentProcess(), &processCopy,
                    SYNCHRONIZE, FALSE, 0);
    output->process.reset(processCopy);
    output->wake = wake_.get();
    auto* held = new std::shared_ptr<Output>(output);
    Handle reader(CreateThread(nullptr, 64 * 1024, ReadOutput, held, 0, nullptr));
    if (!reader) {
      delete held;
      error = "no thread to read the session's output: " + SystemMessage(GetLastError());
      TerminateProcess(info.hProcess, kKilledStatus);
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      return nullptr;
    }
    ResumeThread(info.hThread);
    return std::make_unique<Win32Child>(info, std::move(output), std::move(reader),
                                        std::move(signals));
  }

  void Wait(const std::vector<StationChild*>&, int timeoutMs) override {
    // The readers, the children's ends and the console's events all signal this one event.
    WaitForSingleObject(wake_.get(), timeoutMs < 0 ? 0 : static_cast<DWORD>(timeoutMs));
  }

  std::int64_t NowMs() override { return TickMs(); }

  std::string NowText() override {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    FILETIME utcFile{};
    FILETIME localFile{};
    SystemTimeToFileTime(&utc, &utcFile);
    SystemTimeToFileTime(&local, &localFile);
    auto ticks = [](const FILETIME& t) {
      return static_cast<long long>(static_cast<unsigned long long>(t.dwHighDateTime) << 32 |
                                    t.dwLowDateTime);
    };
    // 100 ns ticks to minutes, rounded: the zone's offset at this instant.
    const long long offsetTicks = ticks(localFile) - ticks(utcFile);
    const long long minutes = (offsetTicks + (offsetTicks < 0 ? -300000000LL : 300000000LL)) /
                              600000000LL;
    const long long magnitude = minutes < 0 ? -minutes : minutes;
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02lld:%02lld",
                  unsigned{local.wYear}, unsigned{local.wMonth}, unsigned{local.wDay},
                  unsigned{local.wHour}, unsigned{local.wMinute}, unsigned{local.wSecond},
                  minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
  }

  int Presses() override { return g_presses.load(); }
  int TerminatingSignal() override { return g_terminatingSignal.load(); }

  // The sessions' run folders are in the user's temporary folder; a killed session no longer
  // holds its folder, which is how it is told from the folders of sessions still running.
  void RemoveLeftovers() override { RemoveLeftoverRunFolders(UserTempFolder()); }

  // Asked with every sharing allowed, only another program's share mode can refuse.
  bool HeldByAnotherProgram(const std::string& path) override {
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
  }

 private:
  Handle wake_;
  Handle job_;
  unsigned started_ = 0;
};

DWORD g_originalConsoleMode = 0;

void RestoreConsoleMode() {
  SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), g_originalConsoleMode);
}

}  // namespace

std::wstring StationCommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (i > 0) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += arg;
      continue;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are taken literally unless a quote follows them: then each one is doubled
      // and the quote escaped.
      if (c == L'"') {
        line.append(backslashes * 2 + 1, L'\\');
      } else {
        line.append(backslashes, L'\\');
      }
      line += c;
      backslashes = 0;
    }
    // Before the closing quote, they are doubled as well.
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

std::unique_ptr<StationSystem> MakeStationSystem() {
  return std::make_unique<Win32StationSystem>();
}

std::string StationSelfPath(const std::string&) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  std::string text;
  if (NarrowExactly(path, text)) return text;
  // A name the code page cannot write: its short form is plain letters as a rule.
  std::wstring shortPath(path.size() + 1, L'\0');
  const DWORD n =
      GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
  if (n == 0 || n >= shortPath.size()) return {};
  shortPath.resize(n);
  return NarrowExactly(shortPath, text) ? text : std::string();
}

// The sessions are in the station's job object, which ends them when the station ends.
void FollowStartingStation() {}

bool StationConsoleTakesTable() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return false;  // a file, a pipe or the NUL device
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  // Consoles before Windows 10 do not take the control sequences: plain lines there.
  if (!SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  g_originalConsoleMode = mode;
  std::atexit(RestoreConsoleMode);
  return true;
}

std::size_t StationConsoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}
