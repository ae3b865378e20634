// The composition root every program is put together with: the start-up's folders and switches,
// the trace in front of the port with its support record, and the session's listeners, over a
// whole session in virtual time.
#include "app/update_program.h"
#include "signature/sodium_sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/support_record.h"
#include "support/dialog_access.h"
#include "support/temp_dir.h"
#include "unit/engine/engine_rig.h"

#if defined(_WIN32)
#include "platform/win32/win32_support_facts.h"
#else
#include "platform/posix/posix_support_facts.h"
#endif

namespace {

using namespace engine_test;

class FolderEnvironment : public StartupEnvironment {
 public:
  FolderEnvironment(std::string program, std::string temp, std::string trace)
      : program_(std::move(program)), temp_(std::move(temp)), trace_(std::move(trace)) {}
  std::string ProgramFolder() override { return program_; }
  std::string TempFolder() override { return temp_; }
  std::string TraceFile() override { return trace_; }

 private:
  std::string program_, temp_, trace_;
};

// The system's facts as a test knows them, with the system's own SHA-256.
class KnownFacts : public SupportFacts {
 public:
  std::string System() override { return "Test OS 1.0"; }
  std::vector<std::string> Port(const std::string& deviceName) override {
    return {"port: " + deviceName, "port driver: testdrv"};
  }
  std::unique_ptr<Sha256> NewSha256() override {
#if defined(_WIN32)
    return Win32SupportFacts().NewSha256();
#else
    return NewSodiumSha256();
#endif
  }
};

class OutcomeListener : public SessionListener {
 public:
  void OnOutcome(const SessionOutcomeEvent& outcome) override { outcomes.push_back(outcome); }
  std::vector<SessionOutcomeEvent> outcomes;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ProgramRig {
  explicit ProgramRig(const std::string& traceFile, FaultPlan plan = {})
      : s(plan),
        environment(s.rig.programDir.folder(), s.rig.tempDir.folder(), traceFile),
        program(SystemServices{environment, s.rig.clock, s.rig.line, s.rig.topWindows,
                               s.rig.profile, s.rig.deviceMap, s.rig.files, facts, nullptr},
                {"brisk-update", "/C7"}, std::nullopt,
                [](int port) { return port == kPort ? std::string("/dev/ttyUSB0") : ""; }) {}

  EngineRig s;
  FolderEnvironment environment;
  KnownFacts facts;
  UpdateProgram program;
};

TEST(UpdateProgram, ReadsTheSwitchesAndTheFoldersAndAFirmwareFolderWins) {
  EngineRig s;
  FolderEnvironment environment("/opt/update/", "/tmp/run/", "");
  KnownFacts facts;
  const SystemServices services{environment,   s.rig.clock,     s.rig.line,  s.rig.topWindows,
                                s.rig.profile, s.rig.deviceMap, s.rig.files, facts, nullptr};
  UpdateProgram plain(services, {"brisk-update", "/C7"}, std::nullopt);
  EXPECT_EQ(plain.App().m_nPortOverride, 7);
  EXPECT_EQ(plain.Folders().programFolder, "/opt/update/");
  EXPECT_EQ(plain.PageImagePath(), std::string("/tmp/run/") + kPageImageName);
  UpdateProgram named(services, {"brisk-update"}, std::string("/srv/firmware/"));
  EXPECT_EQ(named.App().m_nPortOverride, -1);
  EXPECT_EQ(named.Folders().programFolder, "/srv/firmware/");
}

// The trace the environment asks for stands in front of the port; it opens with the system and,
// at the port's first open, the port's facts and the firmware down to its SHA-256; the session's
// events reach it and every listener a front end adds.
TEST(UpdateProgram, WindowTraceCarriesTheSupportRecordAndTheSessionsEvents) {
  TempDir out;
  const std::string path = out.folder() + "window.trace";
  ProgramRig r(path);
  const UpdateProgram::WindowLine line = r.program.StartWindowTrace("brisk-update");
  ASSERT_EQ(line.problem, "");
  ASSERT_NE(r.program.Trace(), nullptr);
  EXPECT_NE(&line.line.Comm(), static_cast<CommApi*>(&r.s.rig.line));
  r.s.UseComm(line.line.Comm());
  r.program.Attach(r.s.dlg());
  r.program.HandFoldersToDialog(r.s.dlg());
  DialogAccess(r.s.dlg()).m_strFirmwareVersion = "2.00 test";
  OutcomeListener outcomes;
  r.program.Events().Add(&outcomes);
  ASSERT_TRUE(r.s.RunSession());
  r.program.Trace()->Trace().Flush();

  ASSERT_EQ(outcomes.outcomes.size(), 1u);
  EXPECT_EQ(outcomes.outcomes[0].result, SessionResult::kUpdated);
  const std::unique_ptr<Sha256> hash = r.facts.NewSha256();
  ASSERT_TRUE(hash);
  hash->Update(r.s.image().data(), r.s.image().size());
  const std::string trace = ReadText(path);
  EXPECT_NE(trace.find("\n# system: Test OS 1.0\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\n# port driver: testdrv\n# firmware: version 2.00 test\n"
                       "# firmware image: " +
                       std::string(kFirmwareName) + ", 512 bytes, SHA-256 " +
                       HexDigest(hash->Finish()) + "\n"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find(" event open /dev/ttyUSB0 (COM3)\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" note  outcome: updated\n"), std::string::npos) << trace;

  // A log-off ends the trace at once; the listeners a front end added still hear the session
  // (and nothing reaches the trace that is gone).
  r.program.EndTrace();
  EXPECT_EQ(r.program.Trace(), nullptr);
  DialogAccess(r.s.dlg()).m_phaseListener->OnOutcome(outcomes.outcomes[0]);
  EXPECT_EQ(outcomes.outcomes.size(), 2u);
}

// A session that fails: the trace notes what the user was told (the box and its text) and the
// outcome, names the port by the system's device only, and is readable by its owner alone (it
// holds the firmware's bytes).
TEST(UpdateProgram, WindowTraceNotesTheBoxAndTheFailureAndIsTheOwnersAlone) {
  TempDir out;
  const std::string path = out.folder() + "window.trace";
  FaultPlan plan;
  plan.silentReady = true;
  ProgramRig r(path, plan);
  const UpdateProgram::WindowLine line = r.program.StartWindowTrace("brisk-update");
  ASSERT_EQ(line.problem, "");
  r.s.UseComm(line.line.Comm());
  r.program.Attach(r.s.dlg());
  ASSERT_TRUE(r.s.RunSession());
  r.program.Trace()->Trace().Flush();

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

// A trace file that cannot be written: the window is told in a sentence and runs on the port
// itself, with no trace.
TEST(UpdateProgram, AnUnwritableTraceLeavesThePortDirect) {
  TempDir out;
  const std::string path = out.folder() + "no-such-folder/window.trace";
  ProgramRig r(path);
  const UpdateProgram::WindowLine line = r.program.StartWindowTrace("brisk-update");
  const std::string& problem = line.problem;
  EXPECT_NE(problem.find(path), std::string::npos) << problem;
  EXPECT_NE(problem.find(kTraceEnvironmentVariable), std::string::npos) << problem;
  EXPECT_EQ(r.program.Trace(), nullptr);
  EXPECT_EQ(&line.line.Comm(), static_cast<CommApi*>(&r.s.rig.line));
  EXPECT_FALSE(r.program.StartTrace(path, "brisk-update-cli"));
  EXPECT_TRUE(r.program.StartTrace("", "brisk-update-cli")) << "no trace asked for";
}

}  // namespace
