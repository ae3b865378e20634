// Borrowing a port from the serial test tool, over scripted top-level windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/dialog_access.h"
#include "support/dialog_rig.h"

namespace {

constexpr unsigned kToolMessage = 0x8065;
constexpr std::uint64_t kSecondUs = 1000000;

struct TitleCase {
  const char* name;
  std::string title;
  bool visible;
  bool matches;
};

std::ostream& operator<<(std::ostream& os, const TitleCase& c) {
  return os << c.name;
}

// Each case runs one request against two windows, of which only the second can match.
class TitleMatching : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleMatching, OnlyAVisibleWindowWhoseTitleBeginsWithAToolNameIsAsked) {
  DialogRig rig;
  rig.topWindows.windows = {{"Terminal", true}, {GetParam().title, GetParam().visible}};
  const std::uint64_t before = rig.clock.NowUs();

  rig.dlg->RequestPortFromTestTool(4);

  if (GetParam().matches) {
    ASSERT_EQ(rig.topWindows.posts.size(), 1u);
    const auto& post = rig.topWindows.posts[0];
    EXPECT_EQ(post.window, 2u);
    EXPECT_EQ(post.message, kToolMessage);
    EXPECT_EQ(post.wParam, 1001u);
    EXPECT_EQ(post.lParam, 4);
    EXPECT_EQ(DialogAccess(*rig.dlg).m_nLentPort, 4);
    EXPECT_EQ(rig.clock.NowUs() - before, kSecondUs);
  } else {
    EXPECT_TRUE(rig.topWindows.posts.empty());
    EXPECT_EQ(DialogAccess(*rig.dlg).m_nLentPort, -1);
    EXPECT_EQ(rig.clock.NowUs(), before);
  }
}

// Matching ignores case and needs the complete tool name at the very start of the title; any text
// may follow. LongTitle is 28 + 92 = 120 characters, and ShortOfPrefix lacks just the last letter.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleMatching,
    ::testing::Values(TitleCase{"Exact", "Quorvane Lintwick", true, true},
                      TitleCase{"OtherCase", "qUORVANE lINTWICK", true, true},
                      TitleCase{"MoreText", "Quorvane Lintwick 3.1 - COM4", true, true},
                      TitleCase{"SecondTool", "QUORVANE SERIAL TEST PROGRAM v2", true, true},
                      TitleCase{"LongTitle", "Quorvane Serial Test Program" + std::string(92, 'x'),
                                true, true},
                      TitleCase{"PrefixFurtherOn", "About Quorvane Lintwick", true, false},
                      TitleCase{"ShortOfPrefix", "Quorvane Serial Test Progra", true, false},
                      TitleCase{"CompanyOnly", "Quorvane", true, false},
                      TitleCase{"Hidden", "Quorvane Lintwick", false, false},
                      TitleCase{"Empty", "", true, false}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

TEST(TestToolBorrowing, EveryToolWindowHearsTheRequestAndTheReturn) {
  DialogRig rig;
  rig.topWindows.windows = {
      {"Quorvane Lintwick", true}, {"Editor", true}, {"Quorvane Serial Test Program", true}};
  const std::uint64_t before = rig.clock.NowUs();

  rig.dlg->RequestPortFromTestTool(7);
  ASSERT_EQ(rig.topWindows.posts.size(), 2u);
  EXPECT_EQ(rig.topWindows.posts[0].window, 1u);
  EXPECT_EQ(rig.topWindows.posts[1].window, 3u);
  for (const auto& post : rig.topWindows.posts) {
    EXPECT_EQ(post.message, kToolMessage);
    EXPECT_EQ(post.wParam, 1001u);
    EXPECT_EQ(post.lParam, 7);
  }
  EXPECT_EQ(rig.clock.NowUs() - before, kSecondUs);  // one pause, not one per window

  rig.topWindows.posts.clear();
  rig.dlg->ReturnPortToTestTool();
  ASSERT_EQ(rig.topWindows.posts.size(), 2u);
  EXPECT_EQ(rig.topWindows.posts[0].window, 1u);
  EXPECT_EQ(rig.topWindows.posts[1].window, 3u);
  for (const auto& post : rig.topWindows.posts) {
    EXPECT_EQ(post.message, kToolMessage);
    EXPECT_EQ(post.wParam, 1002u);
    EXPECT_EQ(post.lParam, 7);
  }
  EXPECT_EQ(DialogAccess(*rig.dlg).m_nLentPort, -1);

  rig.topWindows.posts.clear();
  rig.dlg->ReturnPortToTestTool();  // nothing lent any more
  EXPECT_TRUE(rig.topWindows.posts.empty());
}

TEST(TestToolBorrowing, WithoutAToolWindowNothingIsPostedAndNoPauseIsMade) {
  DialogRig rig;
  rig.topWindows.windows = {{"Editor", true}};
  const std::uint64_t before = rig.clock.NowUs();
  rig.dlg->RequestPortFromTestTool(3);
  EXPECT_TRUE(rig.topWindows.posts.empty());
  EXPECT_EQ(DialogAccess(*rig.dlg).m_nLentPort, -1);
  EXPECT_EQ(rig.clock.NowUs(), before);
  rig.dlg->ReturnPortToTestTool();
  EXPECT_TRUE(rig.topWindows.posts.empty());
}

TEST(TestToolBorrowing, APortLentEarlierStillCostsThePauseAndIsReturnedUnderItsOwnNumber) {
  DialogRig rig;
  rig.topWindows.windows = {{"Quorvane Lintwick", true}};
  rig.dlg->RequestPortFromTestTool(2);
  rig.topWindows.windows[0].visible = false;  // the tool hides its window
  rig.topWindows.posts.clear();

  const std::uint64_t before = rig.clock.NowUs();
  rig.dlg->RequestPortFromTestTool(5);
  EXPECT_TRUE(rig.topWindows.posts.empty());
  EXPECT_EQ(DialogAccess(*rig.dlg).m_nLentPort, 2);
  EXPECT_EQ(rig.clock.NowUs() - before, kSecondUs);

  rig.topWindows.windows[0].visible = true;
  rig.dlg->ReturnPortToTestTool();
  ASSERT_EQ(rig.topWindows.posts.size(), 1u);
  EXPECT_EQ(rig.topWindows.posts[0].wParam, 1002u);
  EXPECT_EQ(rig.topWindows.posts[0].lParam, 2);
  EXPECT_EQ(DialogAccess(*rig.dlg).m_nLentPort, -1);
}

}  // namespace
