// Firmware files that are wrong in every way a user or a disk can make them wrong, each opened
// by the dialog and, where it allows, taken through a whole update: either the update is exact
// or the file is refused with its message, with nothing sent to the device and nothing left in
// the temporary folder. Then the page image on a full disk and a page image that cannot be read
// back during the transfer.
#include <gtest/gtest.h>
#ifndef _WIN32
#include "support/as_ordinary_user.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "support/dialog_access.h"
#include "unit/engine/engine_rig.h"

namespace {

using namespace engine_test;
using Outcome = SessionResult;
namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr char kDescriptionName[] = "Kadro_VT36_Psion_Base.txt";

// The special files of the cases below, where the system has them; each says why not otherwise.
std::string MakeDeviceNode(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return "no device nodes in a folder on Windows";
#else
  // A node like /dev/null.
  if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    return "device nodes cannot be made here (no CAP_MKNOD)";
  }
  return {};
#endif
}

std::string MakeUnreadable(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return "file permissions are not POSIX modes on Windows";
#else
  ::chmod(path.c_str(), 0);
  if (::geteuid() == 0) return "running as root, whom file permissions do not stop";
  return {};
#endif
}

std::string MakeFifo(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return "no FIFOs in a folder on Windows";
#else
  if (::mkfifo(path.c_str(), 0600) != 0) return "a FIFO cannot be made here";
  return {};
#endif
}

// How a bad file must end.
enum class Expect {
  kExactUpdate,    // the update runs and the device holds the image in whole pages
  kRefusedAtOpen,  // the dialog warns when it opens, "Begin Update" stays disabled
};

struct BadFile {
  const char* name;
  // Lays out the program folder; returns the image the device must end up with, or a reason
  // to skip the case on this machine.
  std::function<std::vector<std::uint8_t>(TempDir& folder, std::string& skip)> layOut;
  Expect expect;
};

void PrintTo(const BadFile& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::uint8_t> Bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 11 + 3);
  return b;
}

std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> image) {
  image.resize((image.size() + 255) / 256 * 256, 0xFF);
  return image;
}

// A description naming fw.bin, and fw.bin holding `size` bytes.
auto ImageOf(std::size_t size) {
  return [size](TempDir& folder, std::string&) {
    folder.Write(kDescriptionName, "2.05\nfw.bin\n");
    const std::vector<std::uint8_t> image = Bytes(size);
    folder.Write("fw.bin", image);
    return Padded(image);
  };
}

// fw.bin with 300 bytes, named by this description text.
auto DescribedAs(std::string description) {
  return [description](TempDir& folder, std::string&) {
    folder.Write(kDescriptionName, description);
    const std::vector<std::uint8_t> image = Bytes(300);
    folder.Write("fw.bin", image);
    return Padded(image);
  };
}

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, AreUpdatedExactlyOrRefusedWithNothingSentOrLeft) {
  EngineRig s({}, Bytes(1));
  std::string skip;
  const std::vector<std::uint8_t> expected = GetParam().layOut(s.rig.programDir, skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  DialogAccess(s.dlg()).m_strFirmwareFile.clear();

  s.dlg().LoadFirmwareDescription();
  RecordingWindow& w = s.window();
  if (GetParam().expect == Expect::kRefusedAtOpen) {
    ASSERT_EQ(w.boxes().size(), 1u);
    EXPECT_EQ(w.boxes()[0].caption, std::optional<std::string>(kProduct + " Update"));
    EXPECT_EQ(w.boxes()[0].style, mb::kIconExclamation);
    EXPECT_TRUE(s.dlg().FirmwareFile().empty());
    EXPECT_FALSE(w.IsDlgItemEnabled(ctl::kBeginCancel));
    // A press that reaches the dialog anyway does nothing.
    s.Press();
    EXPECT_EQ(s.rig.line.OpenCount(), 0);
    EXPECT_TRUE(s.rig.line.Writes().empty());
  } else {
    ASSERT_TRUE(w.boxes().empty()) << w.boxes()[0].text;
    ASSERT_TRUE(s.RunSession());
    EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated)
        << (w.boxes().empty() ? "" : w.boxes().back().text);
    EXPECT_TRUE(s.rig.device.Completed());
    EXPECT_EQ(s.rig.device.Image(), expected);
  }
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_TRUE(fs::is_empty(s.rig.tempDir.path())) << "left in the temporary folder";
}

