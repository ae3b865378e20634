#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/dialog_access.h"
#include "support/dialog_rig.h"

namespace {

constexpr int kFirst = ctl::kFirstPortButton;
constexpr int kLast = ctl::kLastPortButton;

std::vector<std::string> Ports(int from, int to) {
  std::vector<std::string> data;
  for (int n = from; n <= to; ++n) data.push_back("COM" + std::to_string(n));
  return data;
}

// A dialog whose port buttons carry the template's labels, with a usable firmware description.
struct DiscoveryRig : DialogRig {
  // Offered compares hidden buttons with these labels, so they must be set before a refresh. With
  // the firmware fields filled, the update button depends on the ports alone.
  DiscoveryRig() {
    for (int i = 0; i < ctl::kPortButtonCount; ++i)
      window.SetDlgItemText(kFirst + i, "COM" + std::to_string(i + 1));
    DialogAccess(*dlg).m_strFirmwareVersion = "VT36 2.04";
    DialogAccess(*dlg).m_strFirmwareFile = "vt36.bin";
  }
  // Replaces the values and keeps the order of `data` as the enumeration order, so a test can hand
  // over unsorted ports. It leaves the map's `present` flag as it is.
  void Install(const std::vector<std::string>& data) {
    deviceMap.values.clear();
    for (std::size_t i = 0; i < data.size(); ++i)
      deviceMap.values.push_back({"\\Device\\Serial" + std::to_string(i), data[i]});
  }
  // The port numbers shown on the buttons, from 2001 on, checking that the rest are hidden and
  // disabled with their labels untouched.
  std::vector<int> Offered() const {
    std::vector<int> shown;
    for (int i = 0; i < ctl::kPortButtonCount; ++i) {
      const int id = kFirst + i;
      // A table entry of -1 marks a button without a port.
      const int n = DialogAccess(*dlg).m_nPortTable[i];
      EXPECT_EQ(window.IsDlgItemVisible(id), n != -1) << id;
      EXPECT_EQ(window.IsDlgItemEnabled(id), n != -1) << id;
      if (n == -1) {
        EXPECT_EQ(window.GetDlgItemText(id), "COM" + std::to_string(i + 1)) << id;
      } else {
        // A port is added for each filled entry, so the size equals the index just as long as no
        // empty entry came before. A table of 1, -1, 3 would fail at index 2, where one port has
        // been collected.
        EXPECT_EQ(shown.size(), static_cast<std::size_t>(i)) << "gap before " << id;
        EXPECT_EQ(window.GetDlgItemText(id), "COM" + std::to_string(n)) << id;
        shown.push_back(n);
      }
    }
    return shown;
  }
  // The port on the checked button, -1 when none is checked.
  int CheckedPort() const {
    const int id = window.GetCheckedRadioButton(kFirst, kLast);
    // The button's position is turned into a port number through the table: with COM1, COM3 and
    // COM7 offered, the third button gives entry 2, which is 7.
    return id == 0 ? -1 : DialogAccess(*dlg).m_nPortTable[id - kFirst];
  }
};

struct DiscoveryCase {
  const char* name;
  std::vector<std::string> data;  // the map's values, in map order
  std::vector<int> offered;       // ports on buttons 2001, 2002, ...
  int checked;                    // port whose button is checked, -1 = none
  int override;                   // from the command line, -1 = none
  int profile;                    // "Settings"/"ComPort", kAbsent = not in the profile
};

// Tells the tests to skip the profile write, so that the dialog meets a missing setting and not a
// stored number.
constexpr int kAbsent = -1000;

// GoogleTest finds this through the argument's namespace and prints the case name in failure
// messages in place of the raw bytes.
void PrintTo(const DiscoveryCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int n = from; n <= to; ++n) v.push_back(n);
  return v;
}

