// The history's pure rules: which messages arrived while the conversation
// was open, the day separators, grouping and the new-messages marker, and
// the dates and times in the user's language.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "support/cases/case_table.h"
#include "ui/chat/arrival_tracker.h"
#include "ui/chat/chat_dates.h"
#include "ui/chat/history_rules.h"

namespace kivora::test {
namespace {

// Feeds rows of the "ui" case tables to the history's rules and compares the results with the
// expectations stored in the same row; no window is involved. The arrival cases keep one tracker
// through all their steps, so a step's outcome depends on the steps before it, while the row and
// date cases are computed afresh for each case. One further test builds its own long list and
// bounds how much of it the tracker reads.
QList<Message> listed(const Json& rows) {
  QList<Message> out;
  for (const Json& r : rows) {
    Json m = {{"id", r[0]}, {"channel_id", "c1"}, {"author", {{"id", "a"}}}};
    // A null time leaves created_at out altogether, so a case can describe a message without one.
    if (!r[1].is_null()) m["created_at"] = r[1];
    out << Message(std::move(m));
  }
  return out;
}

// A QSet has no fixed order, so the ids are sorted as text before they are compared.
QStringList sorted(const QSet<QString>& ids) {
  QStringList out(ids.begin(), ids.end());
  out.sort();
  return out;
}

class ConversationHistoryArrivals : public testing::TestWithParam<CaseRow> {};

TEST_P(ConversationHistoryArrivals, MarkOnlyWhatArrivedWhileOpen) {
  const Json& row = GetParam().row;
  // A row that carries "unreadable" stops here, before its other keys are read.
  ASSERT_FALSE(row.contains("unreadable"));
  ArrivalTracker tracker;
  int step = 0;
  for (const Json& s : row["steps"]) {
    ++step;
    // Taking comes before this step's update, so it acts on what the earlier steps left in the
    // tracker.
    for (const Json& id : field(s, "take")) EXPECT_TRUE(tracker.take(string(id))) << "step " << step;
    tracker.update(optionalText(s["channel"]), listed(s["messages"]));
    QStringList expected;
    for (const Json& id : s["arrived"]) expected << string(id);
    expected.sort();
    EXPECT_EQ(sorted(tracker.arrivals()), expected) << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(ConversationHistory, ConversationHistoryArrivals,
                         testing::ValuesIn(loadCases("ui", "chat_arrivals")), rowName);

TEST(ConversationHistoryArrivalsScan, ReadsOnlyTheTailOfALongHistory) {
  QList<Message> messages;
  const QDateTime start = QDateTime::fromSecsSinceEpoch(1714554000, Qt::UTC);
  for (int i = 0; i < 10000; ++i)
    messages << Message(Json{{"id", std::to_string(i + 1)},
                             {"created_at", start.addSecs(qint64(i) * 60).toString(Qt::ISODate).toStdString()}});
  ArrivalTracker tracker;
  tracker.update(QStringLiteral("c1"), messages);
  messages << Message(
      Json{{"id", "10001"}, {"created_at", start.addSecs(qint64(10000) * 60).toString(Qt::ISODate).toStdString()}});
  // The first update handed over the whole list; lastScanned() is read after this one, which adds
  // a single message.
  tracker.update(QStringLiteral("c1"), messages);
  EXPECT_TRUE(tracker.arrived(QStringLiteral("10001")));
  EXPECT_LE(tracker.lastScanned(), 4) << "a new message costs a look at the tail, not the list";
}

QString utcOf(const QString& local) {
  // A text without an offset is read as local time. On a machine at UTC+2, 2024-05-01T00:30:00
  // becomes 2024-04-30T22:30:00.000Z, and turned back to local time it is the case's own day
  // again, whatever the zone.
  return QDateTime::fromString(local, Qt::ISODate).toUTC().toString(Qt::ISODateWithMs);
}

class ConversationHistoryRows : public testing::TestWithParam<CaseRow> {};

TEST_P(ConversationHistoryRows, SeparateDaysGroupAuthorsAndMarkTheNewest) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  QList<Message> messages;
  for (const Json& r : row["messages"]) {
    Json m = {{"id", r[0]},
              {"author", {{"id", r[1]}}},
              {"type", "default"},
              {"created_at", utcOf(string(r[2])).toStdString()}};
    // The optional fourth element is merged last, so it can add fields or replace the author, type
    // and time set above.
    if (r.size() > 3)
      for (auto it = r[3].begin(); it != r[3].end(); ++it) m[it.key()] = it.value();
    messages << Message(std::move(m));
  }
  const Json& rows = row["rows"];
  // The loop below indexes both lists with the same i, so the sizes have to agree first.
  ASSERT_EQ(rows.size(), std::size_t(messages.size()));
  const HistoryReadMark read{row["unread"].get<bool>(), string(field(row, "viewer")), string(field(row, "last_read"))};
  for (qsizetype i = 0; i < messages.size(); ++i) {
    const HistoryRowFacts facts = historyRowFacts(messages, i, read);
    EXPECT_EQ(facts.daySeparator, rows[i]["day"].get<bool>()) << "message " << i;
    EXPECT_EQ(facts.grouped, rows[i]["grouped"].get<bool>()) << "message " << i;
    // "day" and "grouped" have to stand in each expected row; "marker" may be left out and then
    // counts as false.
    EXPECT_EQ(facts.newMarker, rows[i].value("marker", false)) << "message " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(ConversationHistory, ConversationHistoryRows, testing::ValuesIn(loadCases("ui", "chat_rows")),
                         rowName);

class ConversationHistoryDates : public testing::TestWithParam<CaseRow> {};

TEST_P(ConversationHistoryDates, FollowTheLanguagesOwnPatterns) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const QDateTime at = QDateTime::fromString(string(row["local"]), Qt::ISODate);
  const QString language = string(row["language"]);
  EXPECT_EQ(messageDate(at, language), string(row["date"]));
  EXPECT_EQ(messageTime(at, language), string(row["time"]));
}

INSTANTIATE_TEST_SUITE_P(ConversationHistory, ConversationHistoryDates,
                         testing::ValuesIn(loadCases("ui", "chat_dates")), rowName);

}  // namespace
}  // namespace kivora::test
