// The home page's rules without a view: greeting by hour, the relative date
// of news, the arrangement by width, the heat of a trend and the voice rooms
// merged from the pulse and the local voice states. Rows in
// tests/model/cases/pulse_*.
#include <gtest/gtest.h>

#include "model/home/pulse_rules.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

using test::CaseRow;

class PulseSectionsDates : public testing::TestWithParam<CaseRow> {};

TEST_P(PulseSectionsDates, ANewsAgeReadsInMinutesHoursOrDays) {
  const Json& row = GetParam().row;
  // A fixed moment, so ages do not depend on the day the test runs. A row with 90 minutes gives
  // 10:30 that same day.
  const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
  std::optional<QDateTime> time;
  // Without a number in "minutes" the time stays empty, which lets a row cover news that has no
  // date.
  if (field(row, "minutes").is_number()) time = now.addSecs(-60 * field(row, "minutes").get<qint64>());
  const auto [key, n] = homeRelativeDate(time, now);
  EXPECT_EQ(key, stringAt(row, "key"));
  EXPECT_EQ(n, field(row, "n").get<qint64>());
}
INSTANTIATE_TEST_SUITE_P(Cases, PulseSectionsDates, testing::ValuesIn(test::loadCases("model", "pulse_dates")),
                         test::rowName);

class PulseSectionsGreeting : public testing::TestWithParam<CaseRow> {};

TEST_P(PulseSectionsGreeting, TheGreetingFollowsTheLocalHour) {
  const Json& row = GetParam().row;
  const QTime time = QTime::fromString(stringAt(row, "time"), QStringLiteral("HH:mm"));
  // An invalid time would report hour -1 and test the greeting for an hour that does not exist.
  // Only the hour is passed on, so 11:59 is judged as 11.
  ASSERT_TRUE(time.isValid());
  EXPECT_EQ(pulseGreetingKey(time.hour()), stringAt(row, "key"));
}
INSTANTIATE_TEST_SUITE_P(Cases, PulseSectionsGreeting, testing::ValuesIn(test::loadCases("model", "pulse_greeting")),
                         test::rowName);

class PulseSectionsLayout : public testing::TestWithParam<CaseRow> {};

TEST_P(PulseSectionsLayout, TheWidthPicksTheArrangement) {
  const Json& row = GetParam().row;
  const HomeLayout layout = homeLayoutFor(int(field(row, "width").get<qint64>()));
  const QString want = stringAt(row, "arrangement");
  // Any text other than "row" and "twoColumns" stands for the stack.
  const HomeArrangement arrangement = want == QLatin1String("row")          ? HomeArrangement::row
                                      : want == QLatin1String("twoColumns") ? HomeArrangement::twoColumns
                                                                            : HomeArrangement::stack;
  EXPECT_EQ(layout.arrangement, arrangement);
  EXPECT_EQ(layout.sideWidth, field(row, "side").get<int>());
  EXPECT_EQ(layout.margin, field(row, "margin").get<int>());
}
INSTANTIATE_TEST_SUITE_P(Cases, PulseSectionsLayout, testing::ValuesIn(test::loadCases("model", "pulse_layout")),
                         test::rowName);

class PulseSectionsHeat : public testing::TestWithParam<CaseRow> {};

TEST_P(PulseSectionsHeat, HeatIsTheScoreOverTheHottestAtLeastOne) {
  const Json& row = GetParam().row;
  Json trending = Json::object();
  trending["guilds"] = Json::array();
  trending["channels"] = Json::array();
  // The counter runs on across both lists, so no number is used twice: two servers and one channel
  // become g0, g1 and c2.
  int i = 0;
  for (const Json& score : field(row, "guilds"))
    trending["guilds"].push_back({{"id", "g" + std::to_string(i++)}, {"score", score}});
  for (const Json& score : field(row, "channels"))
    trending["channels"].push_back({{"channel_id", "c" + std::to_string(i++)}, {"score", score}});
  const HomePulse pulse = HomePulse::fromJson(Json{{"trending", trending}});
  // One top serves servers and channels alike, which puts both on the same scale. With a top of 4,
  // a score of 2 enters pulseHeat as 0.5.
  const double top = pulseTrendTop(pulse);
  EXPECT_DOUBLE_EQ(top, field(row, "top").get<double>());
  std::vector<double> heats;
  // Servers come first, then channels. The row's "heats" must be written in that order, because
  // they are compared by position.
  for (const PulseGuild& g : pulse.trendingGuilds) heats.push_back(pulseHeat(g.score / top));
  for (const PulseChannel& c : pulse.trendingChannels) heats.push_back(pulseHeat(c.score / top));
  // Fatal, because the loop below reads the row's list by the index of heats.
  ASSERT_EQ(heats.size(), field(row, "heats").size());
  for (size_t k = 0; k < heats.size(); ++k) EXPECT_DOUBLE_EQ(heats[k], field(row, "heats")[k].get<double>()) << k;
}
INSTANTIATE_TEST_SUITE_P(Cases, PulseSectionsHeat, testing::ValuesIn(test::loadCases("model", "pulse_heat")),
                         test::rowName);