// The preference runs from override to profile to the lowest port, but an override shuts the
// profile out even when it cannot be met: override 5 with COM1 and COM3 installed checks 1,
// although the profile's 3 is there. A preferred port also needs a button: of thirty ports the
// first 22 are shown, so 25 or 23 falls back to 1. In the malformed list COM2 alone passes; a
// zero, a leading zero, a trailing space, 101 and a device prefix are refused.
const DiscoveryCase kCases[] = {
    // name, values, offered, checked, override, profile
    {"ThreePortsNonePreferred", {"COM7", "COM1", "COM3"}, {1, 3, 7}, 1, -1, kAbsent},
    {"OnlyCom25", {"COM25"}, {25}, 25, -1, kAbsent},
    {"ThirtyPortsPreferred25", Ports(1, 30), Range(1, 22), 1, 25, kAbsent},
    {"LowerCaseAccepted", {"com4"}, {4}, 4, -1, kAbsent},
    {"MalformedNamesRejected",
     {"COM0", "COM04", "COM4 ", "COM101", "\\\\.\\COM4", "COM", "COM2", ""},
     {2},
     2,
     -1,
     kAbsent},
    {"DuplicatesShownOnce", {"COM9", "com9", "COM2"}, {2, 9}, 2, -1, kAbsent},
    {"EmptyMapOffersNothing", {}, {}, -1, -1, kAbsent},
    {"OverrideBeatsProfile", {"COM3", "COM5"}, {3, 5}, 5, 5, 3},
    {"OverrideNotInstalledFallsToLowestNotProfile", {"COM1", "COM3"}, {1, 3}, 1, 5, 3},
    {"NoOverrideUsesProfile", {"COM1", "COM3"}, {1, 3}, 3, -1, 3},
    {"ProfilePortChecked", {"COM2", "COM7"}, {2, 7}, 7, -1, 7},
    {"ProfilePortNotInstalled", {"COM2", "COM4"}, {2, 4}, 2, -1, 9},
    {"ProfilePortAbove22", Ports(1, 30), Range(1, 22), 1, -1, 23},
};

class DiscoveryTest : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveryTest, OffersInstalledPortsAndChecksThePreferredOne) {
  const DiscoveryCase& c = GetParam();
  DiscoveryRig rig;
  rig.Install(c.data);
  rig.app.m_nPortOverride = static_cast<std::int8_t>(c.override);
  // This set-up write is the one that the writes() check at the end allows for.
  if (c.profile != kAbsent) rig.profile.WriteProfileInt("Settings", "ComPort", c.profile);
  // Old text is put in first, so that finding these lines empty afterwards proves that the refresh
  // cleared them.
  for (int id : {1007, 1010, 1011}) rig.window.SetDlgItemText(id, "old");

  rig.dlg->OnRefreshSerialPorts();

