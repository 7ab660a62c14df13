// The REST paths a freshly signed-in client loads, and the answers to bad
// requests, against the real service over loopback.
#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"

#include <QTcpSocket>
#include <set>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// Signs in once and keeps the service's state between its tests.
class DevServiceRest : public DevServiceSuite {
 protected:
  // Static functions are not virtual: this one hides the base's, so the base's has to be called by
  // name or its own teardown would be skipped.
  static void TearDownTestSuite() {
    DevServiceSuite::TearDownTestSuite();
    // The token belongs to that service: the next suite signs in anew.
    access.clear();
  }
  // Runs before each test, but signs in only while access is empty, so the first test of a suite
  // pays for the login and the rest reuse its token.
  void SetUp() override {
    ASSERT_TRUE(service->started()) << service->error().toStdString();
    if (access.isEmpty()) {
      const Json session = service->login(demo::kEmail, demo::kPassword);
      ASSERT_TRUE(session.is_object());
      access = QString::fromStdString(session["access"].get<std::string>());
    }
  }
  // Can be static because both the service and the token belong to the suite and not to one test
  // object. A failed status is recorded without stopping the caller, since ASSERT cannot be used
  // in a function that returns a value.
  static Json get(const QString& path) {
    const auto r = service->api("GET", path, nullptr, access);
    EXPECT_EQ(r.status, 200) << path.toStdString() << " " << r.body.toStdString();
    return r.json;
  }
  static QString access;
};
QString DevServiceRest::access;

TEST_F(DevServiceRest, UsersMeIsTheSignedInAccountWithoutItsPassword) {
  const Json me = get("/users/@me");
  EXPECT_EQ(me["id"], demo::kUserId);
  EXPECT_EQ(me["username"], "demo");
  EXPECT_EQ(me["email"], demo::kEmail);
  EXPECT_FALSE(me.contains("password"));
}

TEST_F(DevServiceRest, GuildsCarryRolesWithDecimalPermissionsAndChannels) {
  const Json guilds = get("/guilds");
  ASSERT_TRUE(guilds.is_array());
  // The plain seed without any generated guilds.
  ASSERT_EQ(guilds.size(), 3u);
  std::set<std::string> types;
  for (const Json& g : guilds) {
    EXPECT_FALSE(g.contains("members"));
    bool everyone = false;
    for (const Json& role : g["roles"]) {
      // Fatal because get<std::string>() throws on a number. Text also keeps large permission sets
      // exact for readers that store JSON numbers as doubles, which lose whole numbers above 2^53.
      ASSERT_TRUE(role["permissions"].is_string()) << role.dump();
      const std::string p = role["permissions"].get<std::string>();
      EXPECT_FALSE(p.empty());
      // npos means that nothing but digits was found: "-1" would give 0 and "0x8" would give 1. An
      // empty string gives npos as well, hence the separate check before it.
      EXPECT_EQ(p.find_first_not_of("0123456789"), std::string::npos) << p;
      everyone = everyone || role["name"] == "@everyone";
    }
    EXPECT_TRUE(everyone) << g["name"];
    for (const Json& c : g["channels"]) {
      EXPECT_EQ(c["guild_id"], g["id"]);
      types.insert(c["type"].get<std::string>());
    }
  }
  // Gathered over all guilds and compared exactly, so each of the four kinds has to occur
  // somewhere and a fifth kind would fail.
  EXPECT_EQ(types, (std::set<std::string>{"category", "stage", "text", "voice"}));
}

TEST_F(DevServiceRest, TextChannelsKnowTheirLastMessage) {
  const Json guilds = get("/guilds");
  int withHistory = 0;
  for (const Json& g : guilds)
    for (const Json& c : g["channels"])
      if (c["type"] == "text" && c["last_message_id"].is_string()) ++withHistory;
  // A channel without messages may have a null id and is left out by is_string(); five is a lower
  // bound over all guilds together.
  EXPECT_GE(withHistory, 5);
}

TEST_F(DevServiceRest, DmsHoldDirectMessagesAndGroupsWithPublicRecipients) {
  const Json dms = get("/dms");
  ASSERT_EQ(dms.size(), 6u);
  std::map<std::string, std::vector<Json>> byType;
  for (const Json& d : dms) byType[d["type"].get<std::string>()].push_back(d);
  // byType[...] creates an empty list for a missing key, and the loops below would then pass
  // without checking anything. This line rules that out.
  ASSERT_TRUE(byType.count("dm") && byType.count("group_dm"));
  for (const Json& d : byType["dm"]) EXPECT_EQ(d["recipients"].size(), 2u) << d.dump();
  // The small group, the call crew of four and the full group of nine.
  std::multiset<size_t> groupSizes;
  for (const Json& g : byType["group_dm"]) groupSizes.insert(g["recipients"].size());
  // A multiset compares the sizes regardless of the order of the groups, yet still notices two
  // groups of the same size. It also fixes the number of groups at three of the six conversations.
  EXPECT_EQ(groupSizes, (std::multiset<size_t>{3, 4, 9}));
  for (const Json& g : byType["group_dm"]) EXPECT_FALSE(g["name"].get<std::string>().empty()) << g.dump();
  // Goes over direct messages and groups alike: a recipient is shown by public fields, and the
  // e-mail address and password must stay out.
  for (const Json& d : dms)
    for (const Json& r : d["recipients"]) {
      EXPECT_TRUE(r.contains("username")) << r.dump();
      EXPECT_FALSE(r.contains("email")) << r.dump();
      EXPECT_FALSE(r.contains("password")) << r.dump();
    }
}

