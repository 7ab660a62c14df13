// Guardian-locked teens and the periodic client-version check against the
// development service.
#include <gtest/gtest.h>

#include "state/integration/state_harness.h"

namespace kivora::test {
namespace {

class GuardianAndVersion : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }
  DevServiceProcess service;
};

TEST_F(GuardianAndVersion, LockedTeenLandsOnTheFamilyPageWithTheGatewayConnected) {
  patchUser(service, QString::fromLatin1(demo::kUserId),
            {{"age_group", "teen"},
             {"guardian_link", "pending_confirmation"},
             {"family", {{"requests", Json::array({{{"id", "9"}, {"kind", "guardian_link"}, {"status", "pending"}}})}}}});
  StateHarness h(service);
  h.initialize();
  service.clearRequestLog();
  h.signIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h.state;
  ASSERT_TRUE(s.user);
  EXPECT_TRUE(s.guardianLocked());
  EXPECT_EQ(s.page, QStringLiteral("family"));
  EXPECT_FALSE(h.requests().contains(QStringLiteral("GET /guilds")));
  EXPECT_FALSE(s.guardianLiveAllowed);
  EXPECT_FALSE(s.guardianNotificationsAllowed);
  EXPECT_TRUE(h.waitForReady());

  // The guardian linked the account: the profile refresh lifts the lock and
  // loads the communities once; a second refresh loads nothing more.
  service.clearRequestLog();
  patchUser(service, QString::fromLatin1(demo::kUserId),
            {{"guardian_link", "linked"}});
  await(s.refreshProfile(), 15000);
  EXPECT_FALSE(s.guardianLocked());
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /guilds")), 1);
  await(s.refreshProfile(), 15000);
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /guilds")), 1);
}

TEST_F(GuardianAndVersion, VersionCheckFollowsTheServiceEvery21600Seconds) {
  FakeClock clock;
  StateHarness h(service, std::nullopt, &clock);
  h.initialize();
  KivoraState& s = *h.state;
  ASSERT_TRUE(waitUntil([&] { return s.clientVersionRevision >= 1; }, 10000));
  EXPECT_EQ(s.clientVersion.status, ClientVersionStatus::current);
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /client/version")), 1);

  service.setFaults({{"client_version", {{"minimum", "0.4.0"}, {"latest", "0.4.0"}, {"reason", " too old "}}}});
  clock.advance(KivoraState::kClientVersionPeriodMs - 1);
  EXPECT_EQ(h.requests().count(QStringLiteral("GET /client/version")), 1);
  clock.advance(1);
  ASSERT_TRUE(waitUntil([&] { return s.clientVersionRevision >= 2; }, 10000));
  EXPECT_EQ(s.clientVersion.status, ClientVersionStatus::unsupported);
  EXPECT_EQ(s.clientVersion.reason, QStringLiteral("too old"));

  service.setFaults({{"client_version", {{"minimum", "0.3.0"}, {"latest", "0.3.95"}}}});
  clock.advance(KivoraState::kClientVersionPeriodMs);
  ASSERT_TRUE(waitUntil([&] { return s.clientVersionRevision >= 3; }, 10000));
  EXPECT_EQ(s.clientVersion.status, ClientVersionStatus::outdated);
  // The query names this build.
  for (const Json& entry : service.requestLog())
    if (entry.value("path", std::string()) == "/api/v1/client/version") {
      const std::string query = dumpJson(entry.value("query", Json()));
      EXPECT_NE(query.find("0.3.88+101"), std::string::npos) << query;
      EXPECT_NE(query.find("linux"), std::string::npos) << query;
    }
}

}  // namespace
}  // namespace kivora::test
