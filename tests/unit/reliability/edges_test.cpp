// Behaviours at their exact edges: the version reply's limit to the millisecond, a session after
// a failed preparation, and the device model's check of the pause after a page address.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/dialog_access.h"
#include "unit/engine/engine_rig.h"
#include "unit/sim/scripted_host.h"

namespace {

using namespace engine_test;
using Outcome = SessionResult;

// ---- The version reply's 3000 ms, at the edge ----

struct VersionEdge {
  const char* name;
  std::int64_t crFromLimitUs;  // where the carriage return becomes readable, from the limit
  bool accepted;
};

void PrintTo(const VersionEdge& c, std::ostream* os) {
  *os << c.name;
}

class VersionLimitEdge : public ::testing::TestWithParam<VersionEdge> {};

// The host's limit runs from the tick at which it wrote the identification string: the wait
// before it ends on a tick, so the write comes early in that tick's millisecond.
std::uint64_t LimitUs(const EngineRig& s) {
  const Exchange ex = ReadExchange(s.rig.line.Writes());
  return (ex.identificationUs / 1000 + 3000) * 1000;
}

std::uint64_t CarriageReturnUs(const EngineRig& s) {
  for (const TimedByte& b : s.rig.line.Delivered()) {
    if (b.value == 0x0D) return b.atUs;
  }
  return 0;
}

TEST_P(VersionLimitEdge, CarriageReturnBeforeTheLimitIsAcceptedAtItRefused) {
  // A first run finds where a reply sent after 2000 ms lands; the second shifts it to the edge.
  FaultPlan probe;
  probe.versionDelayMs = 2000;
  EngineRig first(probe, PatternImage(1));
  ASSERT_TRUE(first.RunSession());
  ASSERT_LT(ReadExchange(first.rig.line.Writes()).identificationUs % 1000, 500u);
  const std::int64_t shiftUs = static_cast<std::int64_t>(LimitUs(first)) +
                               GetParam().crFromLimitUs -
                               static_cast<std::int64_t>(CarriageReturnUs(first));
  ASSERT_GT(shiftUs, 0);

  FaultPlan plan;
  plan.versionDelayMs = 2000 + static_cast<std::uint32_t>(shiftUs / 1000);
  plan.versionDelayUs = static_cast<std::uint32_t>(shiftUs % 1000);
  EngineRig s(plan, PatternImage(1));
  ASSERT_TRUE(s.RunSession());
  ASSERT_EQ(LimitUs(s), LimitUs(first));  // everything before the reply went as in the probe
  if (GetParam().accepted) {
    // A refused reply meets a closed port; an accepted one shows where it landed.
    ASSERT_EQ(static_cast<std::int64_t>(CarriageReturnUs(s) - LimitUs(s)),
              GetParam().crFromLimitUs);
  }

  ASSERT_EQ(s.window().boxes().size(), 1u);
  if (GetParam().accepted) {
    EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated) << s.window().boxes()[0].text;
    EXPECT_TRUE(s.rig.device.Completed());
  } else {
    EXPECT_EQ(s.window().boxes()[0].text,
              "No response from the " + kProduct + ".     " + FailureDetails());
    EXPECT_EQ(s.window().GetDlgItemText(ctl::kBootLoaderLine), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Transfer, VersionLimitEdge,
                         ::testing::Values(VersionEdge{"HalfAMillisecondEarly", -500, true},
                                           VersionEdge{"AtTheLimit", 0, false},
                                           VersionEdge{"HalfAMillisecondLate", 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A session after a failed preparation ----

TEST(Session, NextSessionAfterAFailedPreparationCompletes) {
  EngineRig s({}, PatternImage(2));
  std::string& tempFolder = DialogAccess(s.dlg()).m_strTempFolder;
  const std::string folder = tempFolder;
  tempFolder = folder + "missing/";  // the page image cannot be written
  ASSERT_TRUE(s.RunSession());
  ASSERT_EQ(s.window().boxes().size(), 1u);
  EXPECT_EQ(s.window().boxes()[0].text, "Unable to create the temporary firmware file.");
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kFailed);
  EXPECT_FALSE(s.rig.line.IsOpen());

  // The folder is back; the device heard only the wake-up commands and takes them again.
  tempFolder = folder;
  ASSERT_TRUE(s.RunSession());
  EXPECT_EQ(s.dlg().Session().Result(), Outcome::kUpdated) << s.window().boxes().back().text;
  EXPECT_TRUE(s.rig.device.Completed());
  EXPECT_EQ(s.rig.device.Image(), s.image());
  EXPECT_FALSE(s.rig.tempDir.Exists("Hex.tmp"));
}

// ---- The device's check of the pause after a page address ----

struct AddressPause {
  std::uint32_t pauseMs;
  bool complaint;
};

class DeviceAddressPause : public ::testing::TestWithParam<AddressPause> {};

void PrintTo(const AddressPause& c, std::ostream* os) {
  *os << c.pauseMs << " ms";
}

TEST_P(DeviceAddressPause, TooShortAPauseIsComplainedAbout) {
  ScriptedHost host;
  HostScript script;
  script.pages.assign(2, std::vector<std::uint8_t>(256, 0x3C));
  script.addressPauseMs = GetParam().pauseMs;
  host.Run(script);
  const auto& c = host.device.Complaints();
  const bool complained = std::any_of(c.begin(), c.end(), [](const std::string& text) {
    return text.find("too soon for the erase") != std::string::npos;
  });
  EXPECT_EQ(complained, GetParam().complaint) << (c.empty() ? "no complaint" : c.front());
  EXPECT_EQ(host.device.Completed(), !GetParam().complaint);
}

INSTANTIATE_TEST_SUITE_P(DeviceModel, DeviceAddressPause,
                         ::testing::Values(AddressPause{0, true}, AddressPause{5, true},
                                           AddressPause{10, false}, AddressPause{20, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.pauseMs) + "ms";
                         });

}  // namespace