  EXPECT_EQ(rig.Offered(), c.offered);
  EXPECT_EQ(rig.CheckedPort(), c.checked);
  EXPECT_EQ(rig.window.IsDlgItemEnabled(ctl::kBeginCancel), c.checked != -1);
  EXPECT_TRUE(rig.window.boxes().empty());
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareVersionLine), "Firmware version  =  VT36 2.04");
  for (int id : {1007, 1010, 1011}) EXPECT_EQ(rig.window.GetDlgItemText(id), "") << id;
  // The wait cursor must be ended as often as it was begun, and the key must be given up by the
  // time the refresh returns.
  EXPECT_EQ(rig.window.waitCursorDepth(), 0);
  EXPECT_EQ(DialogAccess(*rig.dlg).m_hSerialCommKey, nullptr);
  // The profile is only read.
  EXPECT_EQ(rig.profile.writes(), c.profile != kAbsent ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscoveryTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A value that does not fit the buffers ends the enumeration; the values after it are not read.
struct FitCase {
  const char* name;
  std::string valueName;
  std::string data;
  std::vector<int> offered;
};

// The odd value sits between COM1 and COM3. Fifty characters of data fit but are no port name, so
// the value is skipped and COM3 is still found, giving 1 and 3. With 51 the enumeration stops
// there and COM3 is not reached, which leaves 1.
const FitCase kFitCases[] = {
    {"NameOf500Fits", std::string(500, 'n'), "COM2", {1, 2, 3}},
    {"NameOf501Stops", std::string(501, 'n'), "COM2", {1}},
    {"DataOf50Fits", "x", std::string(50, 'd'), {1, 3}},
    {"DataOf51Stops", "x", std::string(51, 'd'), {1}},
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.name;
}

class FitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTest, ValueTooLongEndsTheList) {
  DiscoveryRig rig;
  rig.deviceMap.values = {{"a", "COM1"}, {GetParam().valueName, GetParam().data}, {"c", "COM3"}};
  rig.dlg->OnRefreshSerialPorts();
  EXPECT_EQ(rig.Offered(), GetParam().offered);
  EXPECT_EQ(rig.CheckedPort(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitTest, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Discovery, PortsBeyondTheButtonsAreStillRecordedAsInstalled) {
  DiscoveryRig rig;
  // Eleven ports take the first eleven buttons, so numbers above 22 are offered too. The installed
  // table is indexed by port number less one: COM20 is entry 19.
  rig.Install(Ports(20, 30));
  // One past the table's hundred entries, so it must neither be offered nor mark an entry.
  rig.deviceMap.values.push_back({"y", "COM101"});
  rig.dlg->OnRefreshSerialPorts();
  for (int n = 1; n <= 100; ++n)
    EXPECT_EQ(DialogAccess(*rig.dlg).m_bPortInstalled[n - 1], n >= 20 && n <= 30 ? 1 : 0) << n;
  EXPECT_EQ(rig.Offered(), Range(20, 30));
}

TEST(Discovery, NoMapWarnsAtEveryRefreshAndOffersNothing) {
  DiscoveryRig rig;
  rig.Install({"COM1", "COM2"});
  // A refresh with ports comes first, so that the later checks show buttons being taken away and
  // not merely left hidden.
  rig.dlg->OnRefreshSerialPorts();
  ASSERT_EQ(rig.Offered(), (std::vector<int>{1, 2}));
  ASSERT_TRUE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));

  rig.deviceMap.present = false;
  int cursorDuringBox = -1;
  // The depth is back at 0 once the refresh returns, so it has to be sampled while the box is up.
  // A value of -1 would mean that no box appeared.
  rig.window.OnBox([&](const RecordedBox&) { cursorDuringBox = rig.window.waitCursorDepth(); });
  rig.dlg->OnRefreshSerialPorts();
  rig.dlg->OnRefreshSerialPorts();

  ASSERT_EQ(rig.window.boxes().size(), 2u);
  for (const RecordedBox& box : rig.window.boxes()) {
    EXPECT_EQ(box.text, "There are no serial ports installed on this computer.     ");
    EXPECT_EQ(box.caption, std::nullopt);
    EXPECT_EQ(box.style, mb::kOk | mb::kIconExclamation);
  }
  EXPECT_EQ(cursorDuringBox, 1);
  EXPECT_EQ(rig.window.waitCursorDepth(), 0);
  EXPECT_TRUE(rig.Offered().empty());
  EXPECT_EQ(rig.CheckedPort(), -1);
  EXPECT_FALSE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_EQ(DialogAccess(*rig.dlg).m_hSerialCommKey, nullptr);
}

TEST(Discovery, WithoutFirmwareFileAPortIsCheckedButUpdateStaysOff) {
  DiscoveryRig rig;
  DialogAccess(*rig.dlg).m_strFirmwareVersion.clear();
  DialogAccess(*rig.dlg).m_strFirmwareFile.clear();
  rig.Install({"COM3"});
  rig.dlg->OnRefreshSerialPorts();
  EXPECT_EQ(rig.CheckedPort(), 3);
  EXPECT_FALSE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
  EXPECT_EQ(rig.window.GetDlgItemText(ctl::kFirmwareVersionLine), "Firmware version  =  ");
}

