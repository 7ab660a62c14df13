// A server's or a channel's notification preferences: saved on the service
// first, then kept in the alerts' policy and this computer's preferences;
// mutes end by the state's clock.
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "services/desktop/notification_policy.h"
#include "state/desktop/desktop_area.h"
#include "state/messaging_scene.h"

namespace kivora::test {
namespace notification_scope_tests {

// Checks how setNotificationScope and the notification catalogue move a preference between the
// service, the alerts' policy and the stored preferences. A scope change is sent first and is
// filed locally only once the service has accepted it, so refusals and late answers must leave
// local state untouched. Catalogue changes go the other way: the newest queued one shows at once,
// while its PATCH waits its turn. Several tests hold a request and sign in as another account in
// between, to show that results stay with the account that asked.
constexpr qint64 kMinute = 60'000;

struct MuteCase {
  const char* muteFor;
  // Minutes the channel stays muted; -1: for ever.
  int minutes;
};

// Lets GoogleTest name a failing row by its choice instead of dumping the struct's bytes.
void PrintTo(const MuteCase& c, std::ostream* os) { *os << c.muteFor; }

class NotificationScopes : public ::testing::TestWithParam<MuteCase> {};

TEST_P(NotificationScopes, MuteForTheChosenTime) {
  const MuteCase& c = GetParam();
  MessagingScene m;
  DesktopAlerts& alerts = m.s().alerts();
  await(m.s().desktop().setNotificationScope(QStringLiteral("c1"), Json{{"mute_for", c.muteFor}}));
  EXPECT_EQ(m.rest.count("PATCH", "/channels/c1/notification-settings"), 1);
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/channels/c1/notification-settings"), "mute_for"), c.muteFor)
      << "the service receives the choice unchanged";
  const Json record = alerts.policy.scopes.value(QStringLiteral("c1"));
  EXPECT_EQ(field(record, "mute_for"), c.muteFor);
  // The flag must be an explicit false for timed and unknown choices, and true only for the row
  // with -1 minutes.
  EXPECT_EQ(field(record, "muted_forever"), c.minutes < 0);
  const qint64 now = m.h.clock.nowMs();
  // Asks the policy about a plain message in c1 of g1 at a given instant. Passing the time in lets
  // one test look before and after the end of a mute without moving the clock.
  auto allowed = [&](qint64 at) {
    return alerts.policy.allows(at, QStringLiteral("c1"), false, QStringLiteral("message"), QStringLiteral("g1"));
  };
  if (c.minutes < 0) {
    EXPECT_TRUE(field(record, "muted_until").is_null());
    // A year ahead is 31,536,000,000 ms, beyond a 32-bit integer, so the product is computed as
    // qint64 from its first factor.
    EXPECT_FALSE(allowed(now + qint64(365) * 24 * 60 * kMinute));
  } else if (c.minutes == 0) {
    // The row "next_week" is a choice the client doesn't know: it is still sent and recorded, but
    // it mutes nothing, not even for now.
    EXPECT_TRUE(allowed(now));
  } else {
    // For "15m" this asks at 14 minutes (840,000 ms, still muted) and below at 16 minutes (960,000
    // ms, allowed again). A minute's margin on each side keeps the test clear of the exact moment
    // the mute ends.
    EXPECT_FALSE(allowed(now + (c.minutes - 1) * kMinute));
    EXPECT_TRUE(allowed(now + (c.minutes + 1) * kMinute));
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, NotificationScopes,
                         ::testing::Values(MuteCase{"15m", 15}, MuteCase{"1h", 60}, MuteCase{"8h", 480},
                                           MuteCase{"24h", 1440}, MuteCase{"forever", -1}, MuteCase{"next_week", 0}),
                         [](const auto& info) { return std::string(info.param.muteFor); });

TEST(NotificationScopesKept, KeepTheMuteOfAnEarlierChangeAndAreStoredForTheAccount) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  await(desktop.setNotificationScope(QStringLiteral("c1"), Json{{"mute_for", "forever"}}));
  // This change carries only a level, so the record has to be merged over the earlier one;
  // replacing it would silently end the mute.
  await(desktop.setNotificationScope(QStringLiteral("c1"), Json{{"level", "mentions"}}));
  const Json record = m.s().alerts().policy.scopes.value(QStringLiteral("c1"));
  EXPECT_EQ(field(record, "level"), "mentions");
  EXPECT_EQ(field(record, "muted_forever"), true);
  // The key ends in the account id, and its value is one JSON object that maps each scope id to
  // its record.
  const Json stored =
      parseJson(m.h.prefs().getString(QStringLiteral("notification-scopes:1")).value_or(QString()).toUtf8());
  EXPECT_EQ(field(field(stored, "c1"), "level"), "mentions");
  EXPECT_EQ(field(field(stored, "c1"), "muted_forever"), true);
  // Two changes must leave at least two fetches of the unread summary; a lower bound leaves room
  // for fetches made for other reasons.
  EXPECT_GE(m.rest.count("GET", "/users/@me/unread-summary"), 2);
}

TEST(NotificationScopesKept, AChannelsUnmuteEndsItsMuteOnTheServiceAndHere) {
  MessagingScene m;
  // The set of muted channels is kept apart from the policy's scopes, so an unmute has to clear
  // both.
  m.s().alerts().mutedChannels.insert(QStringLiteral("c1"));
  // The service had already forgotten the mute.
  m.rest.fail("DELETE", "/channels/c1/mute", 404, "not_found");
  // A 404 on the DELETE means the wanted result already holds, so the change goes on and is filed
  // locally instead of throwing.
  await(m.s().desktop().setNotificationScope(QStringLiteral("c1"), Json{{"mute_for", "off"}}));
  EXPECT_EQ(m.rest.count("DELETE", "/channels/c1/mute"), 1);
  EXPECT_FALSE(m.s().alerts().mutedChannels.contains(QStringLiteral("c1")));
  const Json record = m.s().alerts().policy.scopes.value(QStringLiteral("c1"));
  EXPECT_EQ(field(record, "muted_forever"), false);
  // Checks that the key itself is there: the unmute writes an explicit null end time into the
  // record.
  EXPECT_TRUE(record.contains("muted_until"));
  EXPECT_TRUE(field(record, "muted_until").is_null());
}

TEST(NotificationScopesKept, AServersUnmuteSendsNoDeleteAndLeavesTheMutedChannels) {
  MessagingScene m;
  m.s().alerts().mutedChannels.insert(QStringLiteral("g1"));
  // The last argument marks the id as a server's and selects the /guilds path. Putting g1 among
  // the muted channels first shows that a server's unmute doesn't touch that set, even when the id
  // matches.
  await(m.s().desktop().setNotificationScope(QStringLiteral("g1"), Json{{"mute_for", "off"}, {"notify_golive", false}},
                                             true));
  EXPECT_EQ(m.rest.count("PATCH", "/guilds/g1/notification-settings"), 1);
  EXPECT_EQ(m.rest.count("DELETE", "/channels/g1/mute"), 0);
  EXPECT_TRUE(m.s().alerts().mutedChannels.contains(QStringLiteral("g1")));
  EXPECT_EQ(field(m.s().alerts().policy.scopes.value(QStringLiteral("g1")), "notify_golive"), false);
}

TEST(NotificationScopesKept, ARefusedChangeChangesNothingHere) {
  MessagingScene m;
  m.s().alerts().mutedChannels.insert(QStringLiteral("c1"));
  // Covers both places where an unmute can fail: for c1 the PATCH is refused, for c2 the PATCH
  // succeeds and the DELETE that follows fails with a 500. Both reach the caller as ApiError, and
  // nothing may be written locally until both requests are through.
  m.rest.fail("PATCH", "/channels/c1/notification-settings", 403, "forbidden");
  EXPECT_THROW(await(m.s().desktop().setNotificationScope(QStringLiteral("c1"), Json{{"mute_for", "off"}})), ApiError);
  m.rest.on("PATCH", "/channels/c2/notification-settings", Json::object());
  m.rest.fail("DELETE", "/channels/c2/mute", 500, "unavailable");
  m.s().alerts().mutedChannels.insert(QStringLiteral("c2"));
  EXPECT_THROW(await(m.s().desktop().setNotificationScope(QStringLiteral("c2"), Json{{"mute_for", "off"}})), ApiError);
  EXPECT_TRUE(m.s().alerts().mutedChannels.contains(QStringLiteral("c1")));
  EXPECT_TRUE(m.s().alerts().mutedChannels.contains(QStringLiteral("c2")));
  EXPECT_TRUE(m.s().alerts().policy.scopes.isEmpty());
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("notification-scopes:1")));
}

