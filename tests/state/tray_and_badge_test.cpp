// The taskbar badge: its count read from the unread summary, and handed to
// the desktop alerts whenever what it shows changed (count, words or the
// channels read), never when nothing did.
#include <gtest/gtest.h>

#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace tray_badge_tests {

struct CountCase {
  const char* name;
  Json badgeCount;
  int expected;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class TrayAndBadgeCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(TrayAndBadgeCount, ReadsTheSummarysCount) {
  const CountCase& c = GetParam();
  StateFixture h({.guilds = true, .texts = true});
  h.state->messages().setUnreadSummary(Json{{"badge_count", c.badgeCount}});
  EXPECT_EQ(h.state->desktop().unreadBadgeCount(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, TrayAndBadgeCount,
                         ::testing::Values(CountCase{"fraction", 3.9, 3}, CountCase{"negative", -1, 0},
                                           CountCase{"above_32_bits", 2147483648.0, 2147483647},
                                           CountCase{"text", "5", 0}, CountCase{"missing", nullptr, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrayAndBadge, SignedOutTheCountIsNothing) {
  StateFixture h({.signedIn = false});
  h.state->messages().setUnreadSummary(Json{{"badge_count", 4}});
  EXPECT_EQ(h.state->desktop().unreadBadgeCount(), 0);
}

TEST(TrayAndBadge, NewlyReadChannelsReachTheRunnerAnUnchangedBadgeDoesNot) {
  StateFixture h({.guilds = true, .texts = true});
  DesktopArea& desktop = h.state->desktop();
  const Json unreadBoth = {{"badge_count", 2},
                           {"by_channel", Json::array({{{"id", "c1"}, {"unread", 1}}, {{"id", "c2"}, {"unread", 1}}})}};
  h.state->messages().setUnreadSummary(unreadBoth);
  desktop.updateBadge();
  ASSERT_EQ(h.alerts->badges.size(), 1);
  desktop.updateBadge();
  EXPECT_EQ(h.alerts->badges.size(), 1) << "nothing changed";

  // The same count, but c2 was read.
  h.state->messages().setUnreadSummary(Json{
      {"badge_count", 2}, {"by_channel", Json::array({{{"id", "c1"}, {"unread", 1}}, {{"id", "c2"}, {"unread", 0}}})}});
  desktop.updateBadge();
  ASSERT_EQ(h.alerts->badges.size(), 2);
  EXPECT_EQ(h.alerts->badgeChannels.last(),
            (Json::array({{{"id", "c1"}, {"unread", 1}}, {{"id", "c2"}, {"unread", 0}}})));
  desktop.updateBadge();
  EXPECT_EQ(h.alerts->badges.size(), 2);
}

TEST(TrayAndBadge, ANewCountIsSentWithItsDescriptionAndASummaryWithoutChannelsSendsNone) {
  StateFixture h({.guilds = true, .texts = true});
  DesktopArea& desktop = h.state->desktop();
  h.state->messages().setUnreadSummary(Json{{"badge_count", 9}});
  desktop.updateBadge();
  ASSERT_EQ(h.alerts->badges.size(), 1);
  const QString word = h.state->t(QStringLiteral("unread"));
  EXPECT_EQ(h.alerts->badges.last(), qMakePair(9, QStringLiteral("9 ") + word));
  EXPECT_TRUE(h.alerts->badgeChannels.last().is_null()) << "the summary names no channels";

  // 10 is one digit longer: the description compared in place must differ.
  h.state->messages().setUnreadSummary(Json{{"badge_count", 10}});
  desktop.updateBadge();
  ASSERT_EQ(h.alerts->badges.size(), 2);
  EXPECT_EQ(h.alerts->badges.last(), qMakePair(10, QStringLiteral("10 ") + word));
  desktop.updateBadge();
  EXPECT_EQ(h.alerts->badges.size(), 2) << "nothing changed";

  // No summary at all: the count is nothing and the channels an empty list.
  h.state->messages().dropUnreadSummary();
  desktop.updateBadge();
  ASSERT_EQ(h.alerts->badges.size(), 3);
  EXPECT_EQ(h.alerts->badges.last(), qMakePair(0, QStringLiteral("0 ") + word));
  EXPECT_EQ(h.alerts->badgeChannels.last(), Json::array());
}

}  // namespace tray_badge_tests
}  // namespace kivora::test
