// What bootstrap replays after a sign-in against the development service:
// the notification, invite, profile, guild and link a user opened while
// signed out, in that order; and what a locked account or a failing
// bootstrap leaves pending.
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/dev_service_admin.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

constexpr const char* kGuildId = "200000000000000001";

class BootstrapReplay : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }

  // Everything a signed-out user can leave pending.
  void leavePending(StateFixture& h) {
    KivoraState& s = *h.state;
    s.navigation().keepNotification(Json{{"kind", "message"}, {"channel_id", "300000000000000102"}});
    s.navigation().keepLink(QStringLiteral("kivora://message/300000000000000102/400000000000000001"));
    h.prefs().setString(QStringLiteral("pending_invite"), QStringLiteral("demo-invite"));
    h.prefs().setString(QStringLiteral("pending_profile"), QStringLiteral("marina"));
    h.prefs().setString(QStringLiteral("pending_guild_link"), QString::fromLatin1(kGuildId));
  }

  DevServiceProcess service;
};

TEST_F(BootstrapReplay, ReplaysWhatWasLeftPendingInOrderOnce) {
  // The profile lookup cannot be answered now, so the profile stays pending
  // for the next bootstrap.
  service.setFaults(Json{
      {"http",
       Json::array(
           {{{"method", "GET"}, {"path_prefix", "/api/v1/profiles/by-username/"}, {"times", -1}, {"status", 503}}})}});
  StateFixture h({.service = &service});
  h.initialize();
  leavePending(h);
  h.signIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h.state;
  ASSERT_TRUE(s.session().user());
  EXPECT_FALSE(s.session().bootstrapPending());
  // The invite opened its page, and the guild link replayed after it opened
  // the guild over it.
  EXPECT_EQ(s.navigation().pendingInvite(), std::optional<QString>(QStringLiteral("demo-invite")));
  EXPECT_EQ(s.navigation().guildId(), QString::fromLatin1(kGuildId));
  EXPECT_EQ(s.navigation().page(), QStringLiteral("chat"));
  EXPECT_FALSE(s.navigation().pendingNotification());
  EXPECT_FALSE(s.navigation().pendingLink());
  const QStringList keys = h.prefs().keys();
  EXPECT_FALSE(keys.contains(QStringLiteral("pending_invite")));
  EXPECT_FALSE(keys.contains(QStringLiteral("pending_guild_link")));
  // The profile link is cleared by its owner once the profile is found or
  // known to be gone; a lookup the service could not answer keeps it.
  EXPECT_TRUE(keys.contains(QStringLiteral("pending_profile")));

  // A second bootstrap replays only the profile, which is still pending:
  // the guild stays as the user left it.
  QCoro::Task<void> closing = s.navigation().selectGuild(QString());
  await(std::move(closing), 15000);
  await(s.session().bootstrap(), 15000);
  EXPECT_TRUE(s.navigation().guildId().isEmpty());
  EXPECT_TRUE(h.prefs().keys().contains(QStringLiteral("pending_profile")));
}

TEST_F(BootstrapReplay, AGuardianLockedAccountKeepsItsLinksForLater) {
  patchUser(service, QString::fromLatin1(demo::kUserId), {{"age_group", "teen"}, {"guardian_link", "required"}});
  StateFixture h({.service = &service});
  h.initialize();
  leavePending(h);
  h.signIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h.state;
  ASSERT_TRUE(s.session().guardianLocked());
  EXPECT_EQ(s.navigation().page(), QStringLiteral("family"));
  // The notification router decides for itself what a locked account may
  // open; the rest waits for the lock to lift.
  EXPECT_FALSE(s.navigation().pendingNotification());
  EXPECT_TRUE(s.navigation().guildId().isEmpty());
  EXPECT_EQ(s.navigation().pendingInvite(), std::optional<QString>(QStringLiteral("demo-invite")));
  EXPECT_TRUE(s.navigation().pendingLink());
  const QStringList keys = h.prefs().keys();
  EXPECT_FALSE(keys.contains(QStringLiteral("pending_invite")));
  EXPECT_TRUE(keys.contains(QStringLiteral("pending_guild_link")));
  EXPECT_TRUE(keys.contains(QStringLiteral("pending_profile")));

  // Linked: the profile refresh bootstraps again and the links are replayed.
  // (READY comes first, so it cannot bring the linked record itself.)
  ASSERT_TRUE(h.waitForReady());
  patchUser(service, QString::fromLatin1(demo::kUserId), {{"guardian_link", "linked"}});
  await(s.session().refreshProfile(), 15000);
  EXPECT_FALSE(s.session().guardianLocked());
  EXPECT_EQ(s.navigation().guildId(), QString::fromLatin1(kGuildId));
  EXPECT_FALSE(h.prefs().keys().contains(QStringLiteral("pending_guild_link")));
  EXPECT_FALSE(s.navigation().pendingLink());
}

TEST_F(BootstrapReplay, AFailingBootstrapKeepsItsLinksForTheRetry) {
  StateFixture h({.service = &service});
  h.initialize();
  leavePending(h);
  // The account's guild list fails once: the bootstrap ends before the
  // replay, so nothing pending is taken.
  service.setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/guilds"}, {"status", 500}, {"times", 1}}})}});
  h.signIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h.state;
  ASSERT_TRUE(s.session().user());
  EXPECT_TRUE(s.session().bootstrapPending());
  EXPECT_TRUE(s.session().sessionSetupFailures().contains(QStringLiteral("bootstrap")));
  EXPECT_TRUE(s.navigation().pendingLink()) << "a step after the failure ran";
  EXPECT_TRUE(h.prefs().keys().contains(QStringLiteral("pending_guild_link")));

  // The retry replays what is still pending, once.
  await(s.session().retrySessionSetup(), 15000);
  EXPECT_FALSE(s.session().bootstrapPending());
  EXPECT_EQ(s.navigation().guildId(), QString::fromLatin1(kGuildId));
  EXPECT_FALSE(h.prefs().keys().contains(QStringLiteral("pending_guild_link")));
  EXPECT_FALSE(s.navigation().pendingLink());
}

TEST_F(BootstrapReplay, AnEmptyPendingInviteIsLeftAlone) {
  StateFixture h({.service = &service});
  h.initialize();
  h.prefs().setString(QStringLiteral("pending_invite"), QString());
  h.signIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h.state;
  ASSERT_TRUE(s.session().user());
  EXPECT_NE(s.navigation().page(), QStringLiteral("joinServer"));
  EXPECT_FALSE(s.navigation().pendingInvite());
  EXPECT_TRUE(h.prefs().keys().contains(QStringLiteral("pending_invite")));
}

}  // namespace
}  // namespace kivora::test
