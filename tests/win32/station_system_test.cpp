// Station mode's children on Windows, against station-child.exe (tests/win32/helpers): the
// arguments as the child reads them, its output from both streams, its exit status, the
// presses and requests to end passed on (through the console program's own handling), and no
// child left once the station has gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
#include "station_system.h"
#include "station_system_win32.h"
#include "support/temp_dir.h"

namespace {

// Generous: a process start under Wine on a loaded machine takes seconds.
constexpr std::int64_t kLimitMs = 60000;

std::string Helper() {
  return (std::filesystem::path(StationSelfPath("")).parent_path() / "station-child.exe").string();
}

// Reads the child's output until `until` returns true or the limit passes; sleeps in Wait,
// whose own limit is far beyond the test's, so that a Wait that is not woken shows.
template <typename Until>
bool ReadUntil(StationSystem& system, StationChild& child, std::string& output, Until until) {
  const std::int64_t deadline = system.NowMs() + kLimitMs;
  for (;;) {
    child.ExitStatus();
    child.Read(output);
    if (until()) return true;
    if (system.NowMs() > deadline) return false;
    system.Wait({&child}, 10 * kLimitMs);
  }
}

std::optional<int> WaitForEnd(StationSystem& system, StationChild& child, std::string& output) {
  std::optional<int> status;
  ReadUntil(system, child, output, [&] { return (status = child.ExitStatus()).has_value(); });
  // Once the end is told, all the child wrote is there to be read.
  child.Read(output);
  return status;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}


TEST(Win32StationCommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::vector<std::wstring> args;
    std::wstring line;
  };
  const Case cases[] = {
      {{L"C:\\p\\a.exe", L"--json", L"/C5"}, L"C:\\p\\a.exe --json /C5"},
      {{L"C:\\Program Files\\a.exe", L""}, L"\"C:\\Program Files\\a.exe\" \"\""},
      {{L"a", L"say \"hi\""}, L"a \"say \\\"hi\\\"\""},
      {{L"a", L"C:\\new folder\\"}, L"a \"C:\\new folder\\\\\""},
      {{L"a", L"x\\\\\"y z"}, L"a \"x\\\\\\\\\\\"y z\""},
      {{L"a", L"back\\slash"}, L"a back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(StationCommandLine(c.args), c.line);
}

// A program in a folder with a blank, arguments with blanks, quotes and backslashes: the child
// reads each one as it was given, and both its streams reach the pipe.
TEST(Win32StationSystem, TheChildGetsItsArgumentsAndItsOutputAndStatusComeBack) {
  TempDir dir;
  const std::filesystem::path folder = std::filesystem::path(dir.path()) / "station folder";
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = (folder / "station child.exe").make_preferred();
  std::filesystem::copy_file(Helper(), program);

  const std::vector<std::string> args = {
      "plain", "with blank", "", "say \"hi\"", "C:\\new folder\\", "x\\\\\"y z", "back\\slash",
      "--firmware-folder"};
  std::vector<std::string> argv = {program.string(), "echo"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto system = MakeStationSystem();
  ASSERT_TRUE(system);
  std::string error;
  const auto child = system->Start(argv, error);
  ASSERT_TRUE(child) << error;
  std::string output;
  const std::int64_t started = system->NowMs();
  EXPECT_EQ(WaitForEnd(*system, *child, output), 3);
  // Wait was woken by the output and the end, not by its own limit.
  EXPECT_LT(system->NowMs() - started, kLimitMs);
  std::string expected;
  for (const std::string& a : args) expected += "[" + a + "]\r\n";
  EXPECT_NE(output.find(expected), std::string::npos) << output;
  EXPECT_NE(output.find("to standard error"), std::string::npos) << output;
  std::string rest;
  EXPECT_FALSE(child->Read(rest));  // the output has ended
}

TEST(Win32StationSystem, AProgramThatCannotBeStartedIsRefusedWithTheReason) {
  const auto system = MakeStationSystem();
  std::string error;
  EXPECT_FALSE(system->Start({"C:\\no such folder\\nothing.exe"}, error));
  EXPECT_NE(error.find("nothing.exe"), std::string::npos) << error;
}

TEST(Win32StationSystem, KillEndsTheChildWithTheStatusOfAKill) {
  const auto system = MakeStationSystem();
  std::string error;
  const auto child = system->Start({Helper(), "sleep"}, error);
  ASSERT_TRUE(child) << error;
  std::string output;
  ASSERT_TRUE(ReadUntil(*system, *child, output, [&] { return output.find('\n') != std::string::npos; }));
  EXPECT_FALSE(child->ExitStatus());
  child->Kill();
  EXPECT_EQ(WaitForEnd(*system, *child, output), 137);
}

// A session killed by the station leaves its run folder with the page image; the station
// removes it, and leaves the folder of a session still running as it is.
TEST(Win32StationSystem, ThePageImageOfAKilledSessionIsRemovedAndALiveOneKept) {
  const auto system = MakeStationSystem();
  std::string error;
  const auto killed = system->Start({Helper(), "run-folder"}, error);
  ASSERT_TRUE(killed) << error;
  const auto alive = system->Start({Helper(), "run-folder"}, error);
  ASSERT_TRUE(alive) << error;
  const auto folderOf = [&](StationChild& child) {
    std::string output;
    EXPECT_TRUE(ReadUntil(*system, child, output,
                          [&] { return output.find('\n') != std::string::npos; }));
    return output.substr(0, output.find_first_of("\r\n"));
  };
  const std::string killedFolder = folderOf(*killed);
  const std::string aliveFolder = folderOf(*alive);
  ASSERT_FALSE(killedFolder.empty());
  ASSERT_NE(killedFolder, aliveFolder);
  const std::string killedImage = killedFolder + "Hex.tmp";
  ASSERT_TRUE(std::filesystem::exists(killedImage)) << killedImage;
  ASSERT_TRUE(std::filesystem::exists(aliveFolder + "Hex.tmp"));

  killed->Kill();
  std::string rest;
  EXPECT_EQ(WaitForEnd(*system, *killed, rest), 137);
  EXPECT_TRUE(std::filesystem::exists(killedImage));  // nobody cleaned up after the kill
  system->RemoveLeftovers();
  EXPECT_FALSE(std::filesystem::exists(killedImage));
  EXPECT_FALSE(std::filesystem::exists(killedFolder));
  EXPECT_TRUE(std::filesystem::exists(aliveFolder + "Hex.tmp"));

  alive->Kill();
  EXPECT_EQ(WaitForEnd(*system, *alive, rest), 137);
  system->RemoveLeftovers();
  EXPECT_FALSE(std::filesystem::exists(aliveFolder));
}

// A file another program holds without sharing is told from one that is free or missing.
TEST(Win32StationSystem, AFileHeldByAnotherProgramIsToldSo) {
  TempDir dir;
  const std::string held = (std::filesystem::path(dir.path()) / "report.csv").string();
  const std::string free = (std::filesystem::path(dir.path()) / "free.csv").string();
  std::FILE* f = std::fopen(free.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const auto system = MakeStationSystem();
  std::string error;
  const auto holder = system->Start({Helper(), "hold", held}, error);
  ASSERT_TRUE(holder) << error;
  std::string output;
  ASSERT_TRUE(ReadUntil(*system, *holder, output,
                        [&] { return output.find("held") != std::string::npos; }));
  EXPECT_TRUE(system->HeldByAnotherProgram(held));
  EXPECT_FALSE(system->HeldByAnotherProgram(free));
  EXPECT_FALSE(system->HeldByAnotherProgram(held + ".missing"));
  holder->Kill();
  EXPECT_EQ(WaitForEnd(*system, *holder, output), 137);
  EXPECT_FALSE(system->HeldByAnotherProgram(held));
}

// Each press passed on reaches the child once, and a request to end reaches it as the signal
// it was (SIGTERM by default, the hang-up when the console went away); the station needs no
// console of its own for either.
TEST(Win32StationSystem, PressesAndRequestsToEndReachTheChild) {
  const auto system = MakeStationSystem();
  std::string error;
  const auto pressed = system->Start({Helper(), "presses"}, error);
  ASSERT_TRUE(pressed) << error;
  std::string output;
  ASSERT_TRUE(ReadUntil(*system, *pressed, output,
                        [&] { return output.find("ready") != std::string::npos; }));
  pressed->Interrupt();
  ASSERT_TRUE(ReadUntil(*system, *pressed, output,
                        [&] { return output.find("press") != std::string::npos; }));
  EXPECT_FALSE(pressed->ExitStatus());  // one press does not end it
  pressed->Interrupt();
  EXPECT_EQ(WaitForEnd(*system, *pressed, output), 130) << output;
  EXPECT_EQ(Count(output, "press"), 2) << output;

  struct Case {
    int signal;
    const char* heard;
    int status;
  };
  for (const Case c : {Case{0, "end 15", 143}, Case{1, "end 1", 129}}) {
    const auto ended = system->Start({Helper(), "presses"}, error);
    ASSERT_TRUE(ended) << error;
    std::string text;
    // Asked at once: the request waits for the child to take it.
    ended->Terminate(c.signal);
    EXPECT_EQ(WaitForEnd(*system, *ended, text), c.status) << text;
    EXPECT_NE(text.find(c.heard), std::string::npos) << text;
  }
}

// The station is ended without a word (as by the task manager): its children go with it.
TEST(Win32StationSystem, NoChildOutlivesTheStation) {
  const auto system = MakeStationSystem();
  std::string error;
  const auto station = system->Start({Helper(), "station"}, error);
  ASSERT_TRUE(station) << error;
  std::string output;
  ASSERT_TRUE(ReadUntil(*system, *station, output,
                        [&] { return output.find('\n') != std::string::npos; }))
      << output;
  const unsigned long pid = std::stoul(output.substr(output.find("pid ") + 4));
  HANDLE sleeper = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(sleeper, nullptr);
  EXPECT_EQ(WaitForSingleObject(sleeper, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  station->Kill();
  EXPECT_EQ(WaitForSingleObject(sleeper, static_cast<DWORD>(kLimitMs)),
            static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(sleeper);
}

TEST(Win32StationSystem, TheTimeOfDayCarriesItsZone) {
  const auto system = MakeStationSystem();
  const std::string text = system->NowText();
  ASSERT_EQ(text.size(), 25u) << text;
  EXPECT_EQ(text[10], 'T');
  EXPECT_TRUE(text[19] == '+' || text[19] == '-') << text;
  EXPECT_EQ(text[22], ':');
  TIME_ZONE_INFORMATION zone{};
  const DWORD kind = GetTimeZoneInformation(&zone);
  long bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
  const long offset = -bias;
  const long shown = (text[19] == '-' ? -1 : 1) *
                     (std::stol(text.substr(20, 2)) * 60 + std::stol(text.substr(23, 2)));
  EXPECT_EQ(shown, offset) << text;
}

}  // namespace
