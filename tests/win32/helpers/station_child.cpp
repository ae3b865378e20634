// A stand-in for a station's session in the station tests, by its first argument:
//   echo ARG...   writes each argument in brackets to standard output, a line to standard
//                 error, and exits with 3;
//   presses       follows Ctrl-C and the requests to end as the console program does: writes
//                 "ready", then "press" for each press (exiting with 130 at the second), or
//                 "end N" for a request to end with signal N (exiting with 128 + N);
//   sleep         writes its process id, then waits to be ended;
//   hold FILE [stdin]  opens FILE (made if need be) sharing nothing, as a spreadsheet holds
//                 the file it shows, writes "held", then waits to be ended (with "stdin": until
//                 its standard input ends);
//   run-folder    makes its run folder as a session does, with a page image in it, writes
//                 the folder, then waits to be ended;
//   station       starts "sleep" as a station would, passes on what it writes, and waits.
#include <cstdio>
#include <cstring>
#include <string>

#include "interrupt_platform.h"
#include "config/program_names.h"
#include "platform/win32/win32_startup_environment.h"
#include "platform/win32/windows_api.h"
#include "station_system.h"

namespace {

HANDLE g_end = nullptr;
LONG g_presses = 0;
LONG g_status = 0;

void OnPress() {
  std::fputs("press\n", stdout);
  std::fflush(stdout);
  if (InterlockedIncrement(&g_presses) == 2) {
    InterlockedExchange(&g_status, 130);
    SetEvent(g_end);
  }
}

void OnTerminate(int signal) {
  std::printf("end %d\n", signal);
  std::fflush(stdout);
  InterlockedExchange(&g_status, 128 + signal);
  SetEvent(g_end);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "echo") {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    std::fflush(stdout);
    std::fputs("to standard error\n", stderr);
    return 3;
  }
  if (mode == "presses") {
    g_end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    interrupt::platform::InstallHandlers(OnPress, OnTerminate);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    WaitForSingleObject(g_end, INFINITE);
    return static_cast<int>(InterlockedCompareExchange(&g_status, 0, 0));
  }
  if (mode == "sleep") {
    std::printf("pid %lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
  }
  if (mode == "hold" && argc > 2) {
    HANDLE held = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    std::puts("held");
    std::fflush(stdout);
    if (argc > 3 && std::strcmp(argv[3], "stdin") == 0) {
      char byte = 0;
      DWORD n = 0;
      while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &n, nullptr) && n > 0) {
      }
      CloseHandle(held);
      return 0;
    }
    Sleep(INFINITE);
  }
  if (mode == "run-folder") {
    Win32StartupEnvironment environment;
    const std::string folder = environment.TempFolder();
    if (FILE* image = std::fopen((folder + kPageImageName).c_str(), "wb")) {
      std::fputs("the whole page image", image);
      std::fclose(image);
    }
    std::printf("%s\n", folder.c_str());
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  if (mode == "station") {
    const auto system = MakeStationSystem();
    std::string error;
    const auto child = system->Start({StationSelfPath(argv[0]), "sleep"}, error);
    if (!child) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::string output;
    while (output.find('\n') == std::string::npos && child->Read(output)) {
      system->Wait({child.get()}, 1000);
    }
    std::fputs(output.c_str(), stdout);
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  return 2;
}
