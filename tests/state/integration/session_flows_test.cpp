// Whole session flows of the application state against the development
// service: sign-in, restart, expiry, 401s during bootstrap, revocation,
// suspension, standing-only sessions and an account switch.
#include <gtest/gtest.h>

#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "support/dev_service_admin.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// Drives a whole application state against a development service started anew for each test, and
// checks what a session event leaves behind. A StateFixture is initialized first, which also
// restores a stored token, and then signs in if the test needs it. The outcome is read from the
// session's fields, the vault with the refresh token, the stored preferences and the service's
// request log, which have to agree with each other. Trouble is caused from the service's side
// through faults, revocation or a patched user. Where requests are counted, the log is cleared
// just before the step in question.
class SessionFlows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }
  DevServiceProcess service;
};

TEST_F(SessionFlows, FreshSignInBootstrapsAndReachesReady) {
  StateFixture h({.service = &service});
  h.initialize();
  // Cleared after initialize(), so the requests checked below were caused by the sign-in alone.
  service.clearRequestLog();
  h.signIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h.state;
  // Checked without waiting: signIn returns after the login and the bootstrap are done. Only the
  // gateway is still on its way, which is why it is tested after waitForReady.
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(s.session().user()->id(), QString::fromLatin1(demo::kUserId));
  EXPECT_FALSE(s.session().authBusy());
  EXPECT_FALSE(s.session().failure());
  EXPECT_FALSE(s.session().persistencePending());
  EXPECT_FALSE(s.session().bootstrapPending());
  EXPECT_FALSE(s.community().guilds().isEmpty());
  EXPECT_GT(s.community().guildsRevision(), 0);
  // The refresh token went to the vault, and only there.
  ASSERT_TRUE(h.vault->stored());
  // Two empty optionals would compare equal too, so the assertion before this line is what gives
  // the comparison its meaning.
  EXPECT_EQ(h.vault->stored(), s.session().refreshToken());
  const QStringList seen = h.requests();
  for (const char* path :
       {"POST /auth/login", "GET /guilds", "GET /dms", "GET /relationships", "GET /users/@me/settings"})
    EXPECT_TRUE(seen.contains(QString::fromLatin1(path))) << path;
  EXPECT_TRUE(h.waitForReady());
  EXPECT_TRUE(s.gateway().isConnected());
}

TEST_F(SessionFlows, RestartWithStoredRefreshTokenSignsInAgain) {
  // A login made outside any state supplies a valid refresh token, as an earlier run of the
  // application would have left it in the vault.
  const Json session = service.login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
  const QString stored = QString::fromStdString(session.value("refresh", std::string()));
  ASSERT_FALSE(stored.isEmpty());
  StateFixture h({.service = &service, .storedToken = stored});
  // No signIn follows: initialize() alone has to turn the stored token into a signed-in, loaded
  // session.
  h.initialize();
  KivoraState& s = *h.state;
  EXPECT_TRUE(s.initialized());
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(s.session().user()->id(), QString::fromLatin1(demo::kUserId));
  EXPECT_FALSE(s.session().failure());
  // The refresh rotated the token and the new one replaced the stored one.
  ASSERT_TRUE(h.vault->stored());
  EXPECT_NE(*h.vault->stored(), stored);
  EXPECT_FALSE(s.community().guilds().isEmpty());
  EXPECT_EQ(s.loadingStage(), QStringLiteral("learnLoadingNotifications"));
  EXPECT_TRUE(h.waitForReady());
}

TEST_F(SessionFlows, RejectedStoredTokenStartsSignedOut) {
  StateFixture h({.service = &service, .storedToken = QStringLiteral("not-a-token-the-service-issued")});
  h.initialize();
  KivoraState& s = *h.state;
  EXPECT_TRUE(s.initialized());
  EXPECT_FALSE(s.session().user());
  // A refused stored token is not shown as an error. The user meets an ordinary signed-out start,
  // and the useless token is removed from the vault so the next start does not try it again.
  EXPECT_FALSE(s.session().failure());
  EXPECT_FALSE(h.vault->stored());
  EXPECT_FALSE(h.requests().contains(QStringLiteral("GET /guilds")));
}

