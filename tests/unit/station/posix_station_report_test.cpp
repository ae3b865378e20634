// The report on Linux against the real system: two stations racing on one new report, and a
// disk that fills up and frees again while a station runs (a small tmpfs the test mounts).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "station.h"
#include "station_report.h"
#include "station_view.h"
#include "support/read_text.h"
#include "support/temp_dir.h"

namespace {

StationRow Ended(int number, const std::string& device) {
  StationRow row;
  row.port.number = number;
  row.port.device = device;
  row.port.description = "FTDI FT232R USB UART";
  row.outcome = StationOutcome::kUpdated;
  row.exitStatus = 0;
  row.pages = 160;
  row.page = 160;
  row.startedText = "2026-12-16T11:24:07+01:00";
  row.endedText = "2026-12-16T11:24:30+01:00";
  row.firmwareFile = "fw.bin";
  row.firmwareVersion = "9.99";
  row.firmwareSha256 = std::string(64, 'a');
  return row;
}

// What Python's csv module reads back: "rows N fields F1 F2 ..." (one count per row), or why
// it could not.
std::string PythonCsv(const std::string& path) {
  const std::string command =
      "python3 -c 'import csv,sys\n"
      "rows = list(csv.reader(open(sys.argv[1], newline=\"\")))\n"
      "print(\"rows\", len(rows), \"fields\", *[len(r) for r in rows])\n"
      "print(*[r[0] for r in rows[1:]])' " +
      path + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "python3 cannot be run";
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  return out;
}

// Two stations that start on one new report at the same moment: one header, both records.
TEST(PosixStationReport, TwoStationsStartingOnOneNewReportWriteOneHeader) {
  TempDir dir;
  for (int round = 0; round < 20; ++round) {
    const std::string path = dir.path() + "/race" + std::to_string(round) + ".csv";
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
      children[c] = fork();
      ASSERT_GE(children[c], 0);
      if (children[c] == 0) {
        close(go[1]);
        char byte;
        // Both wait here until the test closes the pipe: then they race.
        while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        StationReport report;
        std::string error;
        const bool ok = report.Open(path, error) && report.Add(Ended(c + 1, "/dev/x"));
        _exit(ok ? 0 : 1);
      }
    }
    close(go[0]);
    close(go[1]);
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    }
    const std::string text = ReadText(path);
    const std::string header = std::string(StationReport::kCsvHeader) + "\r\n";
    ASSERT_EQ(text.rfind(header, 0), 0u) << text;
    EXPECT_EQ(text.find(header, 1), std::string::npos) << "round " << round << ":\n" << text;
    EXPECT_EQ(text.size(), header.size() + StationReport::CsvRecord(Ended(1, "/dev/x")).size() +
                               StationReport::CsvRecord(Ended(2, "/dev/x")).size())
        << text;
  }
}

