// The gateway at "/gateway?v=1": hello, identify, READY, ping/pong, resume
// and event delivery, with a real QWebSocket over loopback.
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"
#include "devservice/integration/gateway_client.h"

#include <QUrl>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <memory>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

class DevServiceGateway : public DevServiceSuite {
 protected:
  // A login that yields no session gives an empty token. ready() then reports the missing READY,
  // because the gateway closes on an empty token.
  static std::string accessOf(const char* email, const char* password) {
    const Json session = service->login(email, password);
    return session.is_object() ? session["access"].get<std::string>() : std::string();
  }
  // Connects, identifies and waits for READY.
  std::unique_ptr<GatewayClient> ready(const std::string& access) {
    auto client = std::make_unique<GatewayClient>(service->gatewayUrl());
    if (!client->waitForOp("hello")) {
      // ADD_FAILURE is used because the ASSERT macros cannot return from a function with a result.
      // The client is handed back even so, and callers never receive a null pointer.
      ADD_FAILURE() << "no hello";
      return client;
    }
    // Identify follows hello, since the service opens the conversation.
    client->send(
        {{"op", "identify"}, {"d", {{"token", access}, {"device", {{"platform", "linux"}, {"name", "test"}}}}}});
    if (!client->waitForEvent("READY")) ADD_FAILURE() << "no READY";
    return client;
  }
};