TEST_F(SessionFlows, ExpiringAccessTokenIsRefreshedBeforeTheGatewayReconnects) {
  // Access tokens live 20 s: every connection attempt is inside the 30 s
  // margin, so the provider refreshes first.
  DevServiceProcess shortLived(
      DevServiceProcess::Options{{}, {}, {QStringLiteral("--access-lifetime"), QStringLiteral("20")}});
  ASSERT_TRUE(shortLived.started());
  StateFixture h({.service = &shortLived});
  h.initialize();
  h.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(h.waitForReady());
  // A copy of the token in use now, to be compared with the one after the reconnect.
  const QString firstAccess = *h.state->api().accessToken();
  // The first connection fell inside the same margin and may have refreshed too. Clearing the log
  // ties the refresh found below to the reconnect.
  shortLived.clearRequestLog();
  const Json drop = Json::object();
  shortLived.request("POST", QStringLiteral("/_dev/gateway/drop"), &drop,
                     {{"X-Dev-Admin-Token", shortLived.adminToken().toUtf8()}});
  ASSERT_TRUE(h.waitUntilReconnected());
  EXPECT_TRUE(h.requests().contains(QStringLiteral("POST /auth/refresh")));
  EXPECT_NE(*h.state->api().accessToken(), firstAccess);
  // The gateway has to take over the renewed token; keeping the one from its first connection
  // would leave the two out of step.
  EXPECT_EQ(h.state->gateway().token(), *h.state->api().accessToken());
  EXPECT_TRUE(h.state->session().user());
}

// On FakeClock nothing but the order in which the three 401s come back can
// differ from run to run, and every order has to end in one refresh: a 401
// that answers the token the refresh already replaced is sent again at once.
TEST_F(SessionFlows, ThreeRequestsMeetingA401ShareOneRefresh) {
  StateFixture h({.service = &service, .stateOnFakeClock = true, .networkOnFakeClock = true});
  h.initialize();
  h.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(h.state->session().user());
  service.clearRequestLog();
  // A fault without a times entry is used up by one request, so each path answers 401 once and
  // then works normally.
  service.setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/guilds"}, {"status", 401}},
                                           {{"path_prefix", "/api/v1/dms"}, {"status", 401}},
                                           {{"path_prefix", "/api/v1/relationships"}, {"status", 401}}})}});
  // The sign-in has already loaded everything once; this second bootstrap is the one whose
  // requests meet the faults.
  await(h.state->session().bootstrap(), 15000);
  // Three 401s, one refresh. A refresh for each of them would rotate the token several times, and
  // the requests would invalidate each other's result.
  EXPECT_EQ(h.requests().count(QStringLiteral("POST /auth/refresh")), 1);
  // The first request got the 401 and the second is its repetition with the new token.
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /guilds")), 2);
  EXPECT_TRUE(h.state->session().user());
  EXPECT_FALSE(h.state->community().guilds().isEmpty());
}

TEST_F(SessionFlows, RevocationWith4003SignsOutWithTheRevokedText) {
  StateFixture h({.service = &service});
  h.initialize();
  h.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(h.waitForReady());
  revokeSessionsOf(service, QString::fromLatin1(demo::kUserId));
  // Nothing is called on the client: the sign-out has to follow from what the service sends over
  // the gateway.
  ASSERT_TRUE(waitUntil([&] { return !h.state->session().user().has_value(); }, 10000));
  KivoraState& s = *h.state;
  EXPECT_TRUE(h.sawEvent("SESSION_REVOKED"));
  // The failure holds the translated text itself, not its key, so the expectation goes through the
  // same t().
  EXPECT_EQ(s.session().failure(), std::optional<QString>(s.t(QStringLiteral("sessionRevoked"))));
  EXPECT_EQ(s.session().authMode(), QStringLiteral("login"));
  EXPECT_FALSE(h.vault->stored());
  EXPECT_TRUE(s.community().guilds().isEmpty());
  EXPECT_FALSE(s.api().accessToken());
}

