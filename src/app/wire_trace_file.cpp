#include "app/wire_trace_file.h"

#include <ctime>

#include "build_texts.h"

namespace {

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm* utc = std::gmtime(&now);
  char text[40] = "?";
  if (utc) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
  return text;
}

}  // namespace

std::unique_ptr<WireTraceFile> OpenWindowTrace(const std::string& path, CommApi& comm, Clock& clock,
                                               std::string& problem) {
  problem.clear();
  if (path.empty()) return nullptr;
  auto trace = std::make_unique<WireTraceFile>(path, comm, clock, "brisk-update");
  if (trace->IsOpen()) return trace;
  problem = "The wire trace file " + path + " (" + kTraceEnvironmentVariable +
            ") cannot be written; the program runs without a trace.";
  return nullptr;
}

WireTraceFile::WireTraceFile(const std::string& path, CommApi& inner, Clock& clock,
                             const std::string& program, SupportFacts* facts)
    : path_(path), file_(path, std::ios::out | std::ios::trunc | std::ios::binary) {
  if (!file_) return;
  std::vector<std::string> header{program + " " + build_texts::kVersionText,
                                  std::string("product: ") + build_texts::kProductText,
                                  "started: " + UtcNow()};
  if (facts) header.push_back("system: " + facts->System());
  trace_ = std::make_unique<WireTrace>(inner, clock, file_, header);
}