TEST_F(DevServiceGateway, HelloCarriesTheHeartbeatInterval) {
  GatewayClient client(service->gatewayUrl());
  const auto hello = client.waitForOp("hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["d"]["interval"], 30000);

  service->setFaults({{"gateway.heartbeat_interval", 150}});
  // The interval is told in hello, at the start of a connection, so a new connection is needed to
  // see the changed knob.
  GatewayClient fast(service->gatewayUrl());
  const auto fastHello = fast.waitForOp("hello");
  ASSERT_TRUE(fastHello);
  EXPECT_EQ((*fastHello)["d"]["interval"], 150);
}

TEST_F(DevServiceGateway, IdentifyGivesReadyWithTheAccountSnapshot) {
  auto client = ready(accessOf(demo::kEmail, demo::kPassword));
  // ready() has already waited for this frame. Received frames are kept and searched again, so the
  // second wait finds the same one.
  const auto frame = client->waitForEvent("READY");
  ASSERT_TRUE(frame);
  EXPECT_TRUE((*frame)["s"].is_number_integer());
  const Json& d = (*frame)["d"];
  EXPECT_EQ(d["user"]["id"], demo::kUserId);
  EXPECT_FALSE(d["user"].contains("password"));
  // These three counts come from the seed and must change along with it.
  EXPECT_EQ(d["guilds"].size(), 3u);
  EXPECT_EQ(d["dms"].size(), 6u);
  EXPECT_EQ(d["relationships"].size(), 67u);
  EXPECT_TRUE(d["settings"].is_object());
  EXPECT_FALSE(d["gateway_session_id"].get<std::string>().empty());
  // The same id is given under two names, and a client may read either.
  EXPECT_EQ(d["session_id"], d["gateway_session_id"]);
  EXPECT_FALSE(d["session_family"].get<std::string>().empty());
  std::set<std::string> presenceIds;
  for (const Json& p : d["presences"]) presenceIds.insert(p["user_id"].get<std::string>());
  EXPECT_TRUE(presenceIds.count(demo::kFriendMarinaId) && presenceIds.count(demo::kFriendTomasId));
  // Without this check an empty list would pass the loop below without testing anything.
  ASSERT_FALSE(d["read_states"].empty());
  for (const Json& r : d["read_states"]) {
    EXPECT_TRUE(r["channel_id"].is_string());
    EXPECT_TRUE(r.contains("last_read_id"));
    EXPECT_TRUE(r["mention_count"].is_number_integer());
  }
}

TEST_F(DevServiceGateway, PingIsAnsweredWithPong) {
  auto client = ready(accessOf(demo::kEmail, demo::kPassword));
  // Remembers how many frames have come, so that the wait looks only at later ones.
  const size_t before = client->frames.size();
  // The null seq is what a client sends when it has no event number to report.
  client->send({{"op", "ping"}, {"d", {{"seq", nullptr}}}});
  const auto pong = client->waitForOp("pong", 5000, before);
  ASSERT_TRUE(pong);
  // The whole frame is compared, so a pong carries neither data nor a sequence number.
  EXPECT_EQ(*pong, (Json{{"op", "pong"}}));
}

TEST_F(DevServiceGateway, WithheldPongsAreCountedDown) {
  auto client = ready(accessOf(demo::kEmail, demo::kPassword));
  // The knob is a count, not a switch: the first of the two pings uses it up and the second is
  // answered.
  service->setFaults({{"gateway.withhold_pongs", 1}});
  size_t before = client->frames.size();
  client->send({{"op", "ping"}, {"d", {{"seq", 0}}}});
  client->send({{"op", "ping"}, {"d", {{"seq", 0}}}});
  ASSERT_TRUE(client->waitForOp("pong", 5000, before));
  // Only the second ping was answered.
  waitUntil([] { return false; }, 100);
  size_t pongs = 0;
  // Event frames may lack "op", so the default keeps them out of the sum. The pause before this
  // gives an unwanted second pong time to arrive.
  for (size_t i = before; i < client->frames.size(); ++i) pongs += client->frames[i].value("op", "") == "pong";
  EXPECT_EQ(pongs, 1u);
}

TEST_F(DevServiceGateway, BadTokensCloseWith4004) {
  // An empty token, one of no known shape, and one with the three dotted parts of a signed token
  // but no valid content.
  for (const std::string& token : {std::string(), std::string("garbage"), std::string("a.b.c")}) {
    GatewayClient client(service->gatewayUrl());
    ASSERT_TRUE(client.waitForOp("hello"));
    client.send({{"op", "identify"}, {"d", {{"token", token}}}});
    ASSERT_TRUE(client.waitClosed()) << token;
    EXPECT_EQ(client.closeCode, 4004) << token;
  }
}

TEST_F(DevServiceGateway, LogoutClosesTheLineagesConnectionsWith4003) {
  const Json session = service->login(demo::kEmail, demo::kPassword);
  const std::string access = session["access"].get<std::string>();
  auto client = ready(access);
  // Logout is given only the refresh token, yet it also ends the gateway connection that was
  // opened with the matching access token.
  const Json body = {{"refresh", session["refresh"]}};
  ASSERT_EQ(service->api("POST", "/auth/logout", &body).status, 204);
  ASSERT_TRUE(client->waitClosed());
  EXPECT_EQ(client->closeCode, 4003);

  // The revoked token cannot identify again either.
  GatewayClient again(service->gatewayUrl());
  ASSERT_TRUE(again.waitForOp("hello"));
  again.send({{"op", "identify"}, {"d", {{"token", access}}}});
  ASSERT_TRUE(again.waitClosed());
  // A revoked token is told apart from an unknown one: 4003 here, 4004 for the bad tokens above.
  EXPECT_EQ(again.closeCode, 4003);
}

TEST_F(DevServiceGateway, OpsBeforeIdentifyAndMalformedFramesAreIgnored) {
  GatewayClient client(service->gatewayUrl());
  ASSERT_TRUE(client.waitForOp("hello"));
  client.sendRaw(QStringLiteral("{not json"));
  client.sendRaw(QStringLiteral("[1,2,3]"));
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end.
  client.sendBinary(QByteArray("\x00\x01\x02", 3));
  client.send({{"op", "focus"}, {"d", {{"active", true}}}});
  client.send({{"op", "no-such-op"}});
  // Unlike the frames before it, this one is acted on: an identify without usable data counts as
  // one with a bad token and closes with 4004.
  client.send({{"op", "identify"}, {"d", "not an object"}});
  ASSERT_TRUE(client.waitClosed());
  EXPECT_EQ(client.closeCode, 4004);
  // The malformed frames must not bring the process down either.
  EXPECT_TRUE(service->running());
}

TEST_F(DevServiceGateway, DispatchedEventsReachOnlyTheirAudience) {
  auto demoClient = ready(accessOf(demo::kEmail, demo::kPassword));
  auto marinaClient = ready(accessOf(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword));
  // The list names the users who may receive the event; the next call leaves it out and so reaches
  // both clients.
  const qint64 s1 = service->dispatch("TEST_EVENT", {{"n", 1}}, {demo::kUserId});
  const qint64 s2 = service->dispatch("TEST_EVENT", {{"n", 2}});
  // Sequence numbers grow across all events, whoever they are meant for.
  EXPECT_GT(s2, s1);

  const auto second =
      demoClient->waitFor([](const Json& f) { return f.value("t", "") == "TEST_EVENT" && f["d"]["n"] == 2; });
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["s"], s2);
  // This event came before the one already waited for and is found among the frames that were
  // kept.
  EXPECT_TRUE(demoClient->waitFor([](const Json& f) { return f.value("t", "") == "TEST_EVENT" && f["d"]["n"] == 1; }));

  // Waiting for the later event first gives the next check its meaning: had the first event been
  // sent to marina too, it would have arrived by now.
  ASSERT_TRUE(
      marinaClient->waitFor([](const Json& f) { return f.value("t", "") == "TEST_EVENT" && f["d"]["n"] == 2; }));
  for (const Json& f : marinaClient->frames) EXPECT_FALSE(f.value("t", "") == "TEST_EVENT" && f["d"]["n"] == 1);
}

