// The generated rail seed as the client meets it: the demo account's guilds
// with their icons, the arrangement of folders among loose guilds (the first
// unnamed), the pins in the settings, unread messages and mentions in the
// unread summary, a voice state, an event happening now and a live member;
// a reset generates it again; a bad request for it stops the service.
#include "support/dev_service_process.h"

#include <QDateTime>
#include <QProcess>
#include <gtest/gtest.h>
#include <set>

namespace kivora::test {
namespace rail_seed {
namespace {

using Json = DevServiceProcess::Json;

// Passes the spec as the value after --seed-generate, in two separate arguments as a command line
// would split them. For "rail:9:2" the service gets a request for nine generated guilds and two
// folders, which come on top of the three guilds of the plain seed.
DevServiceProcess::Options generating(const char* spec) {
  DevServiceProcess::Options o;
  o.extraArguments = {QStringLiteral("--seed-generate"), QString::fromLatin1(spec)};
  return o;
}

// googletest builds a new fixture object for each test, and the service is an ordinary member, so
// the tests here do not share a process. That lets the reset test overwrite the arrangement
// without disturbing the others, at the price of one service start per test.
class DevServiceRailSeed : public testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so the tests can rely on a running
  // service. The login answer must be an object before value() is called on it, because value()
  // throws on other JSON types.
  void SetUp() override {
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    const Json session = service.login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
    ASSERT_TRUE(session.is_object());
    demo = QString::fromStdString(session.value("access", std::string()));
  }
  // Reads the token at the moment of the call, so a test that signs in again has to assign demo
  // first. The status check is an EXPECT because ASSERT needs a function returning void; after a
  // failure the caller still goes on with whatever JSON came back.
  Json get(const QString& path) {
    const auto r = service.api("GET", path, nullptr, demo);
    EXPECT_EQ(r.status, 200) << path.toStdString() << " " << r.body.toStdString();
    return r.json;
  }

  // Constructed together with the fixture, before SetUp runs, which is why SetUp can ask started()
  // straight away.
  DevServiceProcess service{generating("rail:9:2")};
  // Shares its name with the scope that holds kEmail and kPassword. A name in front of :: is
  // looked up among namespaces and types, not variables, so demo::kEmail still resolves inside the
  // fixture's methods.
  QString demo;
};

TEST_F(DevServiceRailSeed, TheDemoAccountHasTwelveGuildsWithIconsTwoFoldersAndTwoPins) {
  const Json guilds = get(QStringLiteral("/guilds"));
  ASSERT_EQ(guilds.size(), 12u) << "the seed's three and nine generated";
  std::set<std::string> ids;
  for (const Json& g : guilds) {
    ids.insert(g["id"].get<std::string>());
    EXPECT_FALSE(g.value("icon_url", std::string()).empty()) << g["id"];
  }
  const Json rail = get(QStringLiteral("/users/@me/guild-rail"));
  ASSERT_TRUE(rail["items"].is_array());
  // The untouched arrangement is at revision 1; the reset test relies on the same number to show
  // that a change was undone.
  EXPECT_EQ(rail["revision"], 1);
  std::vector<Json> folders;
  std::set<std::string> placed;
  // A node has one of two shapes: a folder lists its guild ids under "guilds", while a loose guild
  // carries its own "id". Both end up in placed, and folders keeps the rail's order because the
  // checks below go by position.
  for (const Json& node : rail["items"]) {
    if (node["type"] == "folder") {
      folders.push_back(node);
      for (const Json& id : node["guilds"]) placed.insert(id.get<std::string>());
    } else {
      placed.insert(node["id"].get<std::string>());
    }
  }
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0]["name"], "") << "the first folder is unnamed";
  EXPECT_TRUE(folders[0]["color"].is_null());
  EXPECT_FALSE(folders[1]["name"].get<std::string>().empty());
  EXPECT_TRUE(folders[1]["color"].is_number_integer());
  for (const Json& f : folders) EXPECT_GE(f["guilds"].size(), 2u);

