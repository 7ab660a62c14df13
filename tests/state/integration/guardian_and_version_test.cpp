// Guardian-locked teens and the periodic client-version check against the
// development service.
#include <gtest/gtest.h>

#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/dev_service_admin.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// Checks the client state against a running service by the requests it sends and the values it
// ends up holding. The guardian tests patch the demo account's record before they sign in, because
// sign-in is what reads the age group, link, requests and controls. The request log is then
// cleared just before the step under test, so that contains and count speak only for that step.
// The version test needs no account: it moves a fake clock and changes the service's version
// answer between checks.
class GuardianAndVersion : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so a service that did not start is
  // reported once, with its own error.
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }
  // GoogleTest builds a new fixture object for each test. This member also outlives every
  // StateFixture, which is a local of the test body and keeps a pointer to it.
  DevServiceProcess service;
};

TEST_F(GuardianAndVersion, LockedTeenLandsOnTheFamilyPageWithTheGatewayConnected) {
  patchUser(
      service, QString::fromLatin1(demo::kUserId),
      {{"age_group", "teen"},
       {"guardian_link", "pending_confirmation"},
       {"family", {{"requests", Json::array({{{"id", "9"}, {"kind", "guardian_link"}, {"status", "pending"}}})}}}});
  StateFixture h({.service = &service});
  h.initialize();
  // Clearing between initialize and signIn leaves the start-up requests out of the checks below.
  service.clearRequestLog();
  h.signIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h.state;
  ASSERT_TRUE(s.session().user());
  EXPECT_TRUE(s.session().guardianLocked());
  EXPECT_EQ(s.navigation().page(), QStringLiteral("family"));
  // A locked account asks for its family requests instead of its guilds; that answer supplies
  // request 9.
  EXPECT_FALSE(h.requests().contains(QStringLiteral("GET /guilds")));
  EXPECT_TRUE(h.requests().contains(QStringLiteral("GET /family/requests")));
  ASSERT_TRUE(s.session().guardianRequest());
  EXPECT_EQ(stringAt(*s.session().guardianRequest(), "id"), QStringLiteral("9"));
  // No controls were seeded, and an absent control counts as not allowed.
  EXPECT_FALSE(s.session().guardianLiveAllowed());
  EXPECT_FALSE(s.session().guardianNotificationsAllowed());
  EXPECT_TRUE(h.waitForReady());

  // The guardian's approval links the account; the profile refresh lifts the
  // lock, reads the guardian's controls and loads the communities once.
  service.clearRequestLog();
  // Request 9 is listed again beside the new controls, so it is still pending when the approval is
  // posted to it.
  patchUser(service, QString::fromLatin1(demo::kUserId),
            {{"family",
              {{"requests", Json::array({{{"id", "9"}, {"kind", "guardian_link"}, {"status", "pending"}}})},
               {"controls", {{"live_allowed", true}}}}}});
  // The checks that follow do not poll, so this task must not finish before the profile refresh
  // and the guild load have.
  await(s.session().confirmGuardian(true), 15000);
  EXPECT_TRUE(h.requests().contains(QStringLiteral("POST /family/requests/9")));
  EXPECT_FALSE(s.session().guardianLocked());
  EXPECT_FALSE(s.session().guardianRequest());
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /guilds")), 1);
  // Read by the profile refresh and again by the bootstrap it starts.
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /family/") + demo::kUserId + QStringLiteral("/controls")), 2);
  EXPECT_TRUE(s.session().guardianLiveAllowed());
  EXPECT_FALSE(s.session().guardianNotificationsAllowed());
  EXPECT_EQ(stringAt(s.session().user()->json(), "guardian_link"), QStringLiteral("linked"));
  // The log was not cleared after the approval, so a count still at 1 shows that refreshing an
  // unlocked account does not load the guilds again.
  await(s.session().refreshProfile(), 15000);
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /guilds")), 1);
}

TEST_F(GuardianAndVersion, AGuardianDenialKeepsTheLockAndTheControlsOff) {
  patchUser(
      service, QString::fromLatin1(demo::kUserId),
      {{"age_group", "teen"},
       {"guardian_link", "pending_confirmation"},
       {"family", {{"requests", Json::array({{{"id", "9"}, {"kind", "guardian_link"}, {"status", "pending"}}})}}}});
  StateFixture h({.service = &service});
  h.initialize();
  h.signIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h.state;
  // Without a held request, the later check that it is gone could pass with nothing having been
  // answered.
  ASSERT_TRUE(s.session().guardianRequest());
  // Sign-in reads the profile too, so the log is emptied to make GET /users/@me count only if the
  // denial caused it.
  service.clearRequestLog();
  await(s.session().confirmGuardian(false), 15000);
  EXPECT_TRUE(h.requests().contains(QStringLiteral("POST /family/requests/9")));
  EXPECT_TRUE(h.requests().contains(QStringLiteral("GET /users/@me")));
  EXPECT_FALSE(s.session().guardianRequest());
  // Denying removes the request but not the lock, since the link never became "linked".
  EXPECT_TRUE(s.session().guardianLocked());
  EXPECT_FALSE(h.requests().contains(QStringLiteral("GET /guilds")));
  EXPECT_FALSE(s.session().guardianLiveAllowed());
  // The service recorded the denial.
  const Json state = service.state();
  for (const Json& u : state["users"]) {
    if (u.value("id", std::string()) == demo::kUserId) {
      EXPECT_EQ(u["family"]["requests"][0].value("status", std::string()), "denied");
    }
  }
}

