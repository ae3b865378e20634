// The Qt-free settings store against the store over QSettings that earlier versions of both
// programs used: each reads what the other wrote, a file QSettings wrote is rewritten byte for
// byte as QSettings rewrites it, and the two take turns through the same lock file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLockFile>
#include <QString>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/ini_settings_store.h"
#include "platform/qt/qsettings_store.h"
#include "support/temp_dir.h"

namespace {

// Binary mode keeps carriage returns and line feeds as they are on disk, so comparing two results
// compares the files byte for byte. A file that cannot be opened gives an empty string.
std::string Contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Port paths as a user's file may hold them.
const std::string kValues[] = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0",
                               "/tmp/my ports/a=b;c",
                               " lead",
                               "trail ",
                               "a,b",
                               "q\"x",
                               "back\\slash",
                               "tab\tx",
                               "@at",
                               "\x01"
                               "1",
                               "x\ny",
                               "#hash",
                               "\xC3\xBC \xC3\xA9",
                               "",
                               "\\x41",
                               "[x]"};

// The same writes through one store and the other, each through a fresh object as each run
// of the programs makes one.
template <class Ports, class Prof, class MakePorts, class MakeProfile>
void WriteAll(MakePorts makePorts, MakeProfile makeProfile) {
  // Numbering starts at 1, so kValues[i] is stored under "COM" plus i + 1; the check that reads
  // the entries back relies on this. A failed ASSERT in here returns from this function only, and
  // the calling test goes on to its comparisons.
  int n = 1;
  for (const std::string& v : kValues) {
    Ports ports = makePorts();
    ASSERT_TRUE(ports.WriteEntry("COM" + std::to_string(n++), v));
  }
  {
    Prof profile = makeProfile();
    ASSERT_TRUE(profile.WriteProfileInt("Settings", "ComPort", 7));
  }
  {
    // COM2 already holds "/tmp/my ports/a=b;c" from the loop, so this write must replace an entry
    // and leave the number of entries unchanged.
    Ports ports = makePorts();
    ASSERT_TRUE(ports.WriteEntry("COM2", "/dev/ttyS1"));  // replaced in place
  }
  Prof profile = makeProfile();
  // Overwrites the 7 written above, so readers must find -3, which also covers a negative number.
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "ComPort", -3));
}

// Orders by key text, then by value, so that two lists compare equal whatever order each store
// returns its entries in. COM10 comes before COM2, which does no harm as both sides are sorted
// alike.
Entries Sorted(Entries e) {
  std::sort(e.begin(), e.end());
  return e;
}

TEST(QSettingsCompatibility, EachStoreReadsWhatTheOtherWroteAndBothWriteTheSameBytes) {
  TempDir dir;
  const std::string byQt = dir.folder() + "qt.ini";
  const std::string byUs = dir.folder() + "ours.ini";
  WriteAll<QSettingsPortSettings, QSettingsProfile>([&] { return QSettingsPortSettings(byQt); },
                                                    [&] { return QSettingsProfile(byQt); });
  // Every port and profile object on this side works through this one file object, which the
  // lambdas below capture by reference; the Qt side opens the path anew each time.
  IniSettingsFile ours(byUs);
  WriteAll<IniPortSettings, IniProfile>([&] { return IniPortSettings(ours); },
                                        [&] { return IniProfile(ours); });
  EXPECT_EQ(Contents(byUs), Contents(byQt));

  // From here the reading is crosswise: the Qt-free store reads the file Qt wrote, and the Qt
  // store reads ours.
  IniSettingsFile qtFile(byQt);
  QSettingsPortSettings qtReadsOurs(byUs);
  EXPECT_EQ(Sorted(IniPortSettings(qtFile).ReadAll()), Sorted(qtReadsOurs.ReadAll()));
  // Equal lists could both lack an entry, so the count is checked too. The empty value must count
  // as an entry, and the second write to COM2 must not add one.
  EXPECT_EQ(IniPortSettings(qtFile).ReadAll().size(), std::size(kValues));
  EXPECT_EQ(IniProfile(qtFile).GetProfileInt("Settings", "ComPort", 0), -3);
  EXPECT_EQ(QSettingsProfile(byUs).GetProfileInt("Settings", "ComPort", 0), -3);
  for (const auto& [key, value] : QSettingsPortSettings(byQt).ReadAll()) {
    // The digits after "COM" lead back to the value written: COM14 gives 14 and so kValues[13],
    // the empty string. COM2 is the exception, as it was replaced.
    const std::size_t n = std::stoul(key.substr(3));
    EXPECT_EQ(value, n == 2 ? std::string("/dev/ttyS1") : kValues[n - 1]) << key;
  }
}

