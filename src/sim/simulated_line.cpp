#include "sim/simulated_line.h"

// Not built yet.
SimulatedLine::SimulatedLine(VirtualClock& clock, DeviceModel& device)
    : clock_(clock), device_(device) {}
void SimulatedLine::HoldPort(int number, bool held) {
  if (held) held_.insert(number); else held_.erase(number);
}
CommHandle SimulatedLine::CreateFile(const std::string&) { return kInvalidCommHandle; }
bool SimulatedLine::SetupComm(CommHandle, std::uint32_t, std::uint32_t) { return false; }
bool SimulatedLine::SetCommTimeouts(CommHandle, const CommTimeouts&) { return false; }
bool SimulatedLine::SetCommState(CommHandle, const Dcb&) { return false; }
bool SimulatedLine::SetCommMask(CommHandle, std::uint32_t) { return false; }
bool SimulatedLine::WriteFile(CommHandle, const std::uint8_t*, std::uint32_t, std::uint32_t*) { return false; }
bool SimulatedLine::ClearCommError(CommHandle, std::uint32_t*) { return false; }
bool SimulatedLine::ReadFile(CommHandle, std::uint8_t*, std::uint32_t, std::uint32_t*) { return false; }
bool SimulatedLine::PurgeComm(CommHandle, std::uint32_t) { return false; }
bool SimulatedLine::EscapeCommFunction(CommHandle, std::uint32_t) { return false; }
bool SimulatedLine::CloseHandle(CommHandle) { return false; }
void SimulatedLine::Sync() {}
