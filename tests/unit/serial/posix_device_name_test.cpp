/*
 * Runs a table of device names through PosixCommApi::PortNumberFromDeviceName and compares each
 * result with the expected port number, or with an empty optional where the name must be refused.
 */
#include <gtest/gtest.h>

#include "platform/posix/posix_comm_api.h"

namespace {

TEST(PosixDeviceName, OnlyTheExactComFormGivesAPortNumber) {
  // The literals double their backslashes, so the first row is \\.\COM1. Zero is a valid number,
  // but a leading zero (COM03) is not, and 99999999999 does not fit a 32-bit int, so it must give
  // no value rather than a wrapped one.
  const std::pair<std::string, std::optional<int>> cases[] = {{"\\\\.\\COM1", 1},
                                                              {"\\\\.\\COM12", 12},
                                                              {"\\\\.\\COM100", 100},
                                                              {"\\\\.\\COM0", 0},
                                                              {"\\\\.\\COM", {}},
                                                              {"\\\\.\\COM03", {}},
                                                              {"\\\\.\\com3", {}},
                                                              {"\\.\\COM3", {}},
                                                              {"\\\\.\\COM3 ", {}},
                                                              {"\\\\.\\COM-3", {}},
                                                              {"COM3", {}},
                                                              {"\\\\.\\COM3x", {}},
                                                              {"\\\\.\\COM99999999999", {}},
                                                              {"", {}}};
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(PosixCommApi::PortNumberFromDeviceName(name), expected) << name;
  }
}

}  // namespace