TEST_F(DevServiceGateway, ResumeReplaysExactlyWhatWasMissed) {
  const std::string access = accessOf(demo::kEmail, demo::kPassword);
  std::string sessionId;
  qint64 lastSeen = 0;
  {
    // The client lives only in this block. Leaving it ends the connection, so the events
    // dispatched afterwards are missed.
    auto client = ready(access);
    const auto readyFrame = client->waitForEvent("READY");
    ASSERT_TRUE(readyFrame);
    sessionId = (*readyFrame)["d"]["gateway_session_id"].get<std::string>();
    // The number of the last event the client saw, which it later reports as the point to resume
    // from.
    lastSeen = service->dispatch("TEST_EVENT", {{"n", 1}});
    ASSERT_TRUE(client->waitForEvent("TEST_EVENT"));
  }
  const qint64 missedA = service->dispatch("TEST_EVENT", {{"n", 2}});
  // Sits between the two missed events and takes a sequence number, but it is meant for marina and
  // must not be replayed to demo.
  service->dispatch("OTHER_USER_EVENT", {{"n", 3}}, {demo::kFriendMarinaId});
  const qint64 missedB = service->dispatch("TEST_EVENT", {{"n", 4}});

  GatewayClient again(service->gatewayUrl());
  ASSERT_TRUE(again.waitForOp("hello"));
  again.send({{"op", "resume"},
              {"d", {{"token", access}, {"device", Json::object()}, {"seq", lastSeen}, {"session_id", sessionId}}}});
  const auto resumed = again.waitForOp("resumed");
  ASSERT_TRUE(resumed);
  EXPECT_EQ((*resumed)["d"]["session_id"], sessionId);
  // The resumed frame carries the number of the newest replayed event, so the client knows where
  // it stands.
  EXPECT_EQ((*resumed)["s"], missedB);
  std::vector<qint64> replayed;
  // Only event frames have "t", so hello and resumed are left out. Of the events n = 1 to 4, just
  // 2 and 4 must remain: 1 was already seen and 3 belongs to someone else.
  for (const Json& f : again.frames)
    if (f.contains("t")) replayed.push_back(f["s"].get<qint64>());
  EXPECT_EQ(replayed, (std::vector<qint64>{missedA, missedB}));
}

