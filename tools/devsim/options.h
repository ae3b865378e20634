// Command line of the device simulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/device_model.h"

struct DevsimOptions {
  FaultPlan plan;
  std::string link;      // symlink to the slave side, or empty
  std::string imageOut;  // file for the received image, or empty
  std::string expect;    // firmware image to compare with, or empty
  unsigned timeoutS = 300;
  std::uint32_t adapterLatencyMs = 0;  // 0: bytes reach the host as they leave the wire
  std::string replay;  // a wire trace whose device side to play, or empty
  bool help = false;
};

// Parses argv; on a mistake returns nullopt and puts the reason in error.
std::optional<DevsimOptions> ParseDevsimOptions(int argc, char** argv, std::string& error);

extern const char kDevsimUsage[];
