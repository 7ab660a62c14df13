// The community state against the development service: one account's rail
// never reaching the next account on the same computer, a rail edit reaching
// the account's other session, recipients completed with one request, a
// badge event beating a running lookup, a style report that outlives its
// session, social invitations and link previews as the service answers them.
#include <gtest/gtest.h>

#include <QTest>

#include "data/api_error.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/dev_service_admin.h"
#include "support/dev_service_process.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace community_flow_tests {

// The second account, for tests that sign in another user or look one up by id.
constexpr const char* kMarinaEmail = "marina@kivora.test";
constexpr const char* kMarinaPassword = "kivora-marina";
constexpr const char* kMarinaId = "100000000000000002";
constexpr const char* kLounge = "200000000000000001";
constexpr const char* kNews = "200000000000000003";

// Builds the wire form of a rail, in the order given: railOf({kNews}) is
// [{"type":"guild","id":"200000000000000003"}]. It starts from Json::array(), so an empty list
// gives [] and not null, and the result can be compared directly with railToJson().
Json railOf(std::initializer_list<const char*> guilds) {
  Json items = Json::array();
  for (const char* id : guilds) items.push_back(Json{{"type", "guild"}, {"id", id}});
  return items;
}

// GoogleTest builds a new fixture for each test, so every test has its own service process, and
// revisions, faults and the request log start fresh. The StateFixtures point to the service and
// are locals of the test bodies, so they are destroyed before it.
class CommunityFlows : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
  // service.
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }

  // Returns a session that has signed in and waited for READY. ASSERT_* needs a void function, so
  // a missing READY is recorded with EXPECT_TRUE and the caller carries on.
  std::unique_ptr<StateFixture> signedIn(const char* email, const char* password) {
    auto h = std::make_unique<StateFixture>(StateFixture::Options{.service = &service});
    h->initialize();
    h->signIn(email, password);
    EXPECT_TRUE(h->waitForReady());
    return h;
  }
  // Saves a rail for an account straight on the service until its revision
  // reaches `revision`.
  void serveRail(const QString& token, Json items, int revision) {
    // The loop counts saves and does not read the revision back, so the account must start without
    // a saved rail: nine PUTs then lead to revision 9.
    for (int i = 0; i < revision; ++i) {
      const Json body = {{"items", items}};
      const auto r = service.request("PUT", QStringLiteral("/api/v1/users/@me/guild-rail"), &body,
                                     {{"Authorization", QByteArray("Bearer ") + token.toUtf8()}});
      // ASSERT_EQ leaves only this helper. The calling test continues and has to check the
      // revision it depends on itself.
      ASSERT_EQ(r.status, 200) << r.body.toStdString();
    }
  }
  // Returns the logged requests as "METHOD path" lines that start with the prefix, so longer paths
  // match too. Tests use it to count requests, and to learn that a delayed request has reached the
  // service while its answer is still held back.
  QStringList logged(const char* prefix) {
    QStringList out;
    for (const Json& entry : service.requestLog()) {
      const QString line = QString::fromStdString(entry.value("method", std::string())) + QLatin1Char(' ') +
                           QString::fromStdString(entry.value("path", std::string()));
      if (line.startsWith(QLatin1String(prefix))) out << line;
    }
    return out;
  }

  DevServiceProcess service;
};

TEST_F(CommunityFlows, TheNextAccountOnThisComputerFindsNothingOfThePreviousRail) {
  auto h = signedIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h->state;
  // The first account gets the higher revision on purpose. If 9 survived the logout, the second
  // account's revision 2 would look out of date and be ignored.
  serveRail(*s.api().accessToken(), railOf({kNews, kLounge}), 9);
  await(s.community().loadGuildRail(), 10000);
  ASSERT_EQ(s.community()._railRevision(), 9);
  await(s.logout(), 15000);
  EXPECT_TRUE(s.community().railItems().isEmpty());
  EXPECT_EQ(s.community()._railRevision(), 0);

  h->signIn(kMarinaEmail, kMarinaPassword);
  ASSERT_TRUE(s.session().user());
  serveRail(*s.api().accessToken(), railOf({kNews}), 2);
  // serveRail() has just sent PUTs of its own, which would otherwise count in the check at the end
  // that the state sent none.
  service.clearRequestLog();
  await(s.community().loadGuildRail(), 10000);
  EXPECT_EQ(s.community()._railRevision(), 2) << "revision 2 is not older than anything of this account";
  EXPECT_EQ(railToJson(s.community().railItems()), railOf({kNews}));
  // The key ends in the account id. A missing entry becomes an empty string, so having nothing
  // stored also passes.
  const QString stored = h->prefs().getString(QStringLiteral("guild-rail:") + kMarinaId).value_or(QString());
  EXPECT_FALSE(stored.contains(QLatin1String(kLounge))) << "nothing of the first account is stored for the second";
  EXPECT_TRUE(logged("PUT /api/v1/users/@me/guild-rail").isEmpty()) << "nor sent";
}

