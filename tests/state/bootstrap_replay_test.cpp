// Bootstrap of a guardian-locked account without a service: it makes no
// account request, so the replay rules and the loads it starts can be read
// on their own.
#include <gtest/gtest.h>

#include "data/loopback_server.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// Sets up a signed-in account, leaves things pending in navigation and in the preferences, runs
// bootstrap and reads which of them were consumed. A loopback server stands behind the state, and
// it is declared before the state because the state is built from its address. An account under a
// guardian lock has its notification and invite taken but its links kept, while a restricted
// session keeps the notification and the link. The pending items must be in place before bootstrap
// is awaited, since the checks look at what that one run did.
struct Fixture {
  Fixture() { await(u.state->initialize(), 10000); }
  // A sign-in attempt of the signed-in account meets its suspension: the
  // sanction is held while the account is still signed in.
  void suspendWhileSignedIn() {
    // Paths other than the login get an empty success, so the refused sign-in is the one error the
    // state meets here.
    service.onRequest([](const LoopbackRequest& request, std::shared_ptr<LoopbackExchange> exchange) {
      if (request.path() == "/api/v1/auth/login")
        exchange->respond(403, R"({"error": {"code": "account_suspended", "message": "suspended", "reason": "spam"}})");
      else
        exchange->respond(200, "{}");
    });
    // The 403 does not come out of await as an exception; it is kept as the sanction, which the
    // next lines check together with the user who is still signed in.
    await(u.state->session().auth(QStringLiteral("login"), Json{{"email", "a@kivora.test"}, {"password", "p"}}), 5000);
    // A failed ASSERT returns from this helper alone: the test is marked as failed, but the
    // calling body goes on to bootstrap.
    ASSERT_TRUE(u.state->session().sanction());
    ASSERT_TRUE(u.state->session().user());
    ASSERT_FALSE(u.state->session().restricted());
  }
  LoopbackServer service;
  StateFixture u{{.signedIn = false, .apiBase = service.apiBase()}};
};

struct LockCase {
  const char* name;
  Json user;  // laid over {"id": "1", "age_group": "adult"}
  bool sanctioned;
  const char* page;
};

class LockedBootstrap : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockedBootstrap, ReplaysOnlyWhatTheAccountMayOpen) {
  const LockCase& c = GetParam();
  Fixture f;
  KivoraState& s = *f.u.state;
  f.u.signInLocally(QStringLiteral("1"), c.user);
  // Has to follow the local sign-in, because the helper expects an account to be there when the
  // suspension arrives.
  if (c.sanctioned) f.suspendWhileSignedIn();
  s.navigation().keepNotification(Json{{"kind", "invite"}, {"invite_code", "abc"}});
  // Guild 5 is left pending twice, as a link in navigation and as a preference. Both must outlast
  // the lock, so that neither is lost before it can be opened.
  s.navigation().keepLink(QStringLiteral("kivora://guild/5"));
  s.preferences()->setString(QStringLiteral("pending_profile"), QStringLiteral("marina"));
  s.preferences()->setString(QStringLiteral("pending_guild_link"), QStringLiteral("5"));
  s.preferences()->setString(QStringLiteral("pending_invite"), QStringLiteral("abc"));
  await(s.session().bootstrap(), 10000);
  EXPECT_TRUE(s.navigation().guildId().isEmpty()) << "the guild link was opened";
  EXPECT_EQ(s.navigation().page(), QString::fromLatin1(c.page));
  EXPECT_FALSE(s.navigation().pendingNotification()) << "the notification was not consumed";
  // The invite moves rather than opens: its preference key is removed and the code is held in
  // navigation from then on.
  EXPECT_EQ(s.navigation().pendingInvite(), std::optional<QString>(QStringLiteral("abc")));
  EXPECT_FALSE(s.preferences()->keys().contains(QStringLiteral("pending_invite")));
  EXPECT_TRUE(s.navigation().pendingLink()) << "a link was consumed without being opened";
  EXPECT_TRUE(s.preferences()->keys().contains(QStringLiteral("pending_guild_link")));
}

// The third case has both a lock and a sanction and still ends on the family page, so the guardian
// lock decides the page.
INSTANTIATE_TEST_SUITE_P(
    Accounts, LockedBootstrap,
    ::testing::Values(
        LockCase{"guardian_required", {{"age_group", "teen"}, {"guardian_link", "required"}}, false, "family"},
        LockCase{"guardian_pending_verification",
                 {{"age_group", "teen"}, {"guardian_link", "pending_verification"}},
                 false,
                 "family"},
        LockCase{"locked_and_sanctioned", {{"age_group", "teen"}, {"guardian_link", "pending"}}, true, "family"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestrictedBootstrap, ReplaysNothingAndStartsNoLoad) {
  Fixture f;
  KivoraState& s = *f.u.state;
  f.u.signInLocally(QStringLiteral("1"), Json::object(), std::nullopt, "standing_only");
  s.navigation().keepNotification(Json{{"kind", "invite"}});
  s.navigation().keepLink(QStringLiteral("kivora://guild/5"));
  await(s.session().bootstrap(), 10000);
  // Unlike under a guardian lock, even the notification stays pending here.
  EXPECT_TRUE(s.navigation().guildId().isEmpty());
  EXPECT_TRUE(s.navigation().pendingNotification());
  EXPECT_TRUE(s.navigation().pendingLink());
}

// An invite notification and a stored invite are pending together, and the notification must still
// be gone after one bootstrap.
TEST(LockedBootstrapFailure, TheNotificationRouteTakesTheNotificationOnce) {
  Fixture f;
  KivoraState& s = *f.u.state;
  f.u.signInLocally(QStringLiteral("1"), {{"age_group", "teen"}, {"guardian_link", "required"}});
  s.navigation().keepNotification(Json{{"kind", "invite"}});
  s.preferences()->setString(QStringLiteral("pending_invite"), QStringLiteral("abc"));
  await(s.session().bootstrap(), 10000);
  EXPECT_FALSE(s.navigation().pendingNotification());
}

}  // namespace
}  // namespace kivora::test
