// The two setup stages after a sign-in against the development service: a
// failed bootstrap or token write leaves the user signed in with the notice
// and its retry; and a registration refused as a duplicate.
#include <gtest/gtest.h>

#include "state/session/session_area.h"
#include "support/dev_service_admin.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// Checks that the work following a sign-in can fail without undoing the sign-in. Loading the
// account and writing the token to the vault are separate stages, each with its own pending flag
// and an entry in sessionSetupFailures, and retrySessionSetup takes up what is still open. One
// test breaks the service and one the vault, each looking at the untouched stage as well. The last
// covers a registration that is refused and leaves nobody signed in.
class SessionSetup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }
  DevServiceProcess service;
};

TEST_F(SessionSetup, AFailedBootstrapSignsInAndTheRetryLoadsTheAccount) {
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  // One of the bootstrap's requests fails, and only once, so the retry further down finds a
  // working service.
  service.setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/relationships"}, {"status", 500}}})}});
  h.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(s.session().user());
  EXPECT_FALSE(s.session().failure());
  EXPECT_TRUE(s.session().bootstrapPending());
  EXPECT_FALSE(s.session().persistencePending());
  // The entry is named after the stage, and its value carries the HTTP status: 500 becomes
  // http_500.
  EXPECT_EQ(s.session().sessionSetupFailures().value(QStringLiteral("bootstrap")), QStringLiteral("http_500"));
  EXPECT_EQ(s.session().sessionSetupNotice(), s.t(QStringLiteral("authSessionLoading")));
  // None of the four answers was applied and the gateway stayed down.
  EXPECT_TRUE(s.community().guilds().isEmpty());
  EXPECT_FALSE(s.gateway().isConnected());
  // The token was written although the bootstrap failed, so a restart could still restore this
  // session.
  EXPECT_EQ(h.vault->stored(), s.session().refreshToken());

  service.clearRequestLog();
  await(s.session().retrySessionSetup(), 15000);
  EXPECT_FALSE(s.session().bootstrapPending());
  EXPECT_FALSE(s.session().retryingSessionSetup());
  EXPECT_TRUE(s.session().sessionSetupFailures().isEmpty());
  EXPECT_FALSE(s.community().guilds().isEmpty());
  // With the log cleared before the retry, this one request is the retry's own.
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /relationships")), 1);
  EXPECT_TRUE(h.waitForReady());
  // Registering while signed in only retries what is pending: nothing now.
  service.clearRequestLog();
  await(s.session().auth(QStringLiteral("register"), Json{{"email", "x@kivora.test"}}), 15000);
  EXPECT_FALSE(h.requests().contains(QStringLiteral("POST /auth/register")));
}

TEST_F(SessionSetup, AFailedTokenWriteStillBootstrapsAndIsRetried) {
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  // Set before the sign-in, so the very first write of the token fails.
  h.vault->setFailWrites(true);
  h.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(s.session().user());
  EXPECT_TRUE(s.session().persistencePending());
  EXPECT_FALSE(s.session().bootstrapPending());
  // The same map as for the bootstrap, here under the vault's name and with the error's type as
  // the value.
  EXPECT_EQ(s.session().sessionSetupFailures().value(QStringLiteral("vault")), QStringLiteral("VaultError"));
  EXPECT_EQ(s.session().sessionSetupNotice(), s.t(QStringLiteral("authSessionNotSaved")));
  EXPECT_FALSE(s.community().guilds().isEmpty()) << "the bootstrap did not run after the failed write";
  EXPECT_FALSE(h.vault->stored());

  // The vault still refuses. The retry returns without throwing and has to leave the stage
  // pending.
  await(s.session().retrySessionSetup(), 15000);
  EXPECT_TRUE(s.session().persistencePending()) << "a failing vault was reported as saved";
  h.vault->setFailWrites(false);
  await(s.session().retrySessionSetup(), 15000);
  EXPECT_FALSE(s.session().persistencePending());
  EXPECT_TRUE(s.session().sessionSetupFailures().isEmpty());
  // The session kept its token in memory all the while; the retry writes that one, with no new
  // sign-in.
  EXPECT_EQ(h.vault->stored(), s.session().refreshToken());
}

TEST_F(SessionSetup, ADuplicateRegistrationIsAConflictWithItsText) {
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  // The address belongs to the demo account, which the service already has. The refusal is not
  // thrown at the caller but left in the session's fields.
  await(s.session().auth(QStringLiteral("register"),
                         Json{{"email", demo::kEmail}, {"password", "another-password"}, {"accept_terms", true}}),
        15000);
  EXPECT_FALSE(s.session().user());
  EXPECT_TRUE(s.session().registerConflict());
  EXPECT_EQ(s.session().failure(), std::optional<QString>(s.t(QStringLiteral("authAccountExists"))));
  EXPECT_FALSE(s.session().authBusy());
  // A sign-in attempt afterwards clears the conflict.
  h.signIn(demo::kEmail, demo::kPassword);
  EXPECT_FALSE(s.session().registerConflict());
  EXPECT_TRUE(s.session().user());
}

}  // namespace
}  // namespace kivora::test