TEST_F(DevServiceGateway, ResumeOfAnUnknownSessionGetsAFreshReady) {
  const std::string access = accessOf(demo::kEmail, demo::kPassword);
  GatewayClient client(service->gatewayUrl());
  ASSERT_TRUE(client.waitForOp("hello"));
  // The token is valid and only the session is unknown, so the service starts a new session and
  // does not close the connection.
  client.send({{"op", "resume"}, {"d", {{"token", access}, {"seq", 5}, {"session_id", "gw_unknown"}}}});
  const auto readyFrame = client.waitForEvent("READY");
  ASSERT_TRUE(readyFrame);
  EXPECT_NE((*readyFrame)["d"]["gateway_session_id"], "gw_unknown");
  // This wait is meant to run out: READY replaces resumed, and the two are not both sent.
  EXPECT_FALSE(client.waitForOp("resumed", 200));
}

TEST_F(DevServiceGateway, OtherPathsAndVersionsAreRefused) {
  for (const QString& path : {QStringLiteral("/gateway?v=2"), QStringLiteral("/elsewhere")}) {
    // The address is built by hand because gatewayUrl() already holds the accepted path and
    // version.
    GatewayClient client(service->baseUrl().replace(QStringLiteral("http://"), QStringLiteral("ws://")) + path);
    ASSERT_TRUE(client.waitClosed()) << path.toStdString();
    // The refusal comes before hello, so a client on the wrong version receives no frame at all.
    EXPECT_TRUE(client.frames.empty()) << path.toStdString();
  }
}

// The community events the client keeps its copies with: a thread reply
// tells the root's new summary, an onboarding answer gives the roles its
// options name, and a feature turned off answers as a service without it.
TEST_F(DevServiceGateway, AThreadReplyTellsTheRootsNewSummary) {
  const std::string access = accessOf(demo::kEmail, demo::kPassword);
  auto client = ready(access);
  const QString token = QString::fromStdString(access);
  const QString messages = QStringLiteral("/channels/300000000000000102/messages");
  Json body = {{"content", "a thread starts"}};
  const auto root = service->api("POST", messages, &body, token);
  ASSERT_EQ(root.status, 200) << root.body.toStdString();
  const std::string rootId = root.json["id"];
  // Marks the point before the reply, so that the wait accepts only an update the reply caused.
  const size_t from = client->frames.size();
  // thread_root_id is all that makes this a reply; it goes to the same channel address as the
  // root.
  body = {{"content", "first reply"}, {"thread_root_id", rootId}};
  const auto reply = service->api("POST", messages, &body, token);
  ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  const auto update = client->waitForEvent("THREAD_UPDATE", 5000, from);
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["d"]["root_id"], rootId);
  EXPECT_EQ((*update)["d"]["channel_id"], "300000000000000102");
  // The count covers replies and not the root, so one reply makes it 1.
  EXPECT_EQ((*update)["d"]["thread"]["count"], 1);
  EXPECT_EQ((*update)["d"]["thread"]["last_authors"], Json::array({demo::kUserId}));

  // A new mark is needed here. Searching from the old one would find the earlier update, with a
  // count of 1, again.
  const size_t beforeDelete = client->frames.size();
  const auto removed =
      service->api("DELETE", messages + QLatin1Char('/') + QString::fromStdString(reply.json["id"]), nullptr, token);
  ASSERT_EQ(removed.status, 204) << removed.body.toStdString();
  const auto emptied = client->waitForEvent("THREAD_UPDATE", 5000, beforeDelete);
  ASSERT_TRUE(emptied);
  // Deleting the only reply is announced as well, with the count back at 0, so clients can drop
  // the thread summary.
  EXPECT_EQ((*emptied)["d"]["thread"]["count"], 0);
}