TEST_F(GuardianAndVersion, ALinkedTeensControlsComeFromTheGuardian) {
  struct Row {
    const char* name;
    Json controls;
    bool live;
    bool notifications;
  };
  // Only a JSON true switches a control on. In the last row the text "true" and the number 1 both
  // leave it off.
  const Row rows[] = {{"live_only", {{"live_allowed", true}}, true, false},
                      {"both", {{"live_allowed", true}, {"notifications_allowed", true}}, true, true},
                      {"flags_as_text", {{"live_allowed", "true"}, {"notifications_allowed", 1}}, false, false}};
  for (const Row& row : rows) {
    // The reset has to come before the patch. Otherwise flags set true for "both" could carry over
    // into the next row.
    service.reset();
    patchUser(service, QString::fromLatin1(demo::kUserId),
              {{"age_group", "teen"}, {"guardian_link", "linked"}, {"family", {{"controls", row.controls}}}});
    StateFixture h({.service = &service});
    h.initialize();
    h.signIn(demo::kEmail, demo::kPassword);
    KivoraState& s = *h.state;
    ASSERT_TRUE(s.session().user()) << row.name;
    EXPECT_FALSE(s.session().guardianLocked()) << row.name;
    // A linked teen gets the guild list at sign-in, unlike one whose link is pending.
    EXPECT_FALSE(s.community().guilds().isEmpty()) << row.name;
    EXPECT_EQ(s.session().guardianLiveAllowed(), row.live) << row.name;
    EXPECT_EQ(s.session().guardianNotificationsAllowed(), row.notifications) << row.name;
  }
}

TEST_F(GuardianAndVersion, VersionCheckFollowsTheServiceEvery21600Seconds) {
  // With the state's timers on h.clock, six hours pass in one advance call.
  StateFixture h({.service = &service, .stateOnFakeClock = true});
  h.initialize();
  KivoraState& s = *h.state;
  // The revision rises with each finished check. It is polled because the answer still comes from
  // the service process in real time.
  ASSERT_TRUE(waitUntil([&] { return s.session().clientVersionRevision() >= 1; }, 10000));
  EXPECT_EQ(s.session().clientVersion().status, ClientVersionStatus::current);
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /client/version")), 1);

  // This build is 0.3.88, below the minimum of 0.4.0, so it is unsupported. The spaces around the
  // reason must be trimmed.
  service.setFaults({{"client_version", {{"minimum", "0.4.0"}, {"latest", "0.4.0"}, {"reason", " too old "}}}});
  // One millisecond short of the period must send nothing; the next one starts the check.
  h.clock.advance(SessionArea::kClientVersionPeriodMs - 1);
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /client/version")), 1);
  h.clock.advance(1);
  ASSERT_TRUE(waitUntil([&] { return s.session().clientVersionRevision() >= 2; }, 10000));
  EXPECT_EQ(s.session().clientVersion().status, ClientVersionStatus::unsupported);
  EXPECT_EQ(s.session().clientVersion().reason, QStringLiteral("too old"));

  // 0.3.88 now lies between the minimum 0.3.0 and the latest 0.3.95, so it is outdated but still
  // supported.
  service.setFaults({{"client_version", {{"minimum", "0.3.0"}, {"latest", "0.3.95"}}}});
  h.clock.advance(SessionArea::kClientVersionPeriodMs);
  ASSERT_TRUE(waitUntil([&] { return s.session().clientVersionRevision() >= 3; }, 10000));
  EXPECT_EQ(s.session().clientVersion().status, ClientVersionStatus::outdated);
  // The query names this build.
  for (const Json& entry : service.requestLog())
    if (entry.value("path", std::string()) == "/api/v1/client/version") {
      // Searching the dumped query finds the values whatever their keys are called. The plus sign
      // must arrive as a plus.
      const std::string query = dumpJson(entry.value("query", Json()));
      EXPECT_NE(query.find("0.3.88+101"), std::string::npos) << query;
      EXPECT_NE(query.find("linux"), std::string::npos) << query;
    }
}

}  // namespace
}  // namespace kivora::test