  const auto me = service.api("GET", QStringLiteral("/users/@me/settings"), nullptr, demo);
  // Starts as null, so an answer other than 200 leaves it null and fails the array check with the
  // body as its message, instead of looking for pins in an error body.
  Json pins;
  if (me.status == 200) pins = me.json["pinned_guilds"];
  ASSERT_TRUE(pins.is_array()) << me.body.toStdString();
  ASSERT_EQ(pins.size(), 2u);
  for (const Json& p : pins) {
    EXPECT_TRUE(ids.count(p.get<std::string>())) << p;
    EXPECT_FALSE(placed.count(p.get<std::string>())) << "a pinned guild is not in the arrangement";
  }
  // Every guild of the account is either pinned or placed.
  for (const std::string& id : ids) {
    // Together with the checks above this splits the account: of twelve guilds two are pinned, and
    // the other ten have to be found in a folder or loose on the rail.
    bool pinned = false;
    for (const Json& p : pins) pinned = pinned || p == id;
    EXPECT_TRUE(pinned || placed.count(id)) << id;
  }
}

TEST_F(DevServiceRailSeed, UnreadsMentionsAVoiceStateAnEventAndALiveMemberAreThere) {
  const Json summary = get(QStringLiteral("/users/@me/unread-summary"));
  int unreadGuildChannels = 0;
  int mentioned = 0;
  for (const Json& entry : summary["by_channel"]) {
    // rfind with position 0 can match at the very start alone, so this is a prefix test: "3601"
    // gives 0 and is counted, "1360" gives npos and is skipped. The count is thus limited to
    // channels whose id begins with 36.
    if (entry["id"].get<std::string>().rfind("36", 0) != 0) continue;
    ++unreadGuildChannels;
    if (entry["mentions"].get<int>() > 0) ++mentioned;
  }
  EXPECT_GE(unreadGuildChannels, 3);
  EXPECT_GE(mentioned, 1);

  const Json guilds = get(QStringLiteral("/guilds"));
  bool eventNow = false;
  bool voiceSomewhere = false;
  // Taken once so that all events are measured against the same instant. QDateTime compares points
  // in time, so a UTC value can be compared with parsed times that carry another offset.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const Json& g : guilds) {
    // A guild without "events" falls back to an empty array and adds nothing; one running event in
    // any of the guilds is enough.
    for (const Json& e : g.value("events", Json::array())) {
      const QDateTime from =
          QDateTime::fromString(QString::fromStdString(e["starts_at"].get<std::string>()), Qt::ISODate);
      const QDateTime to = QDateTime::fromString(QString::fromStdString(e["ends_at"].get<std::string>()), Qt::ISODate);
      eventNow = eventNow || (from <= now && now <= to);
    }
    for (const Json& c : g["channels"]) {
      if (c["type"] != "voice") continue;
      const Json states =
          get(QStringLiteral("/channels/%1/voice-states").arg(QString::fromStdString(c["id"].get<std::string>())));
      // An empty voice channel is no failure, since the test asks for at least one occupied
      // channel across the account.
      if (!states.is_array() || states.empty()) continue;
      voiceSomewhere = true;
      // A seeded voice state carries its person, as a join records it, so
      // the roster can name them.
      for (const Json& state : states) {
        // Has to be fatal and come first: the lines below index into "user", and const operator[]
        // has no defined result for a missing key.
        ASSERT_TRUE(state.contains("user") && state["user"].is_object()) << state.dump();
        EXPECT_EQ(state["user"].value("id", std::string()), state.value("user_id", std::string()));
        EXPECT_FALSE(state["user"].value("username", std::string()).empty()) << state.dump();
      }
    }
  }
  EXPECT_TRUE(eventNow);
  EXPECT_TRUE(voiceSomewhere);

  const Json lives = get(QStringLiteral("/live/now"))["lives"];
  bool generatedLive = false;
  // The same prefix test on the guild id. A live without a guild falls back to an empty string,
  // which cannot match "26" and so does not count.
  for (const Json& l : lives) generatedLive = generatedLive || l.value("guild_id", std::string()).rfind("26", 0) == 0;
  EXPECT_TRUE(generatedLive);
}