// Two servers of the user: g1 with the voice channel v1 and the text channel
// t1, g2 with the voice channel v2.
QList<Guild> roomGuilds() {
  // A braced list becomes a JSON object when each element is a pair that starts with a string, and
  // an array otherwise. The extra pair of braces is what keeps the single channel of g2 a list.
  // Its type is "stage", so a row can also cover a stage room.
  return {Guild(Json{{"id", "g1"},
                     {"name", "One"},
                     {"icon_url", "/one.png"},
                     {"channels", {{{"id", "v1"}, {"name", "Lounge"}, {"type", "voice"}},
                                   {{"id", "t1"}, {"name", "general"}, {"type", "text"}}}}}),
          Guild(Json{{"id", "g2"}, {"name", "Two"}, {"channels", {{{"id", "v2"}, {"name", "Stage"}, {"type", "stage"}}}}})};
}

class PulseSectionsRooms : public testing::TestWithParam<CaseRow> {};

TEST_P(PulseSectionsRooms, TheLocalVoiceStatesCompleteThePulsesRooms) {
  const Json& row = GetParam().row;
  // A row without a "pulse" list passes a null pointer, which is the state before any pulse has
  // arrived. An empty list is a different case: a pulse with no rooms.
  std::optional<HomePulse> pulse;
  if (field(row, "pulse").is_array()) pulse = HomePulse::fromJson(Json{{"voice", field(row, "pulse")}});
  QHash<QString, VoiceStateList> states;
  const Json& given = field(row, "states");
  // A JSON null has no elements, so the loop does nothing for it. it.key() is the channel id under
  // which the local states are filed.
  for (auto it = given.begin(); it != given.end(); ++it)
    states.insert(QString::fromStdString(it.key()), VoiceStateList(objects(it.value())));
  const QList<Guild> guilds = roomGuilds();
  const std::vector<PulseVoice> rooms = liveVoiceRooms(pulse ? &*pulse : nullptr, guilds, states);
  const Json& want = field(row, "rooms");
  // Fatal because want is read by the index of rooms. The order of the rooms is tested along with
  // their number.
  ASSERT_EQ(rooms.size(), want.size());
  for (size_t k = 0; k < rooms.size(); ++k) {
    const Json& w = want[k];
    EXPECT_EQ(rooms[k].channelId, stringAt(w, "channel")) << k;
    // Only "channel" is needed in an expected room. The other fields are checked when the row
    // names them, so a row can stay limited to what it is about.
    if (w.contains("count")) {
      EXPECT_EQ(rooms[k].count, w["count"].get<qint64>()) << k;
    }
    if (w.contains("streaming")) {
      EXPECT_EQ(rooms[k].streaming, w["streaming"].get<qint64>()) << k;
    }
    if (w.contains("cameras")) {
      EXPECT_EQ(rooms[k].cameras, w["cameras"].get<qint64>()) << k;
    }
    if (w.contains("users")) {
      // "users" in a row is the number of people expected, not a list of them.
      EXPECT_EQ(rooms[k].users.size(), w["users"].get<size_t>()) << k;
    }
    if (w.contains("guild_name")) {
      EXPECT_EQ(rooms[k].guildName, stringAt(w, "guild_name")) << k;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, PulseSectionsRooms, testing::ValuesIn(test::loadCases("model", "pulse_rooms")),
                         test::rowName);

TEST(PulseSectionsRoomsLocal, ALocalRoomCarriesItsServerAndIsAMembersRoom) {
  QHash<QString, VoiceStateList> states;
  // The voice state holds only a user, and no pulse is given. The server, icon and channel name
  // expected below can therefore come only from looking up v1 in the guild list.
  states.insert(QStringLiteral("v1"), VoiceStateList(std::vector<Json>{{{"user_id", "b"}, {"user", {{"id", "b"}}}}}));
  const std::vector<PulseVoice> rooms = liveVoiceRooms(nullptr, roomGuilds(), states);
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0].guildId, QStringLiteral("g1"));
  EXPECT_EQ(rooms[0].guildName, QStringLiteral("One"));
  EXPECT_EQ(rooms[0].guildIconUrl, QStringLiteral("/one.png"));
  EXPECT_EQ(rooms[0].channelName, QStringLiteral("Lounge"));
  EXPECT_TRUE(rooms[0].member);
}