TEST_F(CommunityFlows, ARailSaveAnsweredAfterTheAccountChangedChangesNothing) {
  auto h = signedIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h->state;
  // The answer is held back for 1.5 seconds, long enough for the account to change while the save
  // is running.
  service.setFaults(
      {{"http", {{{"method", "PUT"}, {"path_prefix", "/api/v1/users/@me/guild-rail"}, {"delay_head_ms", 1500}}}}});
  // A QCoro task starts running when it is called, so the request goes out now and is awaited only
  // after the second sign-in.
  QCoro::Task<void> saving = s.community().arrangeRail(RailNodes{RailGuild{kLounge}});
  ASSERT_TRUE(waitUntil([&] { return !logged("PUT /api/v1/users/@me/guild-rail").isEmpty(); }, 5000));
  // There is no logout in between: the second sign-in alone has to detach the running save from
  // the state.
  h->signIn(kMarinaEmail, kMarinaPassword);
  ASSERT_EQ(s.session().user()->id(), QString::fromLatin1(kMarinaId));
  try {
    // Waiting for the save to finish makes the checks below look at the state after it. An
    // exception it throws would surface here, hence the try block.
    await(std::move(saving), 10000);
  } catch (...) {
    ADD_FAILURE() << "the late answer reached the caller";
  }
  EXPECT_TRUE(s.community().railItems().isEmpty());
  EXPECT_EQ(s.community()._railRevision(), 0);
  // The second account's own (empty) rail may be stored by its sign-in;
  // the first account's saved list never is.
  const QString stored = h->prefs().getString(QStringLiteral("guild-rail:") + kMarinaId).value_or(QString());
  EXPECT_FALSE(stored.contains(QLatin1String(kLounge))) << stored.toStdString();
}

TEST_F(CommunityFlows, ARailEditReachesTheAccountsOtherSession) {
  auto first = signedIn(demo::kEmail, demo::kPassword);
  auto second = signedIn(demo::kEmail, demo::kPassword);
  // DropAt{0} puts the guild first, which is why the last check looks at the front of the other
  // session's rail.
  await(first->state->community().dragGuildInRail(kNews, DropAt{0}), 10000);
  ASSERT_TRUE(waitUntil([&] { return second->state->community()._railRevision() >= 1; }, 5000)) << "GUILD_RAIL_UPDATE";
  EXPECT_EQ(railToJson(second->state->community().railItems()), railToJson(first->state->community().railItems()));
  const RailNodes drawn = second->state->community().guildRail();
  ASSERT_FALSE(drawn.isEmpty());
  // A rail node need not be a guild, so this is asserted before the result is dereferenced.
  ASSERT_TRUE(asGuild(drawn.front()));
  EXPECT_EQ(asGuild(drawn.front())->id, QString::fromLatin1(kNews));
}

TEST_F(CommunityFlows, TwoRecipientCompletionsSendOneRequest) {
  auto h = signedIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h->state;
  // Copies the DMs with their recipients cut down to bare ids, so that names have to be looked up
  // again. Only the copies change until setDms() hands them over.
  std::vector<Json> dms;
  for (const Channel& c : s.community().dms()) {
    Json bare = c.json();
    for (Json& r : bare["recipients"]) r = Json{{"id", r["id"]}};
    dms.push_back(bare);
  }
  // The delay keeps the first lookup open while the second completion starts, so the two really
  // overlap.
  service.setFaults(
      {{"http", {{{"method", "GET"}, {"path_prefix", "/api/v1/users/100000000000000002"}, {"delay_head_ms", 500}}}}});
  // Drops lookups made during sign-in, which would spoil the count.
  service.clearRequestLog();
  s.community().setDms(dms);
  QCoro::Task<void> again = s.community().hydrateDmRecipients();
  await(std::move(again), 10000);
  ASSERT_TRUE(waitUntil(
      [&] {
        // A DM that is not in the list yields false, so the wait runs into its timeout and fails.
        for (const Channel& c : s.community().dms())
          if (c.id() == QLatin1String("300000000000000901"))
            return !stringAt(c.json()["recipients"][1], "username").isEmpty();
        return false;
      },
      5000));
  // Two would mean that the completions did not share a lookup, zero that none was made.
  EXPECT_EQ(logged("GET /api/v1/users/100000000000000002").size(), 1);
}

