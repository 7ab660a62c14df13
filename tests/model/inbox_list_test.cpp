/*
 * Checks how raw inbox JSON becomes the entries of a tab and how their ages and day labels are
 * chosen. Table rows supply the data, the tab, the known direct messages and the guilds;
 * inboxEntries combines them, and the result is compared with the expected list by position. A
 * separate test covers direct messages built with a viewer, which the table's helper does not set.
 * The time tests pass in their own current moment, so they do not depend on the clock of the
 * machine.
 */
#include <gtest/gtest.h>

#include "model/chat/inbox_entries.h"
#include "support/cases/case_table.h"

using namespace kivora;
using namespace kivora::test;

namespace {

// Anything but an array gives an empty list, so a row without known channels still runs. The
// channels are built without a viewer id.
QList<Channel> inboxChannels(const Json& list) {
  QList<Channel> out;
  if (list.is_array())
    for (const Json& c : list) out.push_back(Channel(c));
  return out;
}

QList<Guild> inboxGuilds(const Json& list) {
  QList<Guild> out;
  if (list.is_array())
    for (const Json& g : list) out.push_back(Guild(g));
  return out;
}

}  // namespace

class InboxListEntries : public ::testing::TestWithParam<CaseRow> {};

TEST_P(InboxListEntries, FollowTheTable) {
  const Json& row = GetParam().row;
  // A case file that could not be loaded reaches the test as a row with this marker. The ASSERT
  // stops there, before its missing fields are taken for a real case.
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  const QList<InboxEntry> entries = inboxEntries(field(row, "data"), stringAt(row, "tab"),
                                                 inboxChannels(field(row, "dms")), inboxGuilds(field(row, "guilds")));
  const Json& expect = field(row, "expect");
  // The sizes have to match before the loop, since it uses the index of an entry to read the
  // expected list.
  ASSERT_EQ(entries.size(), qsizetype(expect.size()));
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const InboxEntry& e = entries[i];
    const Json& x = expect[std::size_t(i)];
    SCOPED_TRACE("entry " + std::to_string(i));
    // The key is compared for each entry. The fields below are compared only if the row names
    // them, so a row states just what it is about.
    EXPECT_EQ(e.rowKey(), stringAt(x, "key"));
    if (x.contains("content")) {
      EXPECT_EQ(e.message.content(), stringAt(x, "content"));
    }
    if (x.contains("channel")) {
      EXPECT_EQ(e.channel.name(), stringAt(x, "channel"));
    }
    if (x.contains("channel_id")) {
      EXPECT_EQ(e.channel.id(), stringAt(x, "channel_id"));
    }
    if (x.contains("guild")) {
      EXPECT_EQ(stringAt(e.guild, "name"), stringAt(x, "guild"));
    }
    if (x.contains("unread")) {
      EXPECT_EQ(e.unread, isTrue(x, "unread"));
    }
    if (x.contains("scope")) {
      EXPECT_EQ(e.scope(), stringAt(x, "scope"));
    }
    if (x.contains("reminder")) {
      EXPECT_EQ(e.reminderId, optionalText(field(x, "reminder")));
    }
    if (x.contains("remind_at")) {
      // The row holds a boolean here: only the presence of a time is checked, not the time itself.
      EXPECT_EQ(e.remindAt.has_value(), isTrue(x, "remind_at"));
    }
    if (x.contains("day")) {
      // The day is local midnight of a noon UTC time, which is that same
      // date in every zone from UTC-11 to UTC+11.
      EXPECT_EQ(e.day().date().toString(Qt::ISODate), stringAt(x, "day"));
      EXPECT_EQ(e.day().time(), QTime(0, 0));
    }
    // Checked whatever the row says: an entry without a reminder id must not carry a reminder
    // time.
    if (!e.reminderId) {
      EXPECT_FALSE(e.remindAt.has_value());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, InboxListEntries, ::testing::ValuesIn(loadCases("model", "inbox_entries")), rowName);

TEST(InboxListDirect, AListedDirectMessageKeepsItsViewerSoItIsNamedForTheOtherParty) {
  const Json marina = {{"id", "2"}, {"username", "marina"}, {"display_name", "Marina"}};
  const Json ana = {{"id", "1"}, {"username", "ana"}};
  // The known channel is built with viewer "1", who is ana, so its name has to come from the other
  // recipient, Marina.
  const QList<Channel> dms = {
      Channel(Json{{"id", "901"}, {"type", "dm"}, {"recipients", {ana, marina}}}, QStringLiteral("1"))};
  // Message 5 has only a channel id and depends on the known list for its channel. Message 6
  // brings its own channel object, which has no viewer; taken as it is, it would lose the viewer
  // that the loop below expects.
  const Json data = Json::array({Json{{"id", "5"}, {"channel_id", "901"}, {"author", marina}},
                                 Json{{"id", "6"},
                                      {"channel_id", "901"},
                                      {"author", marina},
                                      {"channel", {{"id", "901"}, {"type", "dm"}, {"recipients", {ana, marina}}}}}});
  const QList<InboxEntry> entries = inboxEntries(data, QStringLiteral("mentions"), dms, {});
  ASSERT_EQ(entries.size(), 2);
  for (const InboxEntry& e : entries) {
    SCOPED_TRACE(e.rowKey().toStdString());
    EXPECT_EQ(e.channel.viewerId(), std::optional<QString>(QStringLiteral("1")));
    EXPECT_EQ(e.channel.name(), QStringLiteral("Marina"));
  }
  // Channel 903 is not in the known list. The message still gives an entry, but no viewer is
  // borrowed from another channel.
  const QList<InboxEntry> unknown =
      inboxEntries(Json::array({Json{{"id", "7"}, {"channel_id", "903"}}}), QStringLiteral("mentions"), dms, {});
  ASSERT_EQ(unknown.size(), 1);
  EXPECT_FALSE(unknown[0].channel.viewerId().has_value());
}

TEST(InboxListAges, OnTheClockOfTheCaller) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1797000000000, Qt::UTC);
  // Units change exactly at 60, 3600 and 86400 seconds, and counts are cut down: 3599 seconds are
  // 59 minutes. Negative seconds lie in the future and count as just now. Days are the largest
  // unit, so thirty of them stay 30 days.
  const struct {
    qint64 secondsAgo;
    const char* key;
    qint64 count;
  } rows[] = {{-3600, "justNow", 0},   {0, "justNow", 0},        {59, "justNow", 0},
              {60, "minutesAgo", 1},   {3599, "minutesAgo", 59}, {3600, "hoursAgo", 1},
              {86399, "hoursAgo", 23}, {86400, "daysAgo", 1},    {30 * 86400 + 5, "daysAgo", 30}};
  for (const auto& r : rows) {
    const RelativeAge age = relativeAge(now.addSecs(-r.secondsAgo), now);
    EXPECT_EQ(age.key, QLatin1String(r.key)) << r.secondsAgo;
    EXPECT_EQ(age.count, r.count) << r.secondsAgo;
  }
}

TEST(InboxListAges, DayLabelsCompareLocalCalendarDays) {
  const QDateTime now(QDate(2026, 12, 16), QTime(0, 30));  // local, just after midnight
  // From 00:30, twenty minutes back is 00:10 on the same day, while forty minutes back is 23:50 on
  // the day before. The calendar day decides, not the time elapsed.
  EXPECT_EQ(inboxDayKey(now.addSecs(qint64(-60) * 20), now), QStringLiteral("today"));
  EXPECT_EQ(inboxDayKey(now.addSecs(qint64(-60) * 40), now), QStringLiteral("yesterday"));
  // One day and one hour back is 23:30 on the 14th, two calendar days away though only 25 hours
  // ago, so there is no label. A future day has none either.
  EXPECT_EQ(inboxDayKey(now.addDays(-1).addSecs(-3600), now), std::nullopt);
  EXPECT_EQ(inboxDayKey(now.addDays(3), now), std::nullopt);
}