TEST_F(SessionFlows, RevocationWhileTheRefreshCannotReachTheServiceDoesNotReconnectWithTheRevokedToken) {
  StateFixture h({.service = &service});
  h.initialize();
  h.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(h.waitForReady());
  // The first two refreshes meet a broken service, the third the refusal.
  service.setFaults(
      {{"http", Json::array({{{"path_prefix", "/api/v1/auth/refresh"}, {"status", 503}, {"times", 2}}})}});
  // Cleared after READY, so the refresh count below holds nothing from the sign-in.
  service.clearRequestLog();
  revokeSessionsOf(service, QString::fromLatin1(demo::kUserId));
  ASSERT_TRUE(waitUntil([&] { return !h.state->session().user().has_value(); }, 15000));
  // One READY only: no connection was made with the revoked token meanwhile.
  EXPECT_EQ(h.countEvents("READY"), 1);
  // 503, 503, then the refusal. Fewer requests would mean that an unreachable service had already
  // ended the session, more that the client went on after a final answer.
  EXPECT_EQ(h.requests().count(QStringLiteral("POST /auth/refresh")), 3);
  EXPECT_EQ(h.state->session().failure(), std::optional<QString>(h.state->t(QStringLiteral("sessionRevoked"))));
}

TEST_F(SessionFlows, SuspensionMetAtRefreshKeepsTheSanctionAndSignsOut) {
  StateFixture h({.service = &service});
  h.initialize();
  h.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(h.state->session().user());
  // Two cached conversations under keys of the form messages.<user>.<channel>, one of the account
  // about to be signed out and one of another account.
  h.prefs().setString(QStringLiteral("messages.") + demo::kUserId + QStringLiteral(".300000000000000102"), "[]");
  h.prefs().setString(QStringLiteral("messages.") + demo::kFriendMarinaId + QStringLiteral(".1"), "[]");
  // Changes the account at the service only; the client learns of it from the answer to the
  // refresh it makes next.
  patchUser(service, QString::fromLatin1(demo::kUserId), {{"standing", {{"action", "suspend"}, {"reason", "spam"}}}});
  // A refused refresh is reported as false and not thrown.
  EXPECT_FALSE(await(h.state->session().refresh(), 15000));
  KivoraState& s = *h.state;
  EXPECT_FALSE(s.session().user());
  // The sanction has to outlive the sign-out, since it is all that is left to tell the user why
  // the session ended.
  ASSERT_TRUE(s.session().sanction());
  EXPECT_EQ(stringAt(*s.session().sanction(), "code"), QStringLiteral("account_suspended"));
  EXPECT_EQ(stringAt(*s.session().sanction(), "reason"), QStringLiteral("spam"));
  EXPECT_FALSE(s.session().restricted());
  EXPECT_FALSE(h.vault->stored());
  const QStringList keys = h.prefs().keys();
  // Only keys with the suspended account's id are removed; another account's cache on the same
  // computer stays.
  EXPECT_FALSE(keys.contains(QStringLiteral("messages.") + demo::kUserId + QStringLiteral(".300000000000000102")));
  EXPECT_TRUE(keys.contains(QStringLiteral("messages.") + demo::kFriendMarinaId + QStringLiteral(".1")));
}

TEST_F(SessionFlows, StandingOnlySessionLoadsNothingAndKeepsTheGatewayClosed) {
  // Set before the sign-in, so the session is restricted from its very start and there is no
  // moment in which a bootstrap may begin.
  patchUser(service, QString::fromLatin1(demo::kUserId), {{"standing_only", true}});
  StateFixture h({.service = &service});
  h.initialize();
  service.clearRequestLog();
  h.signIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h.state;
  ASSERT_TRUE(s.session().user());
  EXPECT_TRUE(s.session().restricted());
  EXPECT_TRUE(s.api().standingOnly());
  ASSERT_TRUE(s.session().sanction());
  // The patch gives no reason, so the text shown is the client's own hint.
  EXPECT_EQ(stringAt(*s.session().sanction(), "reason"), s.t(QStringLiteral("restrictionHint")));
  EXPECT_FALSE(h.requests().contains(QStringLiteral("GET /guilds")));
  EXPECT_FALSE(s.gateway().isConnected());
  EXPECT_TRUE(s.gateway().isClosed());
}

