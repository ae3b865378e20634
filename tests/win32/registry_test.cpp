// The registry seams against the system's registry: the user's settings and the serial
// device map.
#include <gtest/gtest.h>
#include "platform/win32/windows_api.h"

#include <string>

#include "platform/win32/registry_profile.h"
#include "platform/win32/win32_serial_device_map.h"

namespace {

// A settings key of its own per test program run, removed afterwards.
class RegistryProfileTest : public ::testing::Test {
 protected:
  // TearDown also runs after a failed ASSERT, so the whole tree below the company name goes, with
  // the application and section keys in it. The process id in the name keeps two runs at the same
  // time from deleting each other's keys.
  void TearDown() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\" + company_).c_str());
  }
  std::string company_ = "VT36 Test " + std::to_string(GetCurrentProcessId());
  // Members are initialised in the order they are declared, so company_ has to stay above the
  // profile built from it.
  RegistryProfile profile_{"brisk-update", company_};
};

TEST_F(RegistryProfileTest, ComPortRoundTripsUnderTheCompanyAndApplicationKey) {
  EXPECT_EQ(profile_.GetProfileInt("Settings", "ComPort", -1), -1);
  ASSERT_TRUE(profile_.WriteProfileInt("Settings", "ComPort", 7));
  EXPECT_EQ(profile_.GetProfileInt("Settings", "ComPort", -1), 7);
  ASSERT_TRUE(profile_.WriteProfileInt("Settings", "ComPort", 12));
  // A second object with the same names reads 12 as well, so the value comes from the registry and
  // not from something the first object remembers.
  EXPECT_EQ(RegistryProfile("brisk-update", company_).GetProfileInt("Settings", "ComPort", -1), 12);

  // Where it lives: a REG_DWORD below Software\<company>\<application>\Settings.
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  const std::string path = "Software\\" + company_ + "\\brisk-update\\Settings";
  // RRF_RT_ANY lets a value of any type through, which leaves the decision about the type to the
  // check below.
  ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, path.c_str(), "ComPort", RRF_RT_ANY, &type, &value,
                         &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 12u);
  EXPECT_EQ(profile_.SectionKeyPath("Settings"), path);
}

TEST_F(RegistryProfileTest, AValueThatIsNotANumberGivesTheDefault) {
  ASSERT_TRUE(profile_.WriteProfileInt("Settings", "ComPort", 3));
  const std::string path = profile_.SectionKeyPath("Settings");
  // The same name now holds a string in place of the number 3; the size 2 is the digit and its
  // terminator. Getting -1 shows that neither the old 3 nor a parsed 5 is returned.
  ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, path.c_str(), "ComPort", REG_SZ, "5", 2),
            ERROR_SUCCESS);
  EXPECT_EQ(profile_.GetProfileInt("Settings", "ComPort", -1), -1);
}

TEST_F(RegistryProfileTest, TheShippedKeyIsQuorvaneSystems) {
  EXPECT_EQ(RegistryProfile("brisk-update").SectionKeyPath("Settings"),
            "Software\\Quorvane Systems\\brisk-update\\Settings");
}

// A value of our own in the serial device map for the length of a test.
class SerialDeviceMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An existing key is opened as it is; one that has to be created is volatile and does not
    // survive a restart. KEY_SET_VALUE is enough both to write the value and to delete it.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKeyPath, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      GTEST_SKIP() << "the serial device map cannot be written here (no administrator)";
    }
    // Six bytes: the five characters of COM87 and the terminator.
    ASSERT_EQ(RegSetValueExA(key_, kDevice, 0, REG_SZ, reinterpret_cast<const BYTE*>("COM87"), 6),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, and key_ is then still null. Only the test's own
    // value is removed; the key stays for the system's real ports.
    if (key_ != nullptr) {
      RegDeleteValueA(key_, kDevice);
      RegCloseKey(key_);
    }
  }

  static constexpr char kDevice[] = "\\Device\\VtTestSerial87";
  HKEY key_ = nullptr;
};

TEST_F(SerialDeviceMapTest, TheWalkFindsEveryValueWithItsPort) {
  Win32SerialDeviceMap map;
  ASSERT_TRUE(map.Open());
  bool found = false;
  std::uint32_t index = 0;
  std::string name;
  std::string data;
  long status = 0;
  // The last status is kept after the loop, so that the end of the list can be told from an error
  // that cut the walk short.
  while ((status = map.EnumValue(index, name, 501, data, 51)) == devmap::kSuccess) {
    if (name == kDevice) {
      found = true;
      EXPECT_EQ(data, "COM87");
    }
    ++index;
  }
  map.Close();
  EXPECT_TRUE(found);
  EXPECT_EQ(status, devmap::kNoMoreItems);
  // The map is closed by now, and the port can still be described.
  EXPECT_EQ(map.DescribePort(87), kDevice);
  EXPECT_EQ(map.DescribePort(88), "");
}

TEST_F(SerialDeviceMapTest, AValueThatDoesNotFitTheBuffersEndsTheWalk) {
  Win32SerialDeviceMap map;
  ASSERT_TRUE(map.Open());
  std::string name;
  std::string data;
  long status = devmap::kSuccess;
  // A name buffer of 5 holds none of the names ("\Device\...").
  for (std::uint32_t i = 0; i < 100 && status == devmap::kSuccess; ++i) {
    // SetUp left at least one value, so index 0 already meets a name that is too long. The bound
    // of 100 only keeps a walk that never fails from running on.
    status = map.EnumValue(i, name, 5, data, 51);
  }
  EXPECT_EQ(status, devmap::kMoreData);
}

TEST(SerialDeviceMapClosed, EnumeratingAClosedMapFails) {
  Win32SerialDeviceMap map;
  std::string name;
  std::string data;
  EXPECT_NE(map.EnumValue(0, name, 501, data, 51), devmap::kSuccess);
}

}  // namespace
