// The speed of a serial line in bits per second, any rate the driver accepts, including
// those without a Bxxx constant (14400). Kept apart because the kernel's termios2 header
// cannot live beside <termios.h>.
#pragma once

#include <cstdint>
#include <optional>

namespace line_speed {
// Sets input and output speed of the terminal fd; false when the driver refuses.
bool Set(int fd, std::uint32_t baud);
// The output and the input speed of the terminal fd, or nothing when they cannot be read.
std::optional<std::uint32_t> Get(int fd);
std::optional<std::uint32_t> GetInput(int fd);
}  // namespace line_speed