TEST_F(DevServiceRailSeed, AResetGeneratesTheSameSeedAgain) {
  const Json items = get(QStringLiteral("/users/@me/guild-rail"))["items"];
  // Json::array keeps the list a list; in plain braces nlohmann would turn a list of string-keyed
  // pairs into an object. The new arrangement is one loose guild, clearly different from the
  // generated one.
  const Json changed = {{"items", Json::array({Json{{"type", "guild"}, {"id", "200000000000000001"}}})}};
  // Must succeed, or the comparison after the reset would hold without the reset having undone
  // anything.
  ASSERT_EQ(service.api("PUT", QStringLiteral("/users/@me/guild-rail"), &changed, demo).status, 200);
  service.reset();
  const Json session = service.login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
  // Stored in the fixture's field because get() below takes its token from there.
  demo = QString::fromStdString(session.value("access", std::string()));
  const Json again = get(QStringLiteral("/users/@me/guild-rail"));
  // Compares the whole tree, so order, folder names, colours and guild ids have to come out the
  // same: the generation must be repeatable and not merely of the same size.
  EXPECT_EQ(again["items"], items);
  EXPECT_EQ(again["revision"], 1);
  EXPECT_EQ(get(QStringLiteral("/guilds")).size(), 12u);
}

// Uses no fixture because that one is fixed to "rail:9:2". The optional third number sets the
// guilds per folder: 20 folders of 5 hold 100 guilds, and the total is 200 generated plus the
// seed's 3, which makes 203.
TEST(DevServiceRailSeedSizes, TheLongRailHasTwoHundredGuildsAndTwentyFoldersOfFive) {
  DevServiceProcess service(generating("rail:200:20:5"));
  ASSERT_TRUE(service.started()) << service.error().toStdString();
  const Json session = service.login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
  const QString bearer = QString::fromStdString(session.value("access", std::string()));
  const auto rail = service.api("GET", QStringLiteral("/users/@me/guild-rail"), nullptr, bearer);
  ASSERT_EQ(rail.status, 200);
  int folders = 0;
  for (const Json& node : rail.json["items"])
    if (node["type"] == "folder") {
      ++folders;
      EXPECT_EQ(node["guilds"].size(), 5u);
    }
  EXPECT_EQ(folders, 20);
  EXPECT_EQ(service.api("GET", QStringLiteral("/guilds"), nullptr, bearer).json.size(), 203u);
}

TEST(DevServiceRailSeedSizes, AMalformedRequestStopsTheServiceWithAReason) {
  // In order: no numbers, one number missing, a word in place of a number, one number too many, an
  // unknown kind and a negative count.
  for (const char* spec : {"rail", "rail:10", "rail:x:2", "rail:10:2:3:4", "avatars:10:1", "rail:-1:2"}) {
    QProcess p;
    // Starts the binary directly because the exit code and the error output are the subject here.
    // Port 0 lets the system choose a free port, so a running service cannot cause a clash.
    p.start(DevServiceProcess::binaryPath(), {QStringLiteral("--port"), QStringLiteral("0"),
                                              QStringLiteral("--seed-generate"), QString::fromLatin1(spec)});
    // A service that accepted the spec would keep running and fail here after ten seconds;
    // QProcess kills the child when it is destroyed. The exit code means something only once the
    // process has finished.
    ASSERT_TRUE(p.waitForFinished(10000)) << spec;
    EXPECT_EQ(p.exitCode(), 2) << spec;
    EXPECT_TRUE(p.readAllStandardError().contains("--seed-generate")) << spec;
  }
}

}  // namespace
}  // namespace rail_seed
}  // namespace kivora::test