TEST_F(DevServiceGateway, AnOnboardingAnswerGivesTheRolesItsOptionsName) {
  const QString owner = QString::fromStdString(accessOf(demo::kEmail, demo::kPassword));
  // Tomas holds no role in the Lounge yet.
  const std::string tomasAccess = accessOf(demo::kFriendTomasEmail, demo::kFriendTomasPassword);
  // The owner listens and not tomas, which shows that a role change is told to other members of
  // the guild.
  auto observer = ready(accessOf(demo::kEmail, demo::kPassword));
  const QString path = QStringLiteral("/guilds/200000000000000001/onboarding");
  // The option "paint" names one role the guild has and one, "999", that it lacks, while "watch"
  // names none.
  const Json questionnaire = {
      {"enabled", true},
      {"questions",
       Json::array({{{"id", "q1"},
                     {"options", Json::array({{{"id", "paint"}, {"role_ids", {"500000000000000012", "999"}}},
                                              {{"id", "watch"}}})}}})}};
  ASSERT_EQ(service->api("PUT", path, &questionnaire, owner).status, 200);
  const size_t from = observer->frames.size();
  // Answers map a question's id to the ids of the options chosen for it.
  const Json answers = {{"answers", {{"q1", {"paint"}}}}};
  const auto answered =
      service->api("PUT", path + QStringLiteral("/answers"), &answers, QString::fromStdString(tomasAccess));
  ASSERT_EQ(answered.status, 200) << answered.body.toStdString();
  const auto update = observer->waitForEvent("GUILD_MEMBER_UPDATE", 5000, from);
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["d"]["guild_id"], "200000000000000001");
  EXPECT_EQ((*update)["d"]["user"]["id"], demo::kFriendTomasId);
  const Json& roles = (*update)["d"]["roles"];
  // Searched for and not compared with a whole list, so other roles would not disturb the check.
  EXPECT_NE(std::find(roles.begin(), roles.end(), Json("500000000000000012")), roles.end()) << roles.dump();
  EXPECT_EQ(std::find(roles.begin(), roles.end(), Json("999")), roles.end()) << "a role the guild lacks is not given";

  // The same answer again gives nothing new and tells nobody.
  const size_t again = observer->frames.size();
  ASSERT_EQ(
      service->api("PUT", path + QStringLiteral("/answers"), &answers, QString::fromStdString(tomasAccess)).status,
      200);
  // The role is already held, so nothing changes and the wait is expected to run out.
  EXPECT_FALSE(observer->waitForEvent("GUILD_MEMBER_UPDATE", 300, again));
}

TEST_F(DevServiceGateway, FeaturesTurnedOffAnswerAsAServiceWithoutThem) {
  const QString token = QString::fromStdString(accessOf(demo::kEmail, demo::kPassword));
  // Each feature has its own knob. They do not share one status: threads answer 501, polls and
  // attention 405, onboarding 404, so a client has to take each of these as "not offered".
  service->setFaults({{"threads.unavailable", true},
                      {"polls.unavailable", true},
                      {"onboarding.unavailable", true},
                      {"attention.unavailable", true}});
  const Json poll = {{"question", "Lunch?"}, {"options", Json::array({{{"text", "Soup"}}, {{"text", "Salad"}}})}};
  EXPECT_EQ(service->api("GET", QStringLiteral("/channels/300000000000000102/threads"), nullptr, token).status, 501);
  EXPECT_EQ(service->api("POST", QStringLiteral("/channels/300000000000000102/polls"), &poll, token).status, 405);
  EXPECT_EQ(service->api("GET", QStringLiteral("/guilds/200000000000000001/onboarding"), nullptr, token).status, 404);
  EXPECT_EQ(service->api("GET", QStringLiteral("/channels/300000000000000102/attention"), nullptr, token).status, 405);
  // The requests repeated below use the same paths, token and poll and now succeed, so the
  // refusals came from the knobs and not from missing rights or a bad body.
  service->clearFaults();
  EXPECT_EQ(service->api("GET", QStringLiteral("/channels/300000000000000102/threads"), nullptr, token).status, 200);
  EXPECT_EQ(service->api("POST", QStringLiteral("/channels/300000000000000102/polls"), &poll, token).status, 200);
  EXPECT_EQ(service->api("GET", QStringLiteral("/guilds/200000000000000001/onboarding"), nullptr, token).status, 200);
}

}  // namespace
}  // namespace kivora::test