TEST(NotificationScopesKept, AnAnswerThatComesAfterAnotherSignInKeepsNothingHere) {
  MessagingScene m;
  m.s().alerts().mutedChannels.insert(QStringLiteral("c1"));
  m.rest.hold("PATCH", "/channels/c1/notification-settings");
  // A QCoro task starts running when it is called, so the PATCH goes out now and waits at the
  // hold; the task is kept so that it can be awaited after the account has changed.
  QCoro::Task<void> change = m.s().desktop().setNotificationScope(QStringLiteral("c1"), Json{{"mute_for", "off"}});
  ASSERT_TRUE(m.arrived("PATCH", QStringLiteral("/channels/c1/notification-settings")));
  m.h.signInLocally(QStringLiteral("5"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  // Put in again after the sign-in, so the entry belongs to the second account and a late unmute
  // by the first would be seen removing it.
  m.s().alerts().mutedChannels.insert(QStringLiteral("c1"));
  m.rest.release("PATCH", QStringLiteral("/channels/c1/notification-settings"));
  // Must finish without throwing: the late answer is dropped quietly, and neither account's key
  // may appear in the preferences.
  await(std::move(change));
  m.settle();
  EXPECT_EQ(m.rest.count("DELETE", "/channels/c1/mute"), 0) << "the unmute was the first account's";
  EXPECT_TRUE(m.s().alerts().mutedChannels.contains(QStringLiteral("c1")));
  EXPECT_FALSE(m.s().alerts().policy.scopes.contains(QStringLiteral("c1")));
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("notification-scopes:1")));
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("notification-scopes:5")));
}