TEST(PulseSectionsPeople, RecentlyOnlineKeepsThoseNotOnlineNow) {
  const HomePulse pulse = HomePulse::fromJson(Json{
      {"recent_friends",
       {{{"user", {{"id", "a"}}}}, {{"user", {{"id", "b"}}}}, {{"user", {{"id", "c"}}}}, {{"user", {{"id", "d"}}}},
        {{"user", {{"id", "e"}}}}}}});
  QHash<QString, Json> presences;
  presences.insert(QStringLiteral("a"), Json{{"status", ""}});
  presences.insert(QStringLiteral("b"), Json{{"status", "online"}});
  presences.insert(QStringLiteral("c"), Json{{"status", "invisible"}});
  presences.insert(QStringLiteral("e"), Json{{"status", "idle"}});
  QStringList ids;
  // The result holds pointers, not copies, which is why the pulse is a named local that lives
  // until the end of the test.
  for (const PulseSeen* seen : recentlyOnline(&pulse, presences)) ids << seen->user.id;
  // An empty status (a), "invisible" (c) and no presence at all (d) count as not online, while b
  // and e are online and idle and drop out. The order of the pulse is kept.
  EXPECT_EQ(ids, QStringList({"a", "c", "d"}));
  // Before a pulse has arrived the pointer is null, and the answer is an empty list.
  EXPECT_TRUE(recentlyOnline(nullptr, presences).empty());
}

TEST(PulseSectionsPeople, FriendsOnlineAreFriendsNeitherOfflineNorInvisible) {
  const std::vector<Json> relationships{
      {{"type", "friend"}, {"user", {{"id", "idle"}}}},    {{"type", "friend"}, {"user", {{"id", "gone"}}}},
      {{"type", "friend"}, {"user", {{"id", "hidden"}}}},  {{"type", "pending"}, {"user", {{"id", "asker"}}}},
      {{"type", "friend"}, {"user", {{"id", "online"}}}}};
  // "gone" gets no entry on purpose and must count as offline. "asker" is online but only a
  // pending request, so presence alone is not enough.
  QHash<QString, Json> presences;
  presences.insert(QStringLiteral("idle"), Json{{"status", "idle"}});
  presences.insert(QStringLiteral("hidden"), Json{{"status", "invisible"}});
  presences.insert(QStringLiteral("asker"), Json{{"status", "online"}});
  presences.insert(QStringLiteral("online"), Json{{"status", "online"}});
  QStringList ids;
  for (const Json* entry : pulseFriendsOnline(relationships, presences)) ids << stringAt(field(*entry, "user"), "id");
  // The friends come in the order of the relationship list, not sorted by name or status.
  EXPECT_EQ(ids, QStringList({"idle", "online"}));
}

TEST(PulseSectionsServers, MentionsSortFirstThenUnreadAndQuietServersDrop) {
  QList<Guild> guilds;
  // Listed out of the expected order, so a result that merely kept the input order would fail.
  for (const char* id : {"quiet", "unread50", "mention2", "mention1a", "mention1b"})
    guilds << Guild(Json{{"id", id}});
  // Each pair is mentions, then unread messages. mention2 leads with 2 mentions in spite of a
  // single unread message, and the tie at 1 mention is settled by 9 unread over 3. unread50 comes
  // last for all its 50, and quiet, with zero in both, is left out.
  const QHash<QString, QPair<qint64, qint64>> counts{{"quiet", {0, 0}},
                                                     {"unread50", {0, 50}},
                                                     {"mention2", {2, 1}},
                                                     {"mention1a", {1, 3}},
                                                     {"mention1b", {1, 9}}};
  QStringList ids;
  for (const PulseServerActivity& entry :
       pulseServersWithActivity(guilds, [&](const Guild& g) { return counts.value(g.id()); }))
    ids << entry.guild->id();
  EXPECT_EQ(ids, QStringList({"mention2", "mention1b", "mention1a", "unread50"}));
}

TEST(PulseSectionsTexts, ChannelActivityAndPlaceholders) {
  const auto activity = [](qint64 day, qint64 week) {
    return pulseChannelActivity(PulseChannel(Json{{"messages_24h", day}, {"messages_7d", week}}));
  };
  // The week's number is used only when today's is zero and the week's is not. With both at zero
  // the text speaks of today, and 3 messages today win over 40 in the week.
  EXPECT_EQ(activity(0, 12), qMakePair(QStringLiteral("pulseMessagesWeek"), qint64(12)));
  EXPECT_EQ(activity(0, 0), qMakePair(QStringLiteral("pulseMessagesToday"), qint64(0)));
  EXPECT_EQ(activity(3, 40), qMakePair(QStringLiteral("pulseMessagesToday"), qint64(3)));
  // A name that occurs twice has to be filled in both places.
  EXPECT_EQ(fillPlaceholders(QStringLiteral("{n} of {n} at {time}"), {{"n", "2"}, {"time", "09:05"}}),
            QStringLiteral("2 of 2 at 09:05"));
  // The step count is one less than the five avatars, and the sum comes to 69.44 + 28 + 4 + 25.2 =
  // 126.64.
  EXPECT_DOUBLE_EQ(stackedAvatarsWidth(5, true), 4 * 28 * 0.62 + 28 + 4 + 25.2);
  // An empty stack has to be handled apart. The same formula with -1 steps would give -17.36 + 28
  // + 4 = 14.64 instead of 4.
  EXPECT_DOUBLE_EQ(stackedAvatarsWidth(0, false), 4);
}

}  // namespace
}  // namespace kivora