TEST_F(DevServiceRest, RelationshipsAreTheTwoFriendsAndOneOfEachOtherKind) {
  const Json rels = get("/relationships");
  // The total is exact, while the checks below are lower bounds: further friends or further
  // entries of a kind pass as long as the sum stays 67.
  ASSERT_EQ(rels.size(), 67u);
  std::set<std::string> friends;
  std::multiset<std::string> others;
  for (const Json& r : rels) {
    EXPECT_FALSE(r["user"].contains("email"));
    if (r["type"] == "friend")
      friends.insert(r["user"]["id"].get<std::string>());
    else
      others.insert(r["type"].get<std::string>());
  }
  EXPECT_TRUE(friends.count(demo::kFriendMarinaId) && friends.count(demo::kFriendTomasId));
  for (const char* kind : {"blocked", "incoming", "outgoing"}) EXPECT_GE(others.count(kind), 1u) << kind;
}

TEST_F(DevServiceRest, SettingsAreAnObjectWithThePresenceStatus) {
  const Json settings = get("/users/@me/settings");
  ASSERT_TRUE(settings.is_object());
  EXPECT_EQ(settings["presence_status"], "online");
  EXPECT_EQ(settings["locale"], "en");
}

TEST_F(DevServiceRest, ClientVersionAnswersMinimumAndLatest) {
  // %2B is an encoded plus sign, because a bare + in a query is often read as a space. The version
  // sent is therefore 0.3.88+101, the same as the latest one expected below.
  const auto r = service->api("GET", "/client/version?platform=windows&channel=site&version=0.3.88%2B101");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json["minimum"], "0.3.0");
  EXPECT_EQ(r.json["latest"], "0.3.88+101");
  EXPECT_EQ(r.json["reason"], "");

  // Replaces the answer while the service runs. The next request sends no version at all and still
  // gets the forced minimum.
  service->setFaults({{"client_version", {{"minimum", "0.4.0"}, {"latest", "0.4.1"}, {"reason", "Too old"}}}});
  const auto forced = service->api("GET", "/client/version?platform=windows");
  EXPECT_EQ(forced.json["minimum"], "0.4.0");
  EXPECT_EQ(forced.json["reason"], "Too old");
  // The service is shared by the tests of this suite, so a fault left in place would reach
  // whichever test runs next.
  service->clearFaults();
}

// Inherits the shared sign-in and runs the test once per path, so a failure names the path it
// belongs to.
class DevServiceProtected : public DevServiceRest, public testing::WithParamInterface<const char*> {};

TEST_P(DevServiceProtected, RefusesMissingOrForgedTokens) {
  const QString path = QString::fromLatin1(GetParam());
  QString forged = access;
  // Swaps one character for a different one: A becomes B, anything else becomes A, so the result
  // cannot equal the real token. It is the last but one because the final character of unpadded
  // base64 may hold unused bits, and a change there could decode to the same bytes.
  forged[forged.size() - 2] = forged[forged.size() - 2] == u'A' ? u'B' : u'A';
  // From crude to subtle: no token, a word without structure, three parts with nonsense in them,
  // and a real token with one character changed.
  for (const QString& bearer : {QString(), QStringLiteral("garbage"), QStringLiteral("a.b.c"), forged}) {
    const auto r = service->api("GET", path, nullptr, bearer);
    EXPECT_EQ(r.status, 401) << path.toStdString() << " with " << bearer.toStdString();
    EXPECT_EQ(r.json["error"]["code"], "unauthorized");
  }
  // The control: the same path answers 200 with the real token, so the refusals above come from
  // the token and not from the path.
  EXPECT_EQ(service->api("GET", path, nullptr, access).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Paths, DevServiceProtected,
                         testing::Values("/guilds", "/dms", "/relationships", "/users/@me", "/users/@me/settings"));

TEST_F(DevServiceRest, UnknownPathIs404WithTheErrorBody) {
  // An unknown name, a known name with too many segments, the bare root and another API version.
  // request() takes the whole path, whereas api() is given it without the /api/v1 prefix.
  for (const char* path : {"/api/v1/nothing-here", "/api/v1/guilds/1/2/3", "/", "/api/v2/guilds"}) {
    const auto r = service->request("GET", QString::fromLatin1(path));
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.json["error"]["code"], "not_found") << path;
  }
}

TEST_F(DevServiceRest, KnownPathWithAnotherMethodIs405) {
  // The path exists for POST, so the answer has to differ from the 404 of an unknown path.
  const auto r = service->api("DELETE", "/auth/login");
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.json["error"]["code"], "method_not_allowed");
}

TEST_F(DevServiceRest, MalformedOrInvalidUtf8JsonIs400) {
  // Cut off in the middle, not JSON at all, and well-formed JSON whose string holds 0xff and 0xfe,
  // bytes that cannot occur in UTF-8. They go out over a raw socket because api() takes a Json
  // value, which cannot express a broken body.
  for (const QByteArray& body :
       {QByteArray("{\"email\":"), QByteArray("not json"), QByteArray("{\"email\":\"\xff\xfe\",\"password\":\"x\"}")}) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), service->port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Connection: close asks the service to hang up after its answer. That ends the read loop
    // below at once instead of letting it wait out its five seconds.
    socket.write("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray answer;
    while (socket.waitForReadyRead(5000)) answer += socket.readAll();
    // Picks up bytes that arrived together with the disconnect, for which waitForReadyRead may
    // already have returned false.
    answer += socket.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 400")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("\"code\":\"bad_request\"")) << answer.toStdString();
  }
}

}  // namespace
}  // namespace kivora::test