const BadFile kBadFiles[] = {
    {"OneByte", ImageOf(1), Expect::kExactUpdate},
    {"Bytes255", ImageOf(255), Expect::kExactUpdate},
    {"Bytes256", ImageOf(256), Expect::kExactUpdate},
    {"Bytes257", ImageOf(257), Expect::kExactUpdate},
    {"ImageIsAFolder",
     [](TempDir& folder, std::string&) {
       folder.Write(kDescriptionName, "2.05\nfw.bin\n");
       fs::create_directory(folder.path() + "/fw.bin");
       return std::vector<std::uint8_t>{};
     },
     Expect::kRefusedAtOpen},
    {"ImageIsADeviceNode",
     [](TempDir& folder, std::string& skip) {
       folder.Write(kDescriptionName, "2.05\nfw.bin\n");
       skip = MakeDeviceNode(folder.path() + "/fw.bin");
       return std::vector<std::uint8_t>{};
     },
     Expect::kRefusedAtOpen},
    {"ImageUnreadable",
     [](TempDir& folder, std::string& skip) {
       folder.Write(kDescriptionName, "2.05\nfw.bin\n");
       folder.Write("fw.bin", Bytes(300));
       skip = MakeUnreadable(folder.path() + "/fw.bin");
       return std::vector<std::uint8_t>{};
     },
     Expect::kRefusedAtOpen},
    {"DescriptionWithCrLf", DescribedAs("2.05\r\nfw.bin\r\n"), Expect::kExactUpdate},
    {"DescriptionWithLf", DescribedAs("2.05\nfw.bin\n"), Expect::kExactUpdate},
    {"DescriptionWithoutLineEnd", DescribedAs("2.05\nfw.bin"), Expect::kExactUpdate},
    {"NulInTheVersionLine",
     DescribedAs("2.0\0"
                 "5\nfw.bin\n"s),
     Expect::kExactUpdate},
    {"VeryLongVersionLine", DescribedAs(std::string(200000, 'V') + "\nfw.bin\n"),
     Expect::kExactUpdate},
    // The name stops at no NUL: "fw.bin\0x" names no file, not fw.bin.
    {"NulInTheImageName", DescribedAs("2.05\nfw.bin\0x\n"s), Expect::kRefusedAtOpen},
    {"VeryLongImageName", DescribedAs("2.05\n" + std::string(100000, 'n') + "\n"),
     Expect::kRefusedAtOpen},
    {"EmptyImageName", DescribedAs("2.05\n\n"), Expect::kRefusedAtOpen},
};

INSTANTIATE_TEST_SUITE_P(Files, BadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// The unreadable image as a technician meets it. The suite runs as root, whom file permissions
// do not stop (the table's case is skipped then), so the dialog opens its firmware as an
// ordinary user in a child process here.
TEST(BadFilesAsAnOrdinaryUser, AnUnreadableImageIsRefusedAtOpenWithNothingSentOrLeft) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: the table's ImageUnreadable case runs as this user";
  EngineRig s({}, Bytes(1));
  const std::string description = s.rig.programDir.Write(kDescriptionName, "2.05\nfw.bin\n");
  const std::string image = s.rig.programDir.Write("fw.bin", Bytes(300));
  ASSERT_EQ(::chmod(image.c_str(), 0), 0);
  for (const std::string& path :
       {s.rig.programDir.path(), s.rig.tempDir.path(), description, image}) {
    ASSERT_EQ(::chown(path.c_str(), kOrdinaryUser, kOrdinaryGroup), 0) << path;
  }
  DialogAccess(s.dlg()).m_strFirmwareFile.clear();
  const std::optional<std::string> seen = AsOrdinaryUser([&] {
    s.dlg().LoadFirmwareDescription();
    const RecordingWindow& w = s.window();
    std::string text = "boxes " + std::to_string(w.boxes().size());
    if (!w.boxes().empty()) {
      text += (w.boxes()[0].style == mb::kIconExclamation ? ", a warning: " : ", not a warning: ") +
              w.boxes()[0].text;
    }
    text += s.dlg().FirmwareFile().empty() ? "; no firmware" : "; firmware " + s.dlg().FirmwareFile();
    text += w.IsDlgItemEnabled(ctl::kBeginCancel) ? "; Begin on" : "; Begin off";
    s.Press();
    text += "; opened " + std::to_string(s.rig.line.OpenCount()) + ", writes " +
            std::to_string(s.rig.line.Writes().size());
    text += fs::is_empty(s.rig.tempDir.path()) ? "; temporary folder empty" : "; temporary folder used";
    return text;
  });
  ASSERT_TRUE(seen) << "the child could not run as the ordinary user";
  EXPECT_EQ(seen->rfind("boxes 1, a warning: ", 0), 0u) << *seen;
  EXPECT_NE(seen->find("fw.bin"), std::string::npos) << *seen;
  const std::string rest = "; no firmware; Begin off; opened 0, writes 0; temporary folder empty";
  EXPECT_EQ(seen->substr(seen->size() - std::min(seen->size(), rest.size())), rest) << *seen;
}
#endif

// ---- Files the firmware check refuses before any port opens ----
// Each warns when the dialog opens (or at the latest when "Begin Update" is pressed) and opens
// no port.

class RefusedBeforeAnyPort : public ::testing::TestWithParam<BadFile> {};

