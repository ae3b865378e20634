// The trace a window program keeps when VT36_TRACE asks for one: a whole session in virtual
// time through the trace as the window programs wire it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/wire_trace_file.h"
#include "support/temp_dir.h"
#include "unit/engine/engine_rig.h"

namespace {

using namespace engine_test;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The open record names the system's device behind the port, and the notes tell what the
// user was told: the box and the outcome.
TEST(WindowTrace, NamesThePortsDeviceAndNotesTheBoxesAndTheOutcome) {
  FaultPlan plan;
  plan.silentReady = true;
  EngineRig s(plan);
  TempDir dir;
  const std::string path = dir.folder() + "window.trace";
  std::string problem;
  std::unique_ptr<WireTraceFile> trace =
      OpenWindowTrace(path, s.rig.line, s.rig.clock, problem, &s.rig.files,
                      [](int port) { return port == kPort ? "/dev/ttyUSB0" : ""; });
  ASSERT_TRUE(trace) << problem;
  s.UseComm(trace->Trace());
  s.dlg().m_phaseListener = &trace->Events();
  ASSERT_TRUE(s.RunSession());
  trace->Trace().Flush();

  const std::string text = ReadText(path);
  EXPECT_NE(text.find(" event open /dev/ttyUSB0 (COM3)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("open \\\\.\\COM3"), std::string::npos) << text;
  EXPECT_NE(text.find(" note  message box \"Firmware Update Error\":\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" note  No ready response from the " + kProduct), std::string::npos) << text;
  EXPECT_NE(text.find(" note  outcome: failed (no ready)\n"), std::string::npos) << text;
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

}  // namespace