TEST(QSettingsCompatibility, AFileQtWroteIsRewrittenAsQtRewritesIt) {
  TempDir dir;
  const std::string base = dir.folder() + "base.ini";
  {
    // The block ends both Qt objects before the file is copied below. Leaving out COM2 makes a gap
    // that a later change fills.
    QSettingsPortSettings ports(base);
    QSettingsProfile profile(base);
    ASSERT_TRUE(ports.WriteEntry("COM1", "/dev/ttyS0"));
    ASSERT_TRUE(ports.WriteEntry("COM3", "/dev/my port"));
    ASSERT_TRUE(profile.WriteProfileInt("Settings", "ComPort", 3));
  }
  struct Change {
    const char* section;  // "Ports" through the port settings, else through the profile
    const char* key;
    const char* value;
  };
  // Each change is applied alone to a fresh copy of the base file, so the order of the rows does
  // not matter. They cover replacing a value, writing the same value again, adding keys around the
  // existing ones, and adding whole sections. Outside "Ports" the value must be a number, because
  // it goes through std::stoi.
  const Change changes[] = {{"Ports", "COM1", "/dev/ttyS1"},
                            {"Ports", "COM2", "/dev/a b=c"},
                            {"Settings", "ComPort", "12"},
                            {"Ports", "COM3", "/dev/my port"},
                            {"Settings", "Other", "5"},
                            {"Ports", "COM10", "/dev/j"},
                            {"Other", "x", "1"},
                            {"A", "x", "1"},
                            {"Zeta", "x", "1"},
                            {"Ports", "COM0", "/dev/z"}};
  int n = 0;
  for (const Change& c : changes) {
    const std::string qt = dir.Write("qt" + std::to_string(n) + ".ini", Contents(base));
    const std::string us = dir.Write("us" + std::to_string(n) + ".ini", Contents(base));
    ++n;
    IniSettingsFile ours(us);
    if (std::string(c.section) == "Ports") {
      ASSERT_TRUE(QSettingsPortSettings(qt).WriteEntry(c.key, c.value));
      ASSERT_TRUE(IniPortSettings(ours).WriteEntry(c.key, c.value));
    } else {
      ASSERT_TRUE(QSettingsProfile(qt).WriteProfileInt(c.section, c.key, std::stoi(c.value)));
      ASSERT_TRUE(IniProfile(ours).WriteProfileInt(c.section, c.key, std::stoi(c.value)));
    }
    EXPECT_EQ(Contents(us), Contents(qt)) << c.section << "/" << c.key;
  }
}

// Files written by hand: both stores find the same ports and the same remembered port.
TEST(QSettingsCompatibility, HandWrittenFilesReadTheSame) {
  // No expected results are listed: the test asks only that both stores agree, including on
  // malformed lines, duplicate keys, escapes and numbers that may not parse.
  const char* const files[] = {
      "; my ports\n[Ports]\nCOM1 = /dev/ttyS0 ; bench\nCOM2=\"/dev/a;b\"\n[Settings]\nComPort= 2\n",
      "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n\r\n[Settings]\r\nComPort=+4\r\n",
      "\xEF\xBB\xBF[General]\ntop=1\n[Ports]\nCOM6=@@y\nCOM7=@Invalid()\n",
      "[Ports]\nCOM1=/dev/a,b\nCOM1=/dev/c\nCOM%32=\\x2fdev\\057d\n[settings]\nComPort=x\n",
      "[Ports]\nCOM1=\"/dev/unclosed\nCOM2=/dev/b\n[Settings]\nComPort=0x5\n",
      "[%General]\nx=1\n[Ports]\nCOM9=a\\\n b\nbad line\n[Settings]\nComPort=\"7\"\n",
  };
  for (const char* text : files) {
    TempDir dir;
    const std::string path = dir.Write("s.ini", text);
    IniSettingsFile ours(path);
    EXPECT_EQ(Sorted(IniPortSettings(ours).ReadAll()),
              Sorted(QSettingsPortSettings(path).ReadAll()))
        << text;
    // The default of -1 stands in none of the texts, so falling back to the default cannot be
    // mistaken for a number that was read, such as 0.
    EXPECT_EQ(IniProfile(ours).GetProfileInt("Settings", "ComPort", -1),
              QSettingsProfile(path).GetProfileInt("Settings", "ComPort", -1))
        << text;
  }
}

TEST(QSettingsCompatibility, BothStoresTakeTurnsThroughOneLockFile) {
  TempDir dir;
  const std::string path = dir.Write("s.ini", "[Settings]\nComPort=1\n");
  const QString lockPath = QString::fromStdString(path + ".lock");
  {
    // Ours held: Qt sees a live holder, not a stale lock.
    SettingsFileLock ours(path + ".lock");
    std::string error;
    // A wait of 0 is enough, as nothing else holds the lock in this new folder. The lock lasts
    // until the block ends, which lets Qt take it in the next one.
    ASSERT_TRUE(ours.Acquire(0, error)) << error;
    QLockFile qt(lockPath);
    EXPECT_FALSE(qt.tryLock(0));
    // This error means that another holder has the lock, as opposed to missing permission or an
    // unknown failure.
    EXPECT_EQ(qt.error(), QLockFile::LockFailedError);
    qint64 pid = 0;
    QString host, program;
    // Succeeds only if QLockFile can parse what our lock wrote into the file, so this checks the
    // format as well as the process id and program name.
    ASSERT_TRUE(qt.getLockInfo(&pid, &host, &program));
    EXPECT_EQ(pid, ::getpid());
    EXPECT_EQ(program.toStdString(), "unit_ports");
    // Qt removes a lock file only if it judges it stale; a true here would mean it had deleted a
    // lock still in use.
    EXPECT_FALSE(qt.removeStaleLockFile());
  }
  {
    // Qt's held: ours waits, then gives up and leaves the file alone.
    QLockFile qt(lockPath);
    ASSERT_TRUE(qt.tryLock(0));
    IniSettingsFile file(path);
    // The Qt lock is held for the whole block, so waiting can never succeed; this bounds how long
    // the write tries before it returns false.
    file.SetLockWaitMilliseconds(200);
    EXPECT_FALSE(IniProfile(file).WriteProfileInt("Settings", "ComPort", 2));
    EXPECT_EQ(Contents(path), "[Settings]\nComPort=1\n");
  }
  // The QLockFile was destroyed with its block and released the lock, so the same write now goes
  // through and Qt reads the new value.
  IniSettingsFile file(path);
  EXPECT_TRUE(IniProfile(file).WriteProfileInt("Settings", "ComPort", 2));
  EXPECT_EQ(QSettingsProfile(path).GetProfileInt("Settings", "ComPort", -1), 2);
}

}  // namespace