TEST_P(RefusedBeforeAnyPort, WarnsAndOpensNoPort) {
  EngineRig s({}, Bytes(1));
  std::string skip;
  GetParam().layOut(s.rig.programDir, skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  DialogAccess(s.dlg()).m_strFirmwareFile.clear();
  s.dlg().LoadFirmwareDescription();
  if (s.window().IsDlgItemEnabled(ctl::kBeginCancel)) s.Press();
  s.rig.window.RunUntil([&] { return s.rig.window.queuedMessages() == 0; }, 5000);
  ASSERT_GE(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].style, mb::kIconExclamation);
  EXPECT_EQ(s.rig.line.OpenCount(), 0);
  EXPECT_TRUE(s.rig.line.Writes().empty());
  EXPECT_TRUE(fs::is_empty(s.rig.tempDir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    RefusedByTheCheck, RefusedBeforeAnyPort,
    ::testing::Values(BadFile{"EmptyImage", ImageOf(0), Expect::kRefusedAtOpen},
                      BadFile{"MoreThan65535Pages", ImageOf(65536u * 256u), Expect::kRefusedAtOpen},
                      BadFile{"ImageIsAFifo",
                              [](TempDir& folder, std::string& skip) {
                                folder.Write(kDescriptionName, "2.05\nfw.bin\n");
                                skip = MakeFifo(folder.path() + "/fw.bin");
                                return std::vector<std::uint8_t>{};
                              },
                              Expect::kRefusedAtOpen},
                      BadFile{"LinkOutOfTheFolder",
                              [](TempDir& folder, std::string& skip) {
                                folder.Write(kDescriptionName, "2.05\nfw.bin\n");
                                static TempDir elsewhere;
                                const std::string outside =
                                    elsewhere.Write("outside.bin", Bytes(300));
                                std::error_code error;
                                fs::create_symlink(outside, folder.path() + "/fw.bin", error);
                                if (error) skip = "no symbolic links here: " + error.message();
                                return std::vector<std::uint8_t>{};
                              },
                              Expect::kRefusedAtOpen},
                      BadFile{"NameLeadsOutOfTheFolder",
                              [](TempDir& folder, std::string&) {
                                static TempDir elsewhere;
                                elsewhere.Write("outside.bin", Bytes(300));
                                folder.Write(kDescriptionName,
                                             "2.05\n../" +
                                                 fs::path(elsewhere.path()).filename().string() +
                                                 "/outside.bin\n");
                                return std::vector<std::uint8_t>{};
                              },
                              Expect::kRefusedAtOpen}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The page image on a full disk ----

// A small tmpfs the test mounts as the temporary folder; skipped where mounting is not allowed.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& where, const char* size) : where_(where) {
#ifdef _WIN32
    (void)size;
    error_ = ENOSYS;
#else
    const std::string options = std::string("size=") + size + ",mode=0700";
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                       options.c_str()) == 0;
    error_ = errno;
#endif
  }
  ~SmallDisk() {
#ifndef _WIN32
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
#endif
  }
  bool mounted() const {
    return mounted_;
  }
  std::string why() const {
    return std::string("cannot mount a tmpfs here: ") + strerror(error_);
  }

 private:
  std::string where_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST(FullDisk, PageImageThatDoesNotFitCancelsWithItsMessageAndLeavesNothing) {
  EngineRig s({}, Bytes(256 * 200));  // 50 KiB of firmware for a 16 KiB disk
  SmallDisk disk(s.rig.tempDir.path(), "16k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();

  ASSERT_TRUE(s.RunSession());
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].text, "Unable to write the temporary firmware file.");
  EXPECT_EQ(s.window().boxes()[0].caption, std::optional<std::string>("Firmware Update Error"));
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kFailed);
  EXPECT_FALSE(s.ReadExchange().identified);
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_TRUE(fs::is_empty(s.rig.tempDir.path())) << "left on the full disk";
  EXPECT_TRUE(s.window().IsDlgItemEnabled(ctl::kBeginCancel));
}

// ---- A page image that cannot be read back during the transfer ----

TEST(PageImageReadBack, ShrunkDuringTheTransferBreaksOffWithNothingSentThatIsNotInTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "the page image is held with share mode 0: nothing else can shrink it";
#endif
  EngineRig s({}, Bytes(256 * 4));
  int paints = 0;
  s.window().SetDispatcher([&](const PostedMessage& m) {
    // Before page 3 is read, the page image loses all but its first page and a bit.
    if (m.message == wm::kPaint && ++paints == 3) {
      fs::resize_file(s.rig.PageImagePath(), 300);
    }
    s.dlg().WindowProc(m.message, m.wParam, m.lParam);
  });
  ASSERT_TRUE(s.RunSession());
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].text,
            "Unable to read the temporary firmware file; the transfer to the " + kProduct +
                " was broken off.     " + FailureDetails());
  const Exchange ex = s.ReadExchange();
  ASSERT_EQ(ex.pages.size(), 2u);
  for (std::size_t n = 0; n < ex.pages.size(); ++n) {
    EXPECT_TRUE(std::equal(ex.pages[n].data.begin(), ex.pages[n].data.end(),
                           s.image().begin() + static_cast<std::ptrdiff_t>(n * 256)));
  }
  EXPECT_FALSE(ex.endMarker);
  EXPECT_FALSE(s.rig.line.IsOpen());
  EXPECT_FALSE(s.rig.tempDir.Exists("Hex.tmp"));
  EXPECT_FALSE(s.rig.profile.Has("Settings", "ComPort"));
}

}  // namespace
