/*
 * Checks that integer settings and port entries written through two separate store classes land in
 * one INI file and can be read back by new objects. Each test works in its own TempDir, builds the
 * stores from a path or from a UserSettingsFile, writes, and then looks at the result through
 * fresh objects, through the raw text or through a port map fed by the entries. Failed writes and
 * unusable values are covered as well.
 */
#include "platform/qt/qsettings_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/posix/linux_port_map.h"
#include "support/temp_dir.h"

namespace {

std::string Contents(const std::string& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(QSettingsStore, ProfileAndPortsShareOneFileAndSurviveANewObject) {
  TempDir dir;
  const std::string file = dir.folder() + "settings.ini";
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
  // The space, '=' and ';' have meaning in INI syntax, so the path comes back whole only if it is
  // escaped on the way out.
  const std::string odd = "/tmp/my ports/a=b;c";
  {
    QSettingsProfile profile(file);
    QSettingsPortSettings ports(file);
    EXPECT_EQ(profile.GetProfileInt("Settings", "ComPort", -1), -1);
    EXPECT_TRUE(profile.WriteProfileInt("Settings", "ComPort", 7));
    EXPECT_TRUE(ports.WriteEntry("COM3", byId));
    EXPECT_TRUE(ports.WriteEntry("COM12", odd));
    EXPECT_TRUE(ports.WriteEntry("COM3", byId));  // replacing keeps one entry
  }
  QSettingsProfile profile(file);
  QSettingsPortSettings ports(file);
  EXPECT_EQ(profile.GetProfileInt("Settings", "ComPort", -1), 7);
  EXPECT_EQ(profile.GetProfileInt("Settings", "Other", 42), 42);
  auto entries = ports.ReadAll();
  // Sorting frees the check from the order of ReadAll; compared as text, "COM12" precedes "COM3".
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries,
            (std::vector<std::pair<std::string, std::string>>{{"COM12", odd}, {"COM3", byId}}));
  const std::string text = Contents(file);
  EXPECT_NE(text.find("[Settings]"), std::string::npos) << text;
  EXPECT_NE(text.find("ComPort=7"), std::string::npos) << text;
  EXPECT_NE(text.find("[Ports]"), std::string::npos) << text;
}

TEST(QSettingsStore, ProfileEntryThatIsNoNumberGivesTheDefault) {
  TempDir dir;
  const std::string file = dir.Write("settings.ini", "[Settings]\nComPort=seven\n");
  QSettingsProfile profile(file);
  // The key exists, yet the result is the caller's -1 and not the 0 a failed text conversion would
  // give.
  EXPECT_EQ(profile.GetProfileInt("Settings", "ComPort", -1), -1);
}

TEST(QSettingsStore, UserFileLivesUnderTheConfigFolder) {
  TempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv, which may invalidate the pointer; afterwards old is only tested for
  // null.
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  UserSettingsFile file;
  EXPECT_EQ(file.FilePath(), dir.path() + "/Quorvane Systems/brisk-update.ini");
  QSettingsProfile profile(file);
  EXPECT_TRUE(profile.WriteProfileInt("Settings", "ComPort", 4));
  EXPECT_TRUE(dir.Exists("Quorvane Systems/brisk-update.ini"));
  // Only EXPECT checks stand above, because a failing ASSERT would return early and leave the
  // changed variable to later tests.
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(QSettingsStore, PortMapNumbersSurviveInTheFile) {
  TempDir dir;
  TempDir dev;
  const std::string file = dir.folder() + "settings.ini";
  const std::string pty = dev.Write("pty7", "");
  {
    QSettingsPortSettings ports(file);
    ports.WriteEntry("COM5", pty);
  }
  QSettingsPortSettings ports(file);
  LinuxPortMap map(ports, dir.folder() + "no-sysfs", dev.path(), dir.folder() + "no-by-id");
  map.SetTerminalCheck([](const std::string&) { return true; });  // a plain file stands in
  ASSERT_TRUE(map.Open());
  std::string name, data;
  ASSERT_EQ(map.EnumValue(0, name, 501, data, 51), devmap::kSuccess);
  // The pair comes back turned round: the path is the name and COM5 the data.
  EXPECT_EQ(name, pty);
  EXPECT_EQ(data, "COM5");
}

// Root may write anywhere, so the file is made unwritable by a plain file where its folder
// should be.
TEST(QSettingsStore, AnUnwritableFileReportsFailedWritesAndNamesItself) {
  TempDir dir;
  dir.Write("not-a-folder", "");
  const std::string file = dir.folder() + "not-a-folder/settings.ini";
  QSettingsPortSettings ports(file);
  QSettingsProfile profile(file);
  EXPECT_FALSE(ports.WriteEntry("COM1", "/dev/ttyS0"));
  EXPECT_FALSE(profile.WriteProfileInt("Settings", "ComPort", 1));
  EXPECT_EQ(profile.Location(), file);

  // The same values succeed here, so the failures above come from the path.
  const std::string good = dir.folder() + "settings.ini";
  EXPECT_TRUE(QSettingsPortSettings(good).WriteEntry("COM1", "/dev/ttyS0"));
  EXPECT_TRUE(QSettingsProfile(good).WriteProfileInt("Settings", "ComPort", 1));
}

}  // namespace
