// What the boot loader can take: pages of 256 bytes with 16-bit page numbers.
#pragma once

#include <cstdint>

namespace firmware_limits {
inline constexpr std::uint64_t kPageBytes = 256;
inline constexpr std::uint64_t kMaxPages = 65535;
inline constexpr std::uint64_t kMaxImageBytes = kPageBytes * kMaxPages;
}  // namespace firmware_limits
