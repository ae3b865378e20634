// brisk-update.exe --station: the station window's program on Windows. It lists the ports as
// the console's --station does, checks each port, finds the console beside itself (or on the
// PATH) and runs one console session per selected port.
#pragma once

#include <string>
#include <vector>

namespace win32ui {

// The program's arguments (program name first) without --station; returns the exit status:
// 0, 2 for bad usage or when the station cannot run, 129 after a log-off or shut-down.
int RunStationWindow(const std::vector<std::string>& args);

}  // namespace win32ui
