/*
 * Prints the broken invariant to stderr, then aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"

void FuzzFailure(const std::string& reason) {
  std::fprintf(stderr, "invariant broken: %s\n", reason.c_str());
  std::abort();
}
