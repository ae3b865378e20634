// A wire trace written to a file, as every front end offers it: the console's --trace FILE,
// and the environment variable VT36_TRACE that the start-up reads for any front end.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "config/program_names.h"
#include "platform/file_system.h"
#include "platform/support_facts.h"
#include "serial/wire_trace.h"

class WireTraceFile {
 public:
  // Creates (or empties) the file at `path` and puts a trace in front of `inner`. `program` is
  // the front end's name and version, written at the top with the time the trace began, and,
  // with `facts`, the system and its version. The trace holds the firmware's bytes: a new file
  // is made through `files` readable by its owner only, and a file that is there already is
  // narrowed to that before it is written.
  WireTraceFile(const std::string& path, CommApi& inner, Clock& clock, const std::string& program,
                FileSystem* files = nullptr, SupportFacts* facts = nullptr);

  // False when the file could not be created; the trace then must not be used.
  bool IsOpen() const { return trace_ != nullptr; }
  WireTrace& Trace() { return *trace_; }
  // The trace as the dialog's listener: steps, message boxes and outcome.
  SessionListener& Events() { return *notes_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::ofstream file_;
  std::unique_ptr<WireTrace> trace_;
  std::unique_ptr<WireTraceNotes> notes_;
};

// The sentence a window shows when the trace file VT36_TRACE names cannot be written.
std::string WindowTraceProblem(const std::string& path);
