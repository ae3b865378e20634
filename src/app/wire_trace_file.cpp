#include "app/wire_trace_file.h"

#include <ctime>
#include <filesystem>

#include "build_texts.h"
#include "platform/utf8_path.h"

namespace {

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm* utc = std::gmtime(&now);
  char text[40] = "?";
  if (utc) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
  return text;
}

}  // namespace

std::string WindowTraceProblem(const std::string& path) {
  return "The wire trace file " + path + " (" + kTraceEnvironmentVariable +
         ") cannot be written; the program runs without a trace.";
}

WireTraceFile::WireTraceFile(const std::string& path, CommApi& inner, Clock& clock,
                             const std::string& program, FileSystem* files,
                             SupportFacts* facts)
    : path_(path) {
  // A new file is created by the system for its owner alone; opening it again below keeps that.
  if (files) {
    if (std::unique_ptr<File> made = files->Open(path, FileMode::kCreateReadWriteExclusive)) {
      made->Close();
    }
  }
  // One there already (an earlier trace) is replaced, not added to, and narrowed to its owner
  // before anything is written into it.
  std::error_code ignored;
  if (std::filesystem::is_regular_file(Utf8Path(path), ignored)) {
    std::filesystem::permissions(
        Utf8Path(path), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ignored);
  }
  file_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file_) return;
  std::vector<std::string> header{program + " " + build_texts::kVersionText,
                                  std::string("product: ") + build_texts::kProductText,
                                  "started: " + UtcNow()};
  if (facts) header.push_back("system: " + facts->System());
  trace_ = std::make_unique<WireTrace>(inner, clock, file_, header);
  notes_ = std::make_unique<WireTraceNotes>(*trace_);
}