TEST_F(SessionFlows, AccountSwitchLeavesNothingOfTheFirstAccount) {
  StateFixture h({.service = &service});
  h.initialize();
  h.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(h.waitForReady());
  KivoraState& s = *h.state;
  const QString demoToken = *s.session().refreshToken();
  // Kept only for the last check of the test, which shows that the first account had guilds that
  // could have been left over.
  const QStringList demoGuilds = [&] {
    QStringList ids;
    for (const Guild& g : s.community().guilds()) ids << g.id();
    return ids;
  }();
  // What the first account leaves behind on this computer.
  putSetting(s, "standing", "warned");
  putSetting(s, "theme", "light");
  // The voice object mixes both kinds of setting: the sign-out has to drop mode, which belongs to
  // the account, and keep app_volume at 0.4, which belongs to this computer.
  putSetting(s, "voice", {{"app_volume", 0.4}, {"mode", "voice_activity"}});
  h.prefs().setString(QStringLiteral("messages.") + demo::kUserId + QStringLiteral(".300000000000000102"), "[]");
  h.prefs().setString(QStringLiteral("store_catalog_v1:") + demo::kUserId, "{}");

  await(s.logout(), 15000);
  EXPECT_FALSE(s.session().user());
  EXPECT_FALSE(h.vault->stored());
  EXPECT_FALSE(s.desktop().settings().contains("standing"));
  EXPECT_EQ(s.desktop().settings().value("theme", ""), "light");
  EXPECT_FALSE(field(s.desktop().settings(), "voice").contains("mode"));
  EXPECT_EQ(field(s.desktop().settings(), "voice").value("app_volume", 0.0), 0.4);
  // The written copy is checked besides the one in memory; otherwise the old standing could come
  // back at the next start.
  const QString local = h.prefs().getString(QStringLiteral("settings.local")).value_or(QString());
  EXPECT_FALSE(local.contains(QStringLiteral("standing")));
  EXPECT_EQ(h.alerts->privateCacheClears, 1);

  // The same state object signs in again, so anything the sign-out forgot would now appear under
  // the second account.
  h.signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(s.session().user()->id(), QString::fromLatin1(demo::kFriendMarinaId));
  EXPECT_NE(s.session().refreshToken(), std::optional<QString>(demoToken));
  EXPECT_EQ(h.vault->stored(), s.session().refreshToken());
  EXPECT_FALSE(s.desktop().settings().contains("standing"));
  // Message caches are refused only with the first account's id, because the second may have
  // written its own by now. A store catalog is refused under any id.
  for (const QString& key : h.prefs().keys()) {
    EXPECT_FALSE(key.startsWith(QStringLiteral("messages.") + demo::kUserId)) << key.toStdString();
    EXPECT_FALSE(key.startsWith(QStringLiteral("store_catalog_v1:"))) << key.toStdString();
  }
  for (const Channel& dm : s.community().dms())
    EXPECT_EQ(dm.viewerId(), std::optional<QString>(QString::fromLatin1(demo::kFriendMarinaId)));
  // The guild list is Marina's as the service gives it to her, with the
  // official communities moved to the front as READY orders them.
  const Json marina =
      service.login(QString::fromLatin1(demo::kFriendMarinaEmail), QString::fromLatin1(demo::kFriendMarinaPassword));
  const auto theirs = service.api("GET", QStringLiteral("/guilds"), nullptr,
                                  QString::fromStdString(marina.value("access", std::string())));
  QStringList expected;
  QStringList others;
  for (const Json& g : theirs.json) {
    // The type is tested before get<bool>(), which throws on anything but a boolean. A guild with
    // the member absent or of another type counts as not official.
    const bool official = g.contains("official") && g["official"].is_boolean() && g["official"].get<bool>();
    (official ? expected : others) << QString::fromStdString(g.value("id", std::string()));
  }
  // Both groups keep the service's order: guilds A, B, C with only B official are expected as B,
  // A, C.
  expected << others;
  QStringList shown;
  for (const Guild& g : s.community().guilds()) shown << g.id();
  EXPECT_EQ(shown, expected);
  EXPECT_FALSE(demoGuilds.isEmpty());
}

TEST_F(SessionFlows, LogoutWhileOfflineSignsOutLocallyAndReportsOffline) {
  StateFixture h({.service = &service});
  h.initialize();
  h.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(h.state->session().user());
  // The connection is broken off without any HTTP status, which the client has to report as
  // offline and not as an answer from the service.
  service.setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/auth/logout"}, {"reset", true}}})}});
  try {
    await(h.state->logout(), 15000);
    // Reached only if await did not throw. It records the failure without leaving the test, so the
    // local state is still checked.
    ADD_FAILURE() << "logout did not report the failed revocation";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("offline"));
  }
  // The failed revocation must not keep the user signed in: user and stored token are gone
  // although the service never confirmed the logout.
  EXPECT_FALSE(h.state->session().user());
  EXPECT_FALSE(h.vault->stored());
}

}  // namespace
}  // namespace kivora::test