// A small tmpfs of the test's own, unmounted at the end; skipped where mounting is not allowed.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") !=
        0) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno)
                   << "): the full disk is not tried";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  // Fills what is left of the disk with a file of its own.
  void Fill() {
    const int fd = open(Path("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    // The last bytes of a page.
    while (write(fd, "x", 1) > 0) {
    }
    close(fd);
  }
  void Free() { unlink(Path("filler").c_str()); }
  // Appends whole rows of 18 fields to `file` (as another station would) until its size is
  // `left` bytes short of the end of a block: the room a full disk still leaves there.
  void PadTo(const std::string& file, std::size_t left) {
    const std::size_t size = ReadText(file).size();
    std::size_t length = (size / 4096 + 1) * 4096 - left - size;
    if (length < 32) length += 4096;
    std::string line = "COM8," + std::string(length - 5 - 16 - 2, 'p') + std::string(16, ',');
    std::ofstream(file, std::ios::binary | std::ios::app) << line << "\r\n";
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  TempDir dir_;
  bool mounted_ = false;
};

// A full disk is found at the start, before any port is touched, with the system's reason, and
// leaves no empty file behind; for a CSV and a JSON lines report alike.
TEST_F(SmallDisk, AFullDiskIsRefusedAtTheStartWithTheSystemsReason) {
  Fill();
  for (const char* name : {"new.csv", "new.jsonl"}) {
    StationReport report;
    std::string error;
    EXPECT_FALSE(report.Open(Path(name), error)) << name;
    EXPECT_EQ(error, "the report " + Path(name) + " cannot be written: No space left on device")
        << name;
    EXPECT_NE(access(Path(name).c_str(), F_OK), 0) << name << " is left behind";
  }
  // A report that is there already is refused too, and left as it was.
  Free();
  const std::string header = std::string(StationReport::kCsvHeader) + "\r\n";
  std::ofstream(Path("old.csv"), std::ios::binary) << header;
  Fill();
  StationReport report;
  std::string error;
  EXPECT_FALSE(report.Open(Path("old.csv"), error));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_EQ(ReadText(Path("old.csv")), header);
}

// Scripted sessions that each end at a given time with "updated".
class TimedSystem : public StationSystem {
 public:
  class Child : public StationChild {
   public:
    explicit Child(std::int64_t& now, std::int64_t endAt) : now_(now), endAt_(endAt) {}
    bool Read(std::string&) override { return now_ < endAt_; }
    std::optional<int> ExitStatus() override {
      return now_ >= endAt_ ? std::optional<int>(0) : std::nullopt;
    }
    void Interrupt() override {}
    void Terminate(int) override {}
    void Kill() override {}

   private:
    std::int64_t& now_;
    std::int64_t endAt_;
  };
  std::unique_ptr<StationChild> Start(const std::vector<std::string>& argv,
                                      std::string&) override {
    return std::make_unique<Child>(now, endAt.at(argv.back()));
  }
  void Wait(const std::vector<StationChild*>&, int timeoutMs) override {
    now += timeoutMs;
    if (onTick) onTick(now);
  }
  std::int64_t NowMs() override { return now; }
  std::string NowText() override { return "2026-12-16T11:24:07+01:00"; }
  int Presses() override { return 0; }
  int TerminatingSignal() override { return 0; }

  std::int64_t now = 0;
  std::map<std::string, std::int64_t> endAt;
  std::function<void(std::int64_t)> onTick;
};

// The disk fills up while the station runs: a record that cannot be written is kept and
// written once there is room again, after the torn tail a write left is cut off; one that
// never finds room is named at the end, and the station exits non-zero. What is in the file
// reads back as whole CSV rows.
TEST_F(SmallDisk, RecordsAreKeptWhileTheDiskIsFullAndTheLostOnesNamed) {
  StationReport report;
  std::string error;
  ASSERT_TRUE(report.Open(Path("station.csv"), error)) << error;
  // Room for a part of a record at the file's end: a write there is torn. Then a record
  // another station could not finish.
  PadTo(Path("station.csv"), 40);
  std::ofstream(Path("station.csv"), std::ios::binary | std::ios::app) << "COM9,/dev/x,FTDI";
  Fill();

  TimedSystem system;
  auto port = [](int n) {
    StationPort p;
    p.number = n;
    p.device = "/dev/ttyUSB" + std::to_string(n);
    p.portArgs = {"--port", p.device};
    return p;
  };
  system.endAt = {{"/dev/ttyUSB1", 1000}, {"/dev/ttyUSB2", 3000}, {"/dev/ttyUSB3", 5000}};
  system.onTick = [&](std::int64_t now) {
    if (now == 2000) Free();  // room for COM1's kept record and COM2's
    if (now == 4000) {
      PadTo(Path("station.csv"), 0);
      Fill();  // none for COM3's
    }
  };
  std::ostringstream out, notes;
  const std::unique_ptr<StationView> view =
      MakeStationView(StationViewKind::kLines, out, notes);
  StationSettings settings;
  settings.command = {"brisk-update-cli", "--json"};
  Station station(system, *view, settings);
  const int status = station.Run({port(1), port(2), port(3)}, &report, StationFirmware{});
  EXPECT_EQ(status, station_status::kRecordsLost);
  const std::string said = out.str() + notes.str();
  EXPECT_NE(said.find("could not be written (No space left on device): the record of COM1 is "
                      "kept and tried again."),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("could not be written (No space left on device): the records of COM3 "
                      "(/dev/ttyUSB3) are lost"),
            std::string::npos)
      << said;
  EXPECT_EQ(report.Unwritten(), std::vector<std::string>{"COM3 (/dev/ttyUSB3)"});
  EXPECT_EQ(PythonCsv(Path("station.csv")),
            "rows 5 fields 18 18 18 18 18\nCOM8 COM1 COM2 COM8\n");
}

}  // namespace
