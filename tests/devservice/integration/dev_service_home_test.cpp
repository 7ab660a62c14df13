// The home page's documents against the real service: the feed in each
// language with items of every kind, the item events it records, the pulse
// computed from the store, and the fault knobs that make them fail.
#include "support/dev_service_process.h"

#include <gtest/gtest.h>
#include <set>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// The process belongs to the fixture object, so each test starts with its own. The exact event
// count and the default pulse lifetime depend on that: an event or a fault left over from another
// test would change them.
class DevServiceHome : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    const Json session = service.login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
    ASSERT_TRUE(session.is_object());
    demo = QString::fromStdString(session.value("access", std::string()));
  }
  // Asks in demo's name. A test about another account has to call service.api itself with that
  // account's token.
  DevServiceProcess::Response get(const QString& path) { return service.api("GET", path, nullptr, demo); }

  DevServiceProcess service;
  QString demo;
};

TEST_F(DevServiceHome, TheFeedSpeaksTheAskedLanguageWithItemsOfEveryKind) {
  const DevServiceProcess::Response en = get(QStringLiteral("/home/feed?locale=en"));
  ASSERT_EQ(en.status, 200);
  const Json& hero = en.json["hero"];
  ASSERT_TRUE(hero.is_array());
  int sponsored = 0, animated = 0;
  // A set, so several items may share a type. Comparing it whole below fails for a missing type as
  // well as for an unexpected one.
  std::set<std::string> ctas;
  for (const Json& item : hero) {
    EXPECT_FALSE(item.value("id", std::string()).empty());
    EXPECT_FALSE(item.value("title", std::string()).empty());
    if (item.value("kind", std::string()) == "sponsored") ++sponsored;
    if (item.value("animated", false)) {
      ++animated;
      // An animated item also needs a still poster, and its image has to come from a path
      // containing /files/.
      EXPECT_NE(item.value("poster_url", std::string()), "");
      EXPECT_NE(item.value("image_url", std::string()).find("/files/"), std::string::npos);
    }
    ctas.insert(item["cta"].value("type", std::string()));
  }
  EXPECT_EQ(sponsored, 1);
  EXPECT_EQ(animated, 1);
  EXPECT_EQ(ctas, (std::set<std::string>{"route", "guild", "url", "voice"}));
  // guild_id is optional in news, and the feed must hold at least one item without it so that this
  // case is covered. The key has to be absent; a null value would not count.
  bool newsWithoutGuild = false;
  for (const Json& n : en.json["news"])
    if (!n.contains("guild_id")) newsWithoutGuild = true;
  EXPECT_TRUE(newsWithoutGuild);
  const DevServiceProcess::Response pt = get(QStringLiteral("/home/feed?locale=pt-BR"));
  ASSERT_EQ(pt.status, 200);
  // Only the title of the first item is compared, which is enough to show that the locale changes
  // the text.
  EXPECT_NE(pt.json["hero"][0]["title"], en.json["hero"][0]["title"]);
}

TEST_F(DevServiceHome, ItemEventsAreRecordedAndMalformedOnesRefused) {
  const Json good = {{"id", "hero-learn"}, {"type", "impression"}};
  EXPECT_EQ(service.api("POST", QStringLiteral("/home/feed/events"), &good, demo).status, 204);
  // The same item id as in the good event, so the type alone is what gets it refused.
  const Json bad = {{"id", "hero-learn"}, {"type", "like"}};
  EXPECT_EQ(service.api("POST", QStringLiteral("/home/feed/events"), &bad, demo).status, 400);
  const Json events = service.state()["areas"]["home"]["events"];
  // Two events were sent and one is stored, so the refused one left no trace. The ASSERT also
  // guards the access to events[0] below.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], "impression");
}

TEST_F(DevServiceHome, ThePulseIsComposedNowFromTheStore) {
  const DevServiceProcess::Response pulse = get(QStringLiteral("/home/pulse?locale=en"));
  ASSERT_EQ(pulse.status, 200);
  EXPECT_TRUE(pulse.json["refreshed_at"].is_string());
  // The lifetime when no fault overrides it. The end of the test sets 90 through home.pulse_ttl
  // and expects that instead.
  EXPECT_EQ(pulse.json["ttl"], 45);
  EXPECT_FALSE(pulse.json["trending"]["guilds"].empty());
  EXPECT_FALSE(pulse.json["live"].empty());
  EXPECT_FALSE(pulse.json["recent_friends"].empty());
  // Every section has something: the broadcast that ended is among the
  // recent ones, and no longer among who is live.
  EXPECT_FALSE(pulse.json["voice"].empty());
  EXPECT_FALSE(pulse.json["trending"]["channels"].empty());
  EXPECT_FALSE(pulse.json["events_today"].empty());
  EXPECT_FALSE(pulse.json["game_events"].empty());
  // An ASSERT, because the next line reads the first element, which an empty list does not have.
  ASSERT_FALSE(pulse.json["recent_lives"].empty());
  EXPECT_TRUE(pulse.json["recent_lives"][0]["ended_at"].is_string());
  for (const Json& live : get(QStringLiteral("/live/now")).json["lives"]) EXPECT_EQ(live["live"], true);
  service.setFaults({{"home.pulse_ttl", 90}});
  // The pulse is fetched again, since the reply held above was composed before the fault was set.
  EXPECT_EQ(get(QStringLiteral("/home/pulse")).json["ttl"], 90);
}

TEST_F(DevServiceHome, TheQuietAccountsPulseIsEmpty) {
  // Uses its own session, as the token made in SetUp belongs to demo, whose pulse is full.
  const Json session = service.login(QStringLiteral("quiet@kivora.test"), QStringLiteral("kivora-quiet"));
  ASSERT_TRUE(session.is_object());
  const QString quiet = QString::fromStdString(session.value("access", std::string()));
  const DevServiceProcess::Response pulse = service.api("GET", QStringLiteral("/home/pulse"), nullptr, quiet);
  ASSERT_EQ(pulse.status, 200);
  EXPECT_TRUE(pulse.json["refreshed_at"].is_string());
  // Sections with nothing in them are left out, not sent as empty lists. These are the same
  // sections the test above finds filled for demo, while refreshed_at is there for both accounts.
  for (const char* key : {"live", "voice", "recent_lives", "recent_friends", "trending", "events_today", "game_events"})
    EXPECT_FALSE(pulse.json.contains(key)) << key;
}

TEST_F(DevServiceHome, TheKnobsMakeTheDocumentsFail) {
  // One call sets both knobs, and each document then answers 503 on its own path.
  service.setFaults({{"home.feed_fail", true}, {"home.pulse_fail", true}});
  EXPECT_EQ(get(QStringLiteral("/home/feed")).status, 503);
  EXPECT_EQ(get(QStringLiteral("/home/pulse")).status, 503);
  service.clearFaults();
  // The same path that just failed answers again, so the failure came from the knob and ends with
  // it.
  EXPECT_EQ(get(QStringLiteral("/home/feed")).status, 200);
}

}  // namespace
}  // namespace kivora::test