// ---- the catalogue ------------------------------------------------------------------------

TEST(NotificationScopesCatalogue, OnlyFalseSwitchesAKindOff) {
  MessagingScene m;
  // Only the JSON boolean false counts as off. Null, 0, the text "off" and an empty object all
  // leave their kind on.
  putSetting(m.s(), "notifications",
             Json{{"dm", nullptr}, {"mention", 0}, {"live", "off"}, {"reply", Json::object()}, {"message", false}});
  m.s().desktop().applyNotificationCatalog();
  const NotificationCatalogue& catalogue = m.s().alerts().catalogue;
  for (const char* on : {"dm", "mention", "live", "reply"}) {
    // The fallback is the opposite of the expected value, here and for "message" below, so a key
    // missing from the catalogue fails the check.
    EXPECT_EQ(catalogue.value(QString::fromLatin1(on), false), true) << on;
  }
  EXPECT_EQ(catalogue.value(QStringLiteral("message"), true), false);
}

TEST(NotificationScopesCatalogue, TheNewerQueuedChangeShowsUntilItIsSaved) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  putSetting(m.s(), "notifications", Json{{"dm", false}});
  m.rest.hold("PATCH", "/users/@me/settings");
  QCoro::Task<void> first = desktop.updateSettings(Json{{"notifications", {{"mention", false}}}});
  // Queued while the first PATCH is held. Each change carries a whole notifications object that
  // replaces the one before it, which is why neither "dm" nor "mention" may remain beside "live".
  QCoro::Task<void> second = desktop.updateSettings(Json{{"notifications", {{"live", false}}}});
  const NotificationCatalogue& catalogue = m.s().alerts().catalogue;
  EXPECT_EQ(catalogue.value(QStringLiteral("live"), true), false) << "the newest change shows at once";
  EXPECT_FALSE(catalogue.contains(QStringLiteral("mention")));
  EXPECT_FALSE(catalogue.contains(QStringLiteral("dm")));
  ASSERT_TRUE(m.arrived("PATCH", "/users/@me/settings"));
  m.rest.release("PATCH", "/users/@me/settings");
  await(std::move(first));
  // The first is saved; the second still waits its turn and still shows.
  EXPECT_EQ(m.s().alerts().catalogue.value(QStringLiteral("live"), true), false);
  await(std::move(second));
  EXPECT_EQ(m.s().alerts().catalogue.value(QStringLiteral("live"), true), false);
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/settings"), 2);
  // The saved settings end as the second change alone, not as a mix of both.
  EXPECT_EQ(field(desktop.settings(), "notifications"), (Json{{"live", false}}));
}

TEST(NotificationScopesCatalogue, AQueuedCatalogueOfAnotherAccountIsIgnored) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  m.rest.hold("PATCH", "/users/@me/settings");
  QCoro::Task<void> change = desktop.updateSettings(Json{{"notifications", {{"all", false}}}});
  ASSERT_EQ(m.s().alerts().catalogue.value(QStringLiteral("all"), true), false);
  ASSERT_TRUE(m.arrived("PATCH", "/users/@me/settings"));
  m.h.signInLocally(QStringLiteral("5"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  putSetting(m.s(), "notifications", Json{{"dm", false}});
  // The first account's change is still waiting for its answer here, so rebuilding the catalogue
  // must read account 5's own settings and pass over that queue.
  desktop.applyNotificationCatalog();
  EXPECT_FALSE(m.s().alerts().catalogue.contains(QStringLiteral("all")))
      << "the first account's change is not this one's";
  EXPECT_EQ(m.s().alerts().catalogue.value(QStringLiteral("dm"), true), false);
  m.rest.release("PATCH", "/users/@me/settings");
  // The answer arriving late must not bring the first account's value back either.
  await(std::move(change));
  EXPECT_FALSE(m.s().alerts().catalogue.contains(QStringLiteral("all")));
}

}  // namespace notification_scope_tests
}  // namespace kivora::test
