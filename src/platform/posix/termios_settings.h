// How the program's line settings (the device control block) become termios flags.
#pragma once

#include <termios.h>

#include <cstdint>

#include "platform/comm_api.h"

namespace termios_settings {

// Raw 8-bit data both ways: no translation, no echo, no signals, no flow control, and reads
// that return at once with whatever has arrived.
void MakeRaw(termios& t);

// The Bxxx constant for a rate, or B0 when the rate has none (14400).
speed_t StandardSpeed(std::uint32_t baud);

// Raw mode plus the data bits, parity, stop bits, flow control and, where a Bxxx constant
// exists, the speed of dcb. False, with t unusable, for data bits outside 5..8 or an unknown
// parity.
bool FromDcb(const Dcb& dcb, termios& t);

}  // namespace termios_settings