TEST_F(CommunityFlows, ABadgeEventBeatsARunningLookup) {
  auto h = signedIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h->state;
  // The badge is granted first, so that its absence at the end is a change and not the starting
  // state.
  adminCall(service, "POST", QStringLiteral("/_dev/users/100000000000000004/gm"), Json{{"gm", true}});
  ASSERT_TRUE(waitUntil(
      [&] {
        // This User holds nothing but an id, so the mark has to come from what the community state
        // knows.
        return s.community().hasGameMasterBadge(User(Json{{"id", "100000000000000004"}}));
      },
      5000));
  service.setFaults(
      {{"http", {{{"method", "GET"}, {"path_prefix", "/api/v1/users/100000000000000004"}, {"delay_head_ms", 1200}}}}});
  // The lists hold no copy of this user with a mark, so the refresh asks.
  s.community().setDms({});
  s.community().setRelationships({});
  s.community().refreshGameMasterBadges();
  // The lookup must be under way before the badge is taken away, or there would be no race to
  // test.
  ASSERT_TRUE(waitUntil([&] { return !logged("GET /api/v1/users/100000000000000004").isEmpty(); }, 5000));
  adminCall(service, "POST", QStringLiteral("/_dev/users/100000000000000004/gm"), Json{{"gm", false}});
  // Puts the mark on the user record again, so that the lookup's answer can contradict the event.
  patchUser(service, QStringLiteral("100000000000000004"), {{"flags", {{"gm", true}}}});
  ASSERT_TRUE(waitUntil(
      [&] {
        return !s.community().hasGameMasterBadge(User(Json{{"id", "100000000000000004"}}));
      },
      5000));
  // Outlasts the 1200 ms delay, so the late answer has had time to arrive before the badge is
  // checked again.
  QTest::qWait(1500);
  EXPECT_FALSE(s.community().hasGameMasterBadge(User(Json{{"id", "100000000000000004"}}))) << "the event wins";
}

TEST_F(CommunityFlows, AStyleReportJustBeforeLogoutFailsSessionChanged) {
  auto h = signedIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h->state;
  ASSERT_TRUE(s.community().typingStyleEnabled()) << "READY announced typing styles";
  service.setFaults(
      {{"http", {{{"method", "POST"}, {"path_prefix", "/api/v1/digitando/denunciar"}, {"delay_head_ms", 800}}}}});
  // Starts empty, so a report that never ends can be told from one that succeeds ("none") and one
  // that fails with a code.
  QString code;
  // The pointers are parameters because a coroutine copies those into its frame, while captures
  // would stay in the lambda object. Both targets must outlive the task.
  auto report = [](CommunityArea* c, QString* code) -> QCoro::Task<void> {
    try {
      QCoro::Task<Json> sending = c->reportTypingStyle(QStringLiteral("faisca"), QStringLiteral("ofensivo"), QString());
      co_await std::move(sending);
      *code = QStringLiteral("none");
    } catch (const ApiError& e) {
      *code = e.code();
    }
  };
  QCoro::Task<void> reporting = report(&s.community(), &code);
  ASSERT_TRUE(waitUntil([&] { return !logged("POST /api/v1/digitando/denunciar").isEmpty(); }, 5000));
  // Logout is started but not yet awaited, so it overlaps with the report that is still
  // unanswered.
  QCoro::Task<void> out = s.logout();
  await(std::move(reporting), 10000);
  await(std::move(out), 15000);
  EXPECT_EQ(code, "session_changed");
}

TEST_F(CommunityFlows, SocialInvitationsAndLinkPreviewsAsTheServiceAnswersThem) {
  auto h = signedIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h->state;
  ASSERT_TRUE(waitUntil([&] { return s.community().socialInvitationsLoaded() == true; }, 5000));
  const int seeded = static_cast<int>(s.community().socialInvitations().size());
  EXPECT_GE(seeded, 1);
  for (const SocialInvitation& i : s.community().socialInvitations())
    EXPECT_TRUE(i.expiresAt.has_value()) << i.id.toStdString();
  // The id is copied, because declining removes the entry it comes from.
  const QString first = s.community().socialInvitations().front().id;
  EXPECT_TRUE(await(s.community().respondToSocialInvitation(first, QStringLiteral("decline")), 10000));
  ASSERT_TRUE(
      waitUntil([&] { return static_cast<int>(s.community().socialInvitations().size()) == seeded - 1; }, 5000));
  // Five minutes keep the invitation from expiring while the test runs.
  adminCall(
      service, "POST", QStringLiteral("/_dev/invitations"),
      Json{{"to", demo::kUserId},
           {"expires_in_minutes", 5},
           {"invitation", {{"id", "invite-800000000000000001"}, {"kind", "group"}, {"sender", {{"id", kMarinaId}}}}}});
  ASSERT_TRUE(waitUntil(
      [&] {
        // With one seeded invitation the list is empty after the decline, and front() must not be
        // called on an empty list.
        return !s.community().socialInvitations().isEmpty() &&
               s.community().socialInvitations().front().id == QLatin1String("invite-800000000000000001");
      },
      5000))
      << "SOCIAL_INVITATION_UPDATE";

  const std::optional<Json> preview =
      await(s.community().linkPreview(QStringLiteral("https://kivora.test/blog/launch")), 10000);
  ASSERT_TRUE(preview.has_value());
  EXPECT_FALSE(stringAt(*preview, "title").isEmpty());
  // An address the service has no preview for gives an empty optional, not an exception.
  EXPECT_FALSE(await(s.community().linkPreview(QStringLiteral("https://unknown.test/")), 10000).has_value());
}

}  // namespace community_flow_tests
}  // namespace kivora::test
