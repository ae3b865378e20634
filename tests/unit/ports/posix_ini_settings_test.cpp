// The settings file without Qt: how its text is read and edited, and how the file is kept
// safe when it is rewritten.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/ini_settings_store.h"
#include "platform/posix/ini_text.h"
#include "platform/posix/linux_port_map.h"
#include "support/temp_dir.h"

namespace {

// Binary mode and the stream buffer iterator keep line breaks and blanks as they are in the file.
// A file that cannot be opened gives an empty string.
std::string Contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `isText` is false for an entry that is present but holds no single text, such as a list; its
// `value` is then empty.
struct ReadCase {
  const char* text;
  const char* key;
  bool isText;
  const char* value;
};

TEST(IniText, ReadsTheDialectOfTheFile) {
  // Among the escapes, \x41 and \101 both give A, and \x1\x31 gives byte 1 followed by the digit
  // 1; the expected literal is split there so that C++ does not join the digit to the hex escape.
  // A backslash at the line end joins the next line. Blanks inside an unquoted value stay, but the
  // one after a closing quote is dropped, so "a b" c reads as a bc. The last of two equal keys
  // wins. [general] means keys without a section, while [%General] is a section with that name.
  const ReadCase cases[] = {
      {"[Ports]\nCOM3=/dev/ttyUSB0\n", "Ports/COM3", true, "/dev/ttyUSB0"},
      {"[Ports]\r\nCOM3=/dev/ttyUSB0\r\nCOM4=/dev/x\r\n", "Ports/COM3", true, "/dev/ttyUSB0"},
      {"\xEF\xBB\xBF[Settings]\nComPort=3\n", "Settings/ComPort", true, "3"},
      {"; note\n[Settings]\n  ComPort = 3  ;last used\n", "Settings/ComPort", true, "3"},
      {"[Ports]\nCOM1=\"/tmp/my ports/a=b;c\"\n", "Ports/COM1", true, "/tmp/my ports/a=b;c"},
      {"[Ports]\nCOM1=\" lead\"\n", "Ports/COM1", true, " lead"},
      {"[Ports]\nCOM1=a=b\n", "Ports/COM1", true, "a=b"},
      {"[Ports]\nCOM1=/dev/my port\n", "Ports/COM1", true, "/dev/my port"},
      {"[Ports]\nCOM1=q\\\"x\\\\y\\tz\n", "Ports/COM1", true, "q\"x\\y\tz"},
      {"[Ports]\nCOM1=\\x41\\101\\x1\\x31\n", "Ports/COM1", true,
       "AA\x01"
       "1"},
      {"[Ports]\nCOM1=a\\\n b\n", "Ports/COM1", true, "a b"},
      {"[Ports]\nCOM1=\"a b\" c\n", "Ports/COM1", true, "a bc"},
      {"[Ports]\nCOM1=\xC3\xBC \xC3\xA9\n", "Ports/COM1", true, "\xC3\xBC \xC3\xA9"},
      {"[Ports]\nCOM1=@@at\n", "Ports/COM1", true, "@at"},
      {"[Ports]\nCOM1=@String(x)\n", "Ports/COM1", true, "x"},
      {"[Ports]\nCOM1=@Invalid()\n", "Ports/COM1", false, ""},
      {"[Ports]\nCOM1=/dev/a,b\n", "Ports/COM1", false, ""},  // a list: no text
      {"[Ports]\nCOM1=first\nCOM1=second\n", "Ports/COM1", true, "second"},
      {"top=1\n[Ports]\n", "top", true, "1"},
      {"[general]\ntop=1\n", "top", true, "1"},
      {"[%General]\nx=1\n", "General/x", true, "1"},
      {"[General]\nPorts\\COM2=/dev/b\n", "Ports/COM2", true, "/dev/b"},
      {"[Ports]\nCOM%33=/dev/c\n", "Ports/COM3", true, "/dev/c"},
      {"[%U00e4]\nx=1\n", "\xC3\xA4/x", true, "1"},
      {"[Ports]\nnot a setting\nCOM1=/dev/a\n", "Ports/COM1", true, "/dev/a"},
  };
  for (const ReadCase& c : cases) {
    const IniText::Value v = IniText(c.text).Get(c.key);
    EXPECT_TRUE(v.present) << c.text;
    EXPECT_EQ(v.isText, c.isText) << c.text;
    EXPECT_EQ(v.text, c.value) << c.text;
  }
  // A commented-out entry does not count as present, and section names are matched with their
  // case.
  EXPECT_FALSE(IniText("[Ports]\n;COM1=/dev/a\n").Get("Ports/COM1").present);
  EXPECT_FALSE(IniText("[Ports]\nCOM1=/dev/a\n").Get("ports/COM1").present);
}

TEST(IniText, ListsTheDirectKeysOfASectionOnce) {
  // The repeated COM1 takes its last value and also its last position, so it comes after COM2. The
  // key sub\x belongs to a group below Ports and is left out.
  const IniText text("[Ports]\nCOM1=/dev/a\nCOM2=/dev/b\nCOM1=/dev/c\nsub\\x=1\n[Other]\nCOM9=x\n");
  std::vector<std::pair<std::string, std::string>> got;
  for (auto& [key, value] : text.SectionEntries("Ports")) got.emplace_back(key, value.text);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"COM2", "/dev/b"},
                                                                   {"COM1", "/dev/c"}}));
}