TEST(Discovery, RefreshReplacesTheUsersChoiceAndFollowsTheMap) {
  DiscoveryRig rig;
  rig.profile.WriteProfileInt("Settings", "ComPort", 5);
  rig.Install({"COM1", "COM3", "COM5"});
  rig.dlg->OnRefreshSerialPorts();
  ASSERT_EQ(rig.CheckedPort(), 5);

  // The profile still holds 5, so the next refresh must drop this choice and go back to COM5.
  rig.window.CheckRadioButton(kFirst, kLast, kFirst + 1);  // the user picks COM3
  ASSERT_EQ(rig.CheckedPort(), 3);
  rig.dlg->OnRefreshSerialPorts();
  EXPECT_EQ(rig.CheckedPort(), 5);

  // COM5 unplugged, COM2 plugged in: the lowest port takes the check.
  rig.Install({"COM3", "COM1", "COM2"});
  // Checks the third button, which showed COM5. In the new table that position is COM3, so a check
  // kept by position would give 3 and not 1.
  rig.window.CheckRadioButton(kFirst, kLast, kFirst + 2);
  rig.dlg->OnRefreshSerialPorts();
  EXPECT_EQ(rig.Offered(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rig.CheckedPort(), 1);
  // Searching from the second button on shows that the old check was removed, which CheckedPort
  // could not tell once the first button is checked.
  EXPECT_EQ(rig.window.GetCheckedRadioButton(kFirst + 1, kLast), 0);
}

// A port the system says cannot be used now (no permission, held by another program) is not
// preselected while another one is usable, and its button tells why.
struct UnusableCase {
  const char* name;
  std::set<int> unusable;
  int override;
  int profile;
  int checked;
};

// COM1, COM3 and COM7 are installed in these cases. With COM1 unusable, an absent override of 5
// falls to 3, the lowest usable port, while an override of 1 stays on COM1. When the three are
// unusable, the usual rule applies and the profile's 3 is checked.
const UnusableCase kUnusableCases[] = {
    {"LowestUnusable", {1}, -1, kAbsent, 3}, {"RememberedUnusable", {3}, -1, 3, 1},
    {"RememberedUsable", {1}, -1, 7, 7},     {"AllUnusableKeepsTheRule", {1, 3, 7}, -1, 3, 3},
    {"NamedPortStays", {1}, 1, kAbsent, 1},  {"NamedButAbsentFallsToUsable", {1}, 5, kAbsent, 3},
};

class UnusablePorts : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusablePorts, AreNotPreselectedAndSayWhy) {
  const UnusableCase& c = GetParam();
  DiscoveryRig rig;
  rig.Install({"COM1", "COM3", "COM7"});
  for (int n : c.unusable) rig.deviceMap.obstacles[n] = "no permission: group dialout";
  rig.app.m_nPortOverride = static_cast<std::int8_t>(c.override);
  if (c.profile != kAbsent) rig.profile.WriteProfileInt("Settings", "ComPort", c.profile);

  rig.dlg->OnRefreshSerialPorts();

  EXPECT_EQ(rig.CheckedPort(), c.checked);
  // Holds for an unusable checked port as well: the obstacle is told on the button but does not
  // block the update.
  EXPECT_TRUE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
  const std::vector<int> ports = {1, 3, 7};
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const std::string com = "COM" + std::to_string(ports[i]);
    // The ports are installed in ascending order, so index i is also the button's position. A
    // usable port must have an empty description.
    EXPECT_EQ(rig.window.Description(kFirst + static_cast<int>(i)),
              c.unusable.count(ports[i])
                  ? com + " cannot be used now (no permission: group dialout)"
                  : "")
        << com;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusablePorts, ::testing::ValuesIn(kUnusableCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
