// The pulse overview's readers, its two hero highlights and their mixing
// with the feed, and the count and age texts of the pulse sections.
#include <gtest/gtest.h>

#include <variant>

#include "model/home/home_pulse.h"

namespace kivora {
namespace {

// Json::parse runs with its defaults here, so a malformed literal throws and fails the test
// instead of handing the readers a discarded value.
Json pulseJson(const char* text) { return Json::parse(text); }

// Stands in for the translator that pulseHeroItems takes. The placeholders stay in the templates
// and the code under test fills them, so "{name} live for {n}" ends as "Ana live for 1200". A key
// without a template comes back unchanged, which makes an unexpected key visible in the failed
// comparison.
QString pulseTexts(const QString& key) {
  if (key == QLatin1String("pulseHeroLive")) return QStringLiteral("{name} live for {n}");
  if (key == QLatin1String("pulseHeroVoice")) return QStringLiteral("{n} in {channel}");
  if (key == QLatin1String("pulseEventNow")) return QStringLiteral("now");
  if (key == QLatin1String("pulseEventSoon")) return QStringLiteral("soon");
  return key;
}

// Reduces items to their ids, so that membership and order are checked in one comparison and a
// failure prints both whole lists.
QStringList itemIds(const std::vector<HomeItem>& items) {
  QStringList out;
  for (const HomeItem& i : items) out << i.id();
  return out;
}

// The items differ only by id, as the mixing test tells them apart by that alone.
std::vector<HomeItem> namedItems(const QStringList& names) {
  std::vector<HomeItem> out;
  for (const QString& n : names) out.push_back(HomeItem::fromJson(Json{{"id", n.toStdString()}, {"title", "t"}}));
  return out;
}

// The name becomes part of the gtest test name, so it must be unique within the table and consist
// of letters, digits and underscores.
struct HomeTtlCase {
  const char* name;
  const char* pulse;
  qint64 ttl;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the struct.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const HomeTtlCase& c, std::ostream* os) { *os << c.name; }

class HomePulseTtl : public testing::TestWithParam<HomeTtlCase> {};

TEST_P(HomePulseTtl, IsLimitedToFifteenToThreeHundredSeconds) {
  EXPECT_EQ(HomePulse::fromJson(pulseJson(GetParam().pulse)).ttl, GetParam().ttl);
}

// The limits pull values in from both sides: 10 rises to 15 and 1000 falls to 300. A fraction is
// cut, not rounded, so 45.9 gives 45. A missing ttl and the text "60" both end at the lower limit,
// since text is not converted to a number.
INSTANTIATE_TEST_SUITE_P(Cases, HomePulseTtl,
                         testing::Values(HomeTtlCase{"short", R"({"ttl": 10})", 15}, HomeTtlCase{"long", R"({"ttl": 1000})", 300},
                                         HomeTtlCase{"fraction", R"({"ttl": 45.9})", 45},
                                         HomeTtlCase{"missing", R"({})", 15}, HomeTtlCase{"text", R"({"ttl": "60"})", 15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HomePulseReaders, DropPeopleWithoutAnIdAndReadMistypedFieldsAsEmpty) {
  // Each list mixes usable entries with broken ones. In live, l2 has a user without an id and l3
  // has a bare string as its user, so only l1 remains.
  const HomePulse pulse = HomePulse::fromJson(pulseJson(R"({
    "refreshed_at": "2026-03-01T12:00:00Z",
    "stats": {"online": 12.7, "active_guilds_24h": "4", "voice_hours_24h": 3.5, "lives_now": 2, "guilds": 9},
    "live": [{"id": "l1", "user": {"id": "u1", "username": "ana", "display_name": ""}, "title": "", "viewers": 5},
             {"id": "l2", "user": {"username": "noid"}}, {"id": "l3", "user": "u3"}],
    "voice": [{"channel_id": "v1", "count": "3", "users": [{"id": "u2"}, 4]}, {}],
    "recent_lives": [{"user": {"id": ""}}, {"user": {"id": "u4"}, "ended_at": "nope"}],
    "recent_friends": [{"user": {"id": "u5", "display_name": "Bea"}, "last_seen_at": "2026-03-01T11:00:00Z"}],
    "trending": [1, 2],
    "events_today": [{"id": "e1", "live": "true", "id2": 1}],
    "game_events": "none"
  })"));
  ASSERT_TRUE(pulse.refreshedAt.has_value());
  // Whole-number fields cut the fraction, 12.7 to 12, and read the text "4" as 0. The voice hours
  // are a real number and keep their 3.5.
  EXPECT_EQ(pulse.stats.online, 12);
  EXPECT_EQ(pulse.stats.activeGuilds24h, 0);
  EXPECT_DOUBLE_EQ(pulse.stats.voiceHours24h, 3.5);
  // The size checks are ASSERTs because the lines after them index the list; an EXPECT would carry
  // on and read past the end of a short one.
  ASSERT_EQ(pulse.live.size(), 1u);
  // An empty display name falls back to the username.
  EXPECT_EQ(pulse.live[0].user.displayName, QStringLiteral("ana"));
  // Rooms are not filtered as people are: the empty object stays as a second room. Within the
  // first room the bare 4 is no person and drops out of its users, leaving u2.
  ASSERT_EQ(pulse.voice.size(), 2u);
  EXPECT_EQ(pulse.voice[0].count, 0);
  EXPECT_EQ(pulse.voice[0].users.size(), 1u);
  // An empty id counts as no id, so the first entry goes. The second stays although its end time
  // cannot be parsed; that only leaves endedAt unset.
  ASSERT_EQ(pulse.recentLives.size(), 1u);
  EXPECT_FALSE(pulse.recentLives[0].endedAt.has_value());
  ASSERT_EQ(pulse.recentFriends.size(), 1u);
  EXPECT_EQ(pulse.recentFriends[0].user.displayName, QStringLiteral("Bea"));
  // The trending field should be an object holding two lists. Given an array instead, both lists
  // come out empty.
  EXPECT_TRUE(pulse.trendingGuilds.empty());
  EXPECT_TRUE(pulse.trendingChannels.empty());
  ASSERT_EQ(pulse.eventsToday.size(), 1u);
  // The text "true" is not the boolean true, so the event is kept but not live.
  EXPECT_FALSE(pulse.eventsToday[0].live);
  EXPECT_TRUE(pulse.gameEvents.empty());
  // Even a root that is no object at all is read without throwing and gives a pulse without a
  // refresh time.
  EXPECT_FALSE(HomePulse::fromJson(Json("pulse")).refreshedAt.has_value());
}

// The number 77 becomes the id "77", while the boolean given as a name is not turned into text and
// leaves the name empty.
TEST(HomePulseReaders, TextFieldsTakeNumbersAsTheirDecimalText) {
  const HomePulse pulse = HomePulse::fromJson(pulseJson(R"({"trending": {"guilds": [{"id": 77, "name": true, "score": 1.5}],
      "channels": [{"channel_id": "c", "messages_24h": 9}]}})"));
  ASSERT_EQ(pulse.trendingGuilds.size(), 1u);
  EXPECT_EQ(pulse.trendingGuilds[0].id, QStringLiteral("77"));
  EXPECT_TRUE(pulse.trendingGuilds[0].name.isEmpty());
  EXPECT_DOUBLE_EQ(pulse.trendingGuilds[0].score, 1.5);
  EXPECT_EQ(pulse.trendingChannels[0].messages24h, 9);
}

TEST(HomePulseHeroItems, ABroadcastWinsOverAStreamingRoom) {
  // The pulse offers all three sources at once. The broadcast l1 takes the place that the
  // streaming room v1 could have had, and the event is added after it in either case.
  const HomePulse pulse = HomePulse::fromJson(pulseJson(R"({
    "live": [{"id": "l1", "user": {"id": "u1", "username": "ana", "display_name": "Ana", "avatar_url": "/a.png"}, "title": "", "viewers": 1200}],
    "voice": [{"channel_id": "v1", "guild_id": "g", "streaming": 2}],
    "game_events": [{"id": "e1", "name": "Cup", "guild_id": "g9", "guild_name": "League", "live": true}]
  })"));
  const std::vector<HomeItem> items = pulseHeroItems(&pulse, pulseTexts);
  ASSERT_EQ(itemIds(items), QStringList({QStringLiteral("local:live:l1"), QStringLiteral("local:event:e1")}));
  // The broadcast has an empty title, so the name of its user is shown instead.
  EXPECT_EQ(items[0].title(), QStringLiteral("Ana"));
  // The viewer number goes in with all its digits, not in the short form of compactCount, which
  // would give 1.2k.
  EXPECT_EQ(items[0].subtitle(), QStringLiteral("Ana live for 1200"));
  EXPECT_EQ(items[0].kind(), QStringLiteral("local"));
  EXPECT_EQ(items[0].art(), QStringLiteral("live"));
  EXPECT_EQ(items[0].iconUrl(), QStringLiteral("/a.png"));
  // The action fields depend on the source: a broadcast is opened by username, an event by the id
  // of its guild.
  EXPECT_EQ(items[0].ctaText("type"), QStringLiteral("live"));
  EXPECT_EQ(items[0].ctaText("username"), QStringLiteral("ana"));
  EXPECT_EQ(items[1].subtitle(), QStringLiteral("League \u00B7 now"));
  EXPECT_EQ(items[1].ctaText("type"), QStringLiteral("guild"));
  EXPECT_EQ(items[1].ctaText("guild_id"), QStringLiteral("g9"));
}

TEST(HomePulseHeroItems, TheFirstStreamingRoomIsUsedWhenNobodyIsOnAir) {
  // Room v0 comes first but has nobody streaming, so it is passed over for v1. The {n} of the
  // subtitle takes the room's count of 4, not its 1 stream.
  const HomePulse pulse = HomePulse::fromJson(pulseJson(R"({
    "voice": [{"channel_id": "v0", "streaming": 0}, {"channel_id": "v1", "channel_name": "Lobby", "guild_id": "g",
               "guild_name": "Guild", "count": 4, "streaming": 1}]
  })"));
  const std::vector<HomeItem> items = pulseHeroItems(&pulse, pulseTexts);
  ASSERT_EQ(itemIds(items), QStringList({QStringLiteral("local:voice:v1")}));
  EXPECT_EQ(items[0].title(), QStringLiteral("Guild"));
  EXPECT_EQ(items[0].subtitle(), QStringLiteral("4 in Lobby"));
  EXPECT_EQ(items[0].guildId(), QStringLiteral("g"));
  EXPECT_EQ(items[0].ctaText("channel_id"), QStringLiteral("v1"));
}

TEST(HomePulseHeroItems, AnEventAloneOrNoPulse) {
  // The event has no live field, which reads as not live and selects the "soon" text.
  const HomePulse pulse = HomePulse::fromJson(pulseJson(R"({"game_events": [{"id": "e", "name": "Cup", "guild_name": "L"}]})"));
  const std::vector<HomeItem> items = pulseHeroItems(&pulse, pulseTexts);
  ASSERT_EQ(itemIds(items), QStringList({QStringLiteral("local:event:e")}));
  EXPECT_EQ(items[0].subtitle(), QStringLiteral("L \u00B7 soon"));
  // A null pulse is an accepted argument and gives no highlights.
  EXPECT_TRUE(pulseHeroItems(nullptr, pulseTexts).empty());
}

TEST(HomePulseMix, FeedFirstThenPulseThenTheRestAtMostEight) {
  QStringList feed;
  for (int i = 1; i <= 10; ++i) feed << QStringLiteral("F%1").arg(i);
  // The order is the first feed item, the first pulse item, the other feed items, then the other
  // pulse items, cut at eight. With ten and two, F1 and P1 leave six places, which F2 to F7 fill,
  // so P2 is cut along with F8 to F10.
  EXPECT_EQ(itemIds(mixHomeHero(namedItems(feed), namedItems({QStringLiteral("P1"), QStringLiteral("P2")}))),
            QStringList({"F1", "P1", "F2", "F3", "F4", "F5", "F6", "F7"}));
  EXPECT_EQ(itemIds(mixHomeHero({}, namedItems({QStringLiteral("P1"), QStringLiteral("P2")}))), QStringList({"P1", "P2"}));
  EXPECT_EQ(itemIds(mixHomeHero(namedItems({"F1", "F2", "F3"}), {})), QStringList({"F1", "F2", "F3"}));
  // With a short feed the second pulse item fits, and it comes after the last feed item rather
  // than alternating from the start.
  EXPECT_EQ(itemIds(mixHomeHero(namedItems({"F1", "F2"}), namedItems({"P1", "P2"}))), QStringList({"F1", "P1", "F2", "P2"}));
}

// The variant keeps whole and real numbers apart, because they are formatted by different rules:
// 12 as a qint64 and 12.0 as a double are separate inputs.
struct HomeCountCase {
  const char* name;
  std::variant<qint64, double> value;
  const char* text;
};
void PrintTo(const HomeCountCase& c, std::ostream* os) { *os << c.name; }

class HomePulseCompactCount : public testing::TestWithParam<HomeCountCase> {};

TEST_P(HomePulseCompactCount, UsesAPointWhateverTheLanguage) {
  // The generic lambda passes the value on in the type it holds. Converting to one common type
  // first would test only one of the two rules.
  const QString shown = std::visit([](auto v) { return compactCount(v); }, GetParam().value);
  EXPECT_EQ(shown, QString::fromLatin1(GetParam().text));
}

// Thousands have one decimal below 10000 and none from there on, so 9999 rounds to 10.0k while
// 10000 is 10k. The unit is chosen before rounding, which is why 999999 shows as 1000k and not
// 1.0M. Reals have one decimal below ten and are rounded to whole numbers above, 42.7 to 43. The
// qint64 casts name the variant's alternative outright.
INSTANTIATE_TEST_SUITE_P(
    Cases, HomePulseCompactCount,
    testing::Values(HomeCountCase{"zero", qint64(0), "0"}, HomeCountCase{"n999", qint64(999), "999"},
                    HomeCountCase{"n1000", qint64(1000), "1.0k"}, HomeCountCase{"n1234", qint64(1234), "1.2k"},
                    HomeCountCase{"n9999", qint64(9999), "10.0k"}, HomeCountCase{"n10000", qint64(10000), "10k"},
                    HomeCountCase{"n999999", qint64(999999), "1000k"}, HomeCountCase{"million", qint64(1000000), "1.0M"},
                    HomeCountCase{"n12345678", qint64(12345678), "12.3M"}, HomeCountCase{"negative", qint64(-5), "-5"},
                    HomeCountCase{"real_9_5", 9.5, "9.5"}, HomeCountCase{"real_12", 12.0, "12"},
                    HomeCountCase{"real_3_14", 3.14, "3.1"}, HomeCountCase{"real_42_7", 42.7, "43"}),
    [](const auto& info) { return std::string(info.param.name); });

// A negative minutesAgo puts the moment after now.
struct HomeAgoCase {
  const char* name;
  qint64 minutesAgo;
  const char* key;
  qint64 n;
};
void PrintTo(const HomeAgoCase& c, std::ostream* os) { *os << c.name; }

class HomePulseCoarseAgo : public testing::TestWithParam<HomeAgoCase> {};

TEST_P(HomePulseCoarseAgo, RoundsDownToCoarseSteps) {
  // The current time is passed in, so the result does not depend on when the test runs.
  const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
  const auto [key, n] = coarseAgo(now.addSecs(-60 * GetParam().minutesAgo), now);
  EXPECT_EQ(key, QString::fromLatin1(GetParam().key));
  EXPECT_EQ(n, GetParam().n);
}

// Under five minutes there is no number. Minutes then go down to a multiple of five, so 59 gives
// 55, and hours and days are cut to whole ones: 1439 minutes are 23 hours, 1440 are one day. A
// moment in the future counts as just now.
INSTANTIATE_TEST_SUITE_P(Cases, HomePulseCoarseAgo,
                         testing::Values(HomeAgoCase{"m4", 4, "pulseJustNow", 0}, HomeAgoCase{"m5", 5, "homeMinutesAgo", 5},
                                         HomeAgoCase{"m59", 59, "homeMinutesAgo", 55}, HomeAgoCase{"m60", 60, "homeHoursAgo", 1},
                                         HomeAgoCase{"m1439", 1439, "homeHoursAgo", 23},
                                         HomeAgoCase{"m1440", 1440, "homeDaysAgo", 1},
                                         HomeAgoCase{"future", -10, "pulseJustNow", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows above run under the name Cases/HomePulseCoarseAgo, so this plain test can use the same
// suite name. An absent time gives an empty key, which callers can tell from the key for just now.
TEST(HomePulseCoarseAgo, NoTimeGivesNoKey) {
  const auto [key, n] = coarseAgo(std::nullopt, QDateTime::fromMSecsSinceEpoch(0));
  EXPECT_TRUE(key.isEmpty());
  EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace kivora