// The lines of a text with their line breaks.
std::vector<std::string> Lines(const std::string& text) {
  // A last line without a line feed is returned as it stands, and an empty text gives no lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

TEST(IniText, ARewriteChangesOnlyTheChangedKey) {
  const std::string handWritten =
      "; the workshop's ports\r\n"
      "[Ports]\r\n"
      "COM1 = /dev/ttyS0   ; the bench\r\n"
      "\r\n"
      "COM3=\"/dev/my port\"\r\n"
      "\r\n"
      "[Settings]\r\n"
      "ComPort=3\r\n";
  IniText replaced(handWritten);
  replaced.Set("Settings/ComPort", "12");
  std::vector<std::string> expected = Lines(handWritten);
  expected[7] = "ComPort=12\r\n";
  EXPECT_EQ(Lines(replaced.Text()), expected);

  IniText comment(handWritten);
  comment.Set("Ports/COM1", "/dev/ttyS1");
  expected = Lines(handWritten);
  // The changed line is written anew, without the blanks around the equals sign and before the
  // semicolon, but its comment survives.
  expected[2] = "COM1=/dev/ttyS1; the bench\r\n";
  EXPECT_EQ(Lines(comment.Text()), expected);
  EXPECT_EQ(comment.Get("Ports/COM1").text, "/dev/ttyS1");

  IniText added(handWritten);
  added.Set("Ports/COM4", "/dev/a b=c");
  expected = Lines(handWritten);
  // The new key goes directly after COM3 and before the blank line, so the gap between the
  // sections stays. The value is quoted because of its blank and its equals sign.
  expected.insert(expected.begin() + 5, "COM4=\"/dev/a b=c\"\r\n");
  EXPECT_EQ(Lines(added.Text()), expected);
  EXPECT_EQ(added.Get("Ports/COM4").text, "/dev/a b=c");

  IniText section(handWritten);
  section.Set("Zeta/x", "1");
  EXPECT_EQ(section.Text(), handWritten + "\r\n[Zeta]\r\nx=1\r\n");

  // A new key or section goes where its name sorts, as the window toolkit sorts them.
  IniText sorted("[Ports]\nCOM1=/dev/a\nCOM3=/dev/c\n\n[Settings]\nComPort=1\n");
  sorted.Set("Ports/COM2", "/dev/b");
  // Names sort as text and not as numbers: COM10 comes before COM2 because 1 sorts before 2.
  sorted.Set("Ports/COM10", "/dev/j");
  sorted.Set("Other/x", "1");
  EXPECT_EQ(sorted.Text(),
            "[Other]\nx=1\n\n[Ports]\nCOM1=/dev/a\nCOM10=/dev/j\nCOM2=/dev/b\nCOM3=/dev/c\n\n"
            "[Settings]\nComPort=1\n");

  IniText unfinished("[Ports]\nCOM1=/dev/a");
  // The last line has no line feed; without adding one first, the new entry would run on into
  // COM1's value.
  unfinished.Set("Ports/COM2", "/dev/b");
  EXPECT_EQ(unfinished.Text(), "[Ports]\nCOM1=/dev/a\nCOM2=/dev/b\n");

  // A quote left open would swallow a line put after it: the file is written whole.
  IniText open("[Settings]\nComPort=3\n[Ports]\nCOM1=\"/dev/unclosed\n");
  // Taken before the write, because the test does not fix what an unclosed quote reads as, just
  // that the write leaves it the same.
  const IniText::Value com1 = open.Get("Ports/COM1");
  open.Set("Ports/COM2", "/dev/b");
  EXPECT_EQ(open.Get("Ports/COM2").text, "/dev/b") << open.Text();
  EXPECT_EQ(open.Get("Ports/COM1").text, com1.text) << open.Text();
  EXPECT_EQ(open.Get("Settings/ComPort").text, "3") << open.Text();

  IniText empty("");
  empty.Set("Settings/ComPort", "1");
  EXPECT_EQ(empty.Text(), "[Settings]\nComPort=1\n");
}

// Bytes that only look like UTF-8 (a lead byte beyond U+10FFFF, an overlong form, half of a
// surrogate pair) are kept as bytes: a rewrite of the whole file, which a quote left open
// forces, gives the other entries back byte for byte.
TEST(IniText, BytesThatAreNoUtf8SurviveAWholeRewrite) {
  // The first literal is split before b, which C++ would otherwise take as another hex digit of
  // the escape.
  const std::string odd[] = {"a\xF5\xA4\xAC\x9A" "b", "\xC0\x80x", "\xED\xA0\x80y"};
  for (const std::string& value : odd) {
    SCOPED_TRACE(value);
    IniText text("[Ports]\nCOM1=\"unclosed " + value + "\nCOM2=" + value + "\n");
    // Compared with what was read before the write, so the check does not depend on how the open
    // quote makes these lines read.
    const IniText::Value before1 = text.Get("Ports/COM1");
    const IniText::Value before2 = text.Get("Ports/COM2");
    text.Set("Ports/COM7", "/dev/ttyUSB7");
    EXPECT_EQ(text.Get("Ports/COM1").text, before1.text);
    EXPECT_EQ(text.Get("Ports/COM2").text, before2.text);
    EXPECT_EQ(text.Get("Ports/COM7").text, "/dev/ttyUSB7");
  }
}

TEST(IniText, ValuesComeBackAsTheyWereSet) {
  // These values hold characters that mean something in the file, or look as if they did. Byte 1
  // followed by the digit 1 is a trap for the writer: \x1 with a plain 1 after it would read back
  // as the single byte \x11. The text \x41 must return as four characters and not as A.
  const std::string values[] = {"",
                                " lead",
                                "trail ",
                                "a=b",
                                "a;b",
                                "a,b",
                                "q\"x",
                                "back\\sl",
                                "t\tx",
                                "@at",
                                "\x01"
                                "1",
                                "x\ny\r",
                                "#hash",
                                "[x]",
                                "\xC3\xBC",
                                "\\x41",
                                "\"quoted\"",
                                "%20"};
  for (const std::string& v : values) {
    IniText text("[Ports]\nCOM1=/dev/a\n");
    text.Set("Ports/COM2", v);
    // An entry written after the value under test shows that its quoting is closed and does not
    // swallow the next line.
    text.Set("Ports/COM3", "/dev/c");
    // The text is parsed again by a new object, so the written form is tested and not a value kept
    // in memory.
    EXPECT_EQ(IniText(text.Text()).Get("Ports/COM2").text, v) << text.Text();
    EXPECT_EQ(IniText(text.Text()).Get("Ports/COM3").text, "/dev/c") << text.Text();
  }
  // In keys the slash becomes a backslash, and other special characters become a percent sign with
  // their code: the blank is %20, the two UTF-8 bytes of U+00E4 become %E4, and the percent sign
  // itself %25.
  EXPECT_EQ(IniText::EscapeKey("a b/\xC3\xA4%"), "a%20b\\%E4%25");

  // A path in Latin-1 (no valid UTF-8) stays as it is, also when the file is written whole.
  for (const char* text :
       {"[Ports]\nCOM1=/dev/caf\xE9\n", "[Ports]\nCOM1=/dev/caf\xE9\nCOM2=\"open\n"}) {
    IniText latin(text);
    const IniText::Value com2 = latin.Get("Ports/COM2");
    latin.Set("Ports/COM3", "/dev/c");
    EXPECT_EQ(latin.Get("Ports/COM1").text, "/dev/caf\xE9") << latin.Text();
    EXPECT_EQ(latin.Get("Ports/COM2").text, com2.text) << latin.Text();
    EXPECT_EQ(latin.Get("Ports/COM3").text, "/dev/c") << latin.Text();
  }
}

TEST(IniSettingsStore, ProfileAndPortsShareOneFileAndSurviveANewObject) {
  TempDir dir;
  const std::string path = dir.folder() + "settings.ini";
  const std::string odd = "/tmp/my ports/a=b;c";
  {
    IniSettingsFile file(path);
    IniProfile profile(file);
    IniPortSettings ports(file);
    // The file does not exist yet, so the default comes back.
    EXPECT_EQ(profile.GetProfileInt("Settings", "ComPort", -1), -1);
    EXPECT_TRUE(profile.WriteProfileInt("Settings", "ComPort", 7));
    EXPECT_TRUE(ports.WriteEntry("COM3", "/dev/serial/by-id/usb-FTDI-if00"));
    EXPECT_TRUE(ports.WriteEntry("COM12", odd));
    // Writing the same entry again must succeed and must not leave a second line.
    EXPECT_TRUE(ports.WriteEntry("COM3", "/dev/serial/by-id/usb-FTDI-if00"));
  }
  // The objects above are gone by now, so these values can come from the file alone.
  IniSettingsFile file(path);
  IniProfile profile(file);
  IniPortSettings ports(file);
  EXPECT_EQ(profile.GetProfileInt("Settings", "ComPort", -1), 7);
  EXPECT_EQ(profile.GetProfileInt("Settings", "Other", 42), 42);
  EXPECT_EQ(ports.ReadAll(), (std::vector<std::pair<std::string, std::string>>{
                                 {"COM12", odd}, {"COM3", "/dev/serial/by-id/usb-FTDI-if00"}}));
  EXPECT_EQ(Contents(path),
            "[Ports]\nCOM12=\"/tmp/my ports/a=b;c\"\nCOM3=/dev/serial/by-id/usb-FTDI-if00\n\n"
            "[Settings]\nComPort=7\n");
}

TEST(IniSettingsStore, NumbersAreReadAsTheWindowProgramReadThem) {
  // An expected -1 is the default handed in, which means the text was refused. Blanks, a plus
  // sign, leading zeros and quotes are accepted. The lowest 32-bit number passes, while
  // 2147483648, one above the highest, does not. Text with a number at its start, such as 1e3, is
  // refused whole and not read as 1.
  const std::pair<const char*, int> cases[] = {
      {"3", 3},           {" +4 ", 4},  {"0008", 8},   {"-2147483648", -2147483648},
      {"2147483648", -1}, {"0x5", -1},  {"seven", -1}, {"", -1},
      {"6,7", -1},        {"\"6\"", 6}, {"1e3", -1}};
  for (const auto& [value, expected] : cases) {
    TempDir dir;
    IniSettingsFile file(dir.Write("s.ini", std::string("[Settings]\nComPort=") + value + "\n"));
    EXPECT_EQ(IniProfile(file).GetProfileInt("Settings", "ComPort", -1), expected) << value;
  }
}

TEST(IniSettingsStore, UserFileLivesUnderTheConfigFolder) {
  TempDir dir;
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  // Copied because a later setenv may invalidate the pointer that getenv returned. The environment
  // belongs to the whole process, so it is put back at the end; the checks in between are EXPECTs,
  // which let the test run on to that point.
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  // Created after XDG_CONFIG_HOME is set, because the default path is derived from it.
  IniSettingsFile file;
  EXPECT_EQ(file.FilePath(), dir.path() + "/Quorvane Systems/brisk-update.ini");
  EXPECT_TRUE(IniProfile(file).WriteProfileInt("Settings", "ComPort", 4));
  EXPECT_TRUE(dir.Exists("Quorvane Systems/brisk-update.ini"));
  ::setenv("HOME", "/home/tech", 1);
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: passed over
  EXPECT_EQ(IniSettingsFile::UserFilePath(),
            "/home/tech/.config/Quorvane Systems/brisk-update.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(IniSettingsFile::UserFilePath(),
            "/home/tech/.config/Quorvane Systems/brisk-update.ini");
  if (oldXdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  if (oldHome)
    ::setenv("HOME", savedHome.c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST(IniSettingsStore, PortMapNumbersSurviveInTheFile) {
  TempDir dir;
  TempDir dev;
  const std::string path = dir.folder() + "settings.ini";
  // A plain file plays the terminal device; the check installed on the map below accepts it, which
  // has to happen before Open.
  const std::string pty = dev.Write("pty7", "");
  {
    IniSettingsFile file(path);
    IniPortSettings(file).WriteEntry("COM5", pty);
  }
  IniSettingsFile file(path);
  IniPortSettings ports(file);
  // The two paths that start with no- do not exist, so the port can come from the device folder
  // and the saved entry alone.
  LinuxPortMap map(ports, dir.folder() + "no-sysfs", dev.path(), dir.folder() + "no-by-id");
  map.SetTerminalCheck([](const std::string&) { return true; });
  ASSERT_TRUE(map.Open());
  std::string name, data;
  ASSERT_EQ(map.EnumValue(0, name, 501, data, 51), devmap::kSuccess);
  // The settings file stores COM5=path, and the enumeration turns it round: the path is the
  // value's name and COM5 its data.
  EXPECT_EQ(name, pty);
  EXPECT_EQ(data, "COM5");
}

// Root may write anywhere: a plain file where the folder should be, and a folder where the
// file should be, stand for places that cannot be written or read.
TEST(IniSettingsStore, AFileThatCannotBeWrittenOrReadIsLeftAsItWas) {
  TempDir dir;
  dir.Write("not-a-folder", "");
  // The settings path leads through a plain file, so its folder can be neither found nor created.
  IniSettingsFile blocked(dir.folder() + "not-a-folder/settings.ini");
  EXPECT_FALSE(IniPortSettings(blocked).WriteEntry("COM1", "/dev/ttyS0"));
  EXPECT_FALSE(IniProfile(blocked).WriteProfileInt("Settings", "ComPort", 1));
  EXPECT_NE(blocked.LastError().find("not-a-folder"), std::string::npos) << blocked.LastError();
  EXPECT_EQ(IniProfile(blocked).Location(), dir.folder() + "not-a-folder/settings.ini");

  ASSERT_EQ(::mkdir((dir.folder() + "folder.ini").c_str(), 0755), 0);
  IniSettingsFile unreadable(dir.folder() + "folder.ini");
  // A file that cannot be read must not be taken for an empty one, because the write would then
  // replace what is there.
  EXPECT_FALSE(IniProfile(unreadable).WriteProfileInt("Settings", "ComPort", 1));
  EXPECT_NE(unreadable.LastError().find("cannot read"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((dir.folder() + "folder.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(IniSettingsStore, TheFileIsReplacedWholeAndKeepsItsModeAndItsLink) {
  TempDir dir;
  const std::string real = dir.Write("real.ini", "[Settings]\nComPort=1\n");
  // A mode that a newly created file would not usually get, so that finding it afterwards shows it
  // was carried over.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const std::string link = dir.folder() + "link.ini";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(real.c_str(), &before), 0);

  IniSettingsFile file(link);
  ASSERT_TRUE(IniProfile(file).WriteProfileInt("Settings", "ComPort", 2));
  struct stat after {};
  ASSERT_EQ(::stat(real.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  struct stat linkStat {};
  // lstat looks at the link itself. If the new file had been renamed over the link's own path, a
  // plain file would be found here.
  ASSERT_EQ(::lstat(link.c_str(), &linkStat), 0);
  EXPECT_TRUE(S_ISLNK(linkStat.st_mode));
  EXPECT_EQ(Contents(real), "[Settings]\nComPort=2\n");
  // Nothing else is left in the folder: no temporary file, no lock.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.ini", "real.ini"}));

  // A new file gets the mode the umask allows.
  const mode_t old = ::umask(027);
  // The folder `new` does not exist either and has to be created by the write.
  IniSettingsFile fresh(dir.folder() + "new/fresh.ini");
  EXPECT_TRUE(IniProfile(fresh).WriteProfileInt("Settings", "ComPort", 2));
  ::umask(old);
  ASSERT_EQ(::stat((dir.folder() + "new/fresh.ini").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST(IniSettingsStore, ALockHeldByARunningProgramIsWaitedForAndAStaleOneTakenOver) {
  TempDir dir;
  const std::string path = dir.Write("s.ini", "[Settings]\nComPort=1\n");
  {
    // The lock's name is the settings path with .lock added. Its holder is this process, which is
    // alive, so the write below may not take it over and has to give up.
    SettingsFileLock held(path + ".lock");
    std::string error;
    ASSERT_TRUE(held.Acquire(0, error)) << error;
    IniSettingsFile file(path);
    // Kept short because the wait is bound to run out here.
    file.SetLockWaitMilliseconds(200);
    EXPECT_FALSE(IniProfile(file).WriteProfileInt("Settings", "ComPort", 2));
    EXPECT_NE(file.LastError().find(path + ".lock"), std::string::npos) << file.LastError();
    EXPECT_EQ(Contents(path), "[Settings]\nComPort=1\n");
  }
  // The lock of a program that ended: its process is gone.
  const pid_t child = ::fork();
  // _exit ends the child without running the test program's exit handlers or flushing its copied
  // output buffers.
  if (child == 0) ::_exit(0);
  int status = 0;
  // Waiting also clears the ended child from the process table; until then its id would still
  // exist and the lock would look held.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Zero-filled, and one byte is held back in the call, so the name ends in a zero even if it is
  // cut off.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  // A lock file holds the process id, the program's name and the host name, one to a line. The
  // host is this computer, where the process id can be looked up.
  dir.Write("s.ini.lock", std::to_string(child) + "\nunit_ports\n" + host + "\n");
  IniSettingsFile file(path);
  file.SetLockWaitMilliseconds(5000);
  EXPECT_TRUE(IniProfile(file).WriteProfileInt("Settings", "ComPort", 3)) << file.LastError();
  EXPECT_EQ(Contents(path), "[Settings]\nComPort=3\n");
  EXPECT_FALSE(dir.Exists("s.ini.lock"));
}

TEST(IniSettingsStore, TwoProgramsWritingAtOnceLoseNothing) {
  TempDir dir;
  const std::string path = dir.folder() + "s.ini";
  constexpr int kEach = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    if (children[c] == 0) {
      // Created after the fork, so the two programs have nothing in common but the file and its
      // lock.
      IniSettingsFile file(path);
      IniPortSettings ports(file);
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        // The first child writes COM1 to COM40 and the second COM41 to COM80, so no key is written
        // twice and a missing one means a lost update. The write stands before && so that it still
        // runs after an earlier failure.
        ok = ports.WriteEntry("COM" + std::to_string(c * kEach + i + 1), "/dev/x") && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED comes first because the exit status has a meaning only for a child that ended
    // normally and was not killed by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  IniSettingsFile file(path);
  // Both children have ended, so the 2 times 40 entries must be there. A write based on a stale
  // copy of the file would have dropped some of the other program's.
  EXPECT_EQ(IniPortSettings(file).ReadAll().size(), 2u * kEach);
}

}  // namespace
