// The events page's rules on local days, run once per zone by ctest: the
// bands of all-day entries, the lanes of timed ones, the hour grid's
// placement, a month cell's capacity and "more", the visible windows with
// their first weekday, stepping, the entries of a window and the list's
// happening-now section. Rows in tests/ui/cases/calendar_views_zoned and
// events_window_zoned, written in local wall time.
#include <gtest/gtest.h>

#include "model/events/calendar_entry.h"
#include "support/cases/case_table.h"
#include "ui/chat/chat_dates.h"
#include "ui/events/events_rules.h"

namespace kivora {
using test::CaseRow;

namespace {

using namespace calendar;

// Readable times pass through readEventInstant. An unreadable one records a failure that names the
// row's value and hands back a default Instant, so the test runs on but is already red.
// ADD_FAILURE is used because FAIL returns from the function with no value, which a function
// returning an Instant can't do.
Instant local(const Json& v) {
  const std::optional<Instant> t = readEventInstant(v);
  if (!t) ADD_FAILURE() << "unreadable instant in the row: " << dumpJson(v);
  return t.value_or(Instant{});
}

// Compares days as ISO text such as 2026-03-02, so one expectation holds in whichever zone ctest
// runs.
QString localDay(Instant t) { return localDate(t).toString(Qt::ISODate); }

Entry entryOf(QString id, const Json& start, const Json& end) {
  // The event carries nothing but its id. The times go in through the occurrence, so no test built
  // on this helper depends on how an event's own start and end are read.
  return Entry(SharedJson(Json{{"id", id.toStdString()}}), EventOccurrence{local(start), local(end)});
}

std::vector<Entry> entriesOf(const Json& rows) {
  std::vector<Entry> out;
  for (const Json& r : rows) {
    // A row of three is [id, start, end] and a row of two is [start, end] with an empty id. The
    // rows that check positions alone can leave the id out.
    if (r.size() == 3) out.push_back(entryOf(string(r[0]), r[1], r[2]));
    else out.push_back(entryOf(QString(), r[0], r[1]));
  }
  return out;
}

}  // namespace

class CalendarViewsZoned : public testing::TestWithParam<CaseRow> {};

TEST_P(CalendarViewsZoned, PlacesEntries) {
  const Json& row = GetParam().row;
  const QString fn = stringAt(row, "fn");
  const Json& expect = row["expect"];
  if (fn == u"bands") {
    const std::vector<Band> got = bands(entriesOf(row["entries"]), local(row["rowStart"]));
    // Stops here on a wrong count, since the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), expect.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      // An expected band is [id, startColumn, endColumn, row], and the bands are compared in the
      // order they are returned, so that order is part of the rule.
      EXPECT_EQ(stringAt(got[i].entry.event(), "id"), string(expect[i][0]));
      EXPECT_EQ(got[i].startColumn, expect[i][1].get<int>());
      EXPECT_EQ(got[i].endColumn, expect[i][2].get<int>());
      EXPECT_EQ(got[i].row, expect[i][3].get<int>());
    }
  } else if (fn == u"lanes") {
    const Lanes got = lanes(entriesOf(row["entries"]));
    // Compares the whole vector, so its length and order count as well as the lane numbers.
    EXPECT_EQ(got.lane, expect["lanes"].get<std::vector<int>>());
    EXPECT_EQ(got.count, expect["count"].get<int>());
  } else if (fn == u"placement") {
    const Entry e = entryOf(QString(), row["entry"][0], row["entry"][1]);
    // The last two arguments are the same for all placement rows. Changing either one here means
    // working out each row's top and height again.
    const HourGridPlacement got = hourGridPlacement(e, local(row["day"]), 64, 32);
    EXPECT_NEAR(got.top, expect["top"].get<double>(), 0.001);
    EXPECT_NEAR(got.height, expect["height"].get<double>(), 0.001);
  } else if (fn == u"capacity") {
    const CellCapacity got = cellCapacity(row["area"].get<double>(), row["slot"].get<double>(),
                                          row["timed"].get<int>(), row["hidden"].get<int>());
    EXPECT_EQ(got.shown, expect["shown"].get<int>());
    EXPECT_EQ(got.more, expect["more"].get<int>());
  } else {
    // A misspelt fn must fail, or its row would pass without having checked a thing.
    FAIL() << "unknown fn " << fn.toStdString();
  }
}

// Each row becomes a test of its own with a name from rowName, so a failure points at its row and
// the other rows still run.
INSTANTIATE_TEST_SUITE_P(Cases, CalendarViewsZoned,
                         testing::ValuesIn(test::loadCases("ui", "calendar_views_zoned")), test::rowName);

class EventsWindowZoned : public testing::TestWithParam<CaseRow> {};

TEST_P(EventsWindowZoned, FramesTheViews) {
  const Json& row = GetParam().row;
  const QString fn = stringAt(row, "fn");
  const Json& expect = row["expect"];
  // These rows are answered from the language alone and return before the view is read, because
  // the assertion on the view would otherwise stop them.
  if (fn == u"firstWeekday") {
    EXPECT_EQ(firstWeekdayOf(stringAt(row, "language")), expect.get<int>());
    return;
  }
  const std::optional<CalendarView> view = viewNamed(stringAt(row, "view"));
  // Both branches below dereference the view, so an unknown name has to end the test here.
  ASSERT_TRUE(view);
  if (fn == u"window") {
    const CalendarWindow w = calendarWindow(*view, local(row["selected"]), row["firstWeekday"].get<int>());
    EXPECT_EQ(localDay(w.from), stringAt(expect, "from"));
    EXPECT_EQ(localDay(w.to), stringAt(expect, "to"));
    // Both ends are local midnights, whatever the clock did in between.
    EXPECT_EQ(w.from, day(w.from));
    EXPECT_EQ(w.to, day(w.to));
    EXPECT_EQ(w.monthDays, expect["monthDays"].get<int>());
  } else if (fn == u"step") {
    const Instant got = stepSelectedDay(*view, local(row["selected"]), row["direction"].get<int>());
    // For a step the expected value is a bare date string, not an object as it is for a window.
    // The next check adds that the selected day stays a local midnight after stepping.
    EXPECT_EQ(localDay(got), string(expect));
    EXPECT_EQ(got, day(got));
  } else {
    FAIL() << "unknown fn " << fn.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EventsWindowZoned,
                         testing::ValuesIn(test::loadCases("ui", "events_window_zoned")), test::rowName);

namespace {

SharedJson eventJson(Json fields) { return SharedJson(std::move(fields)); }

}  // namespace

TEST(EventsWindowEntriesZoned, EntriesSkipABrokenEventAloneAndKeepRunningOnes) {
  const Instant from = local(Json("2026-03-02T00:00:00"));
  // Seven local days on, not 168 hours: in a week when the clocks change the two differ, and the
  // window has to end at a local midnight.
  const Instant to = nextDay(from, 7);
  // The window runs from 2 March to 9 March. The weekly rule gives 24 February, 3 March and 10
  // March, so one of its three falls inside. The entry called running began earlier but reaches
  // into the window, while ended-at-from stops exactly at its start and is out.
  const std::vector<SharedJson> events{
      eventJson({{"id", "reversed"}, {"starts_at", "2026-03-03T10:00:00"}, {"ends_at", "2026-03-03T09:00:00"}}),
      eventJson({{"id", "bad-rule"}, {"starts_at", "2026-03-03T10:00:00"}, {"rrule", "FREQ=HOURLY"}}),
      eventJson({{"id", "no-start"}}),
      eventJson({{"id", "weekly"},
                 {"starts_at", "2026-02-24T22:30:00"},
                 {"ends_at", "2026-02-24T23:30:00"},
                 {"rrule", "FREQ=WEEKLY;COUNT=3"}}),
      eventJson({{"id", "running"}, {"starts_at", "2026-02-28T00:00:00"}, {"ends_at", "2026-03-03T00:00:00"}}),
      eventJson({{"id", "ended-at-from"}, {"starts_at", "2026-03-01T10:00:00"}, {"ends_at", "2026-03-02T00:00:00"}}),
      eventJson({{"id", "no-end"}, {"starts_at", "2026-03-04T08:00:00"}}),
  };
  const std::vector<Entry> got = windowEntries(events, from, to);
  QStringList ids;
  for (const Entry& e : got) ids << stringAt(e.event(), "id");
  // The result is in order of start, not in the order given: running starts on 28 February, weekly
  // on 3 March at 22:30 and no-end on 4 March. The three unusable events are dropped without
  // taking the others along.
  EXPECT_EQ(ids, (QStringList{"running", "weekly", "no-end"}));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(localDay(got[1].occurrence().start), QStringLiteral("2026-03-03"));
  // An event without an end is given a length of one hour.
  EXPECT_EQ(got[2].occurrence().end - got[2].occurrence().start, Micros(std::chrono::hours(1)));
}

TEST(EventsWindowEntriesZoned, TheListShowsARunningBannerOnlyUnderHappeningNow) {
  const Instant today = local(Json("2026-03-04T00:00:00"));
  const Instant now = local(Json("2026-03-04T12:00:00"));
  const std::vector<Entry> entries{entryOf("fest", Json("2026-03-03T00:00:00"), Json("2026-03-06T00:00:00")),
                                   entryOf("talk", Json("2026-03-04T18:00:00"), Json("2026-03-04T19:00:00")),
                                   entryOf("later", Json("2026-03-09T18:00:00"), Json("2026-03-09T19:00:00"))};
  // At noon on 4 March the fest is under way and the talk is still to come. The range of 31 days
  // takes in the entry on 9 March too.
  const Agenda a = agenda(entries, today, nextDay(today, 31), now);
  ASSERT_EQ(a.happeningNow.size(), 1u);
  EXPECT_EQ(stringAt(a.happeningNow[0].event(), "id"), QStringLiteral("fest"));
  // Days without entries get no group, and the fest opens none for 5 March although it lasts until
  // the 6th.
  ASSERT_EQ(a.days.size(), 2u);
  EXPECT_EQ(localDay(a.days[0].day), QStringLiteral("2026-03-04"));
  ASSERT_EQ(a.days[0].entries.size(), 1u);
  EXPECT_EQ(stringAt(a.days[0].entries[0].event(), "id"), QStringLiteral("talk"));
  EXPECT_EQ(localDay(a.days[1].day), QStringLiteral("2026-03-09"));
}

TEST(EventsWindowEntriesZoned, OnDayTouchesEveryDayAnEntryOverlaps) {
  const std::vector<Entry> entries{entryOf("late", Json("2026-03-04T23:30:00"), Json("2026-03-05T01:00:00")),
                                   entryOf("midnight", Json("2026-03-05T23:00:00"), Json("2026-03-06T00:00:00"))};
  // The day is named by its noon, which shows that onDay takes a moment inside the day and not
  // just its midnight.
  EXPECT_EQ(onDay(entries, local(Json("2026-03-04T12:00:00"))).size(), 1u);
  // The late entry runs over midnight and counts on both days. The other one ends exactly at
  // midnight, so it belongs to the 5th and leaves the 6th empty.
  EXPECT_EQ(onDay(entries, local(Json("2026-03-05T12:00:00"))).size(), 2u);
  EXPECT_EQ(onDay(entries, local(Json("2026-03-06T12:00:00"))).size(), 0u);
}

TEST(CalendarViews, TheWeekOpensAtTheEarliestStartHour) {
  const Instant from = local(Json("2026-03-02T00:00:00"));
  // An empty week opens at 8. With entries at 09:00 and 06:15 it opens at 6, the earliest start
  // cut down to its whole hour.
  EXPECT_EQ(weekStartHour({}, from), 8);
  EXPECT_EQ(weekStartHour({entryOf("a", Json("2026-03-03T09:00:00"), Json("2026-03-03T10:00:00")),
                           entryOf("b", Json("2026-03-05T06:15:00"), Json("2026-03-05T07:00:00"))},
                          from),
            6);
  // This entry began at 23:00 on the evening before the week and is still running at its first
  // midnight, so the grid opens at 0 and not at 23.
  EXPECT_EQ(weekStartHour({entryOf("a", Json("2026-03-01T23:00:00"), Json("2026-03-02T10:00:00"))}, from), 0);
}

TEST(CalendarViews, MonthMeasureMovesOnlyBeyondOnePixel) {
  // Without an earlier measure there is nothing to compare, so the first one is taken. After that
  // a change of exactly one pixel either way is ignored, and 1.5 is enough.
  EXPECT_TRUE(monthRemeasures(std::nullopt, 500));
  EXPECT_FALSE(monthRemeasures(500.0, 501));
  EXPECT_FALSE(monthRemeasures(500.0, 499));
  EXPECT_TRUE(monthRemeasures(500.0, 501.5));
  // (522 - 22) / 5 gives 100. In the next row (100 - 22) / 6 gives 13, which is raised to the
  // least height of 56, and in the last (9000 - 22) / 4 gives 2244.5, which is cut to 600.
  EXPECT_EQ(monthCellHeight(522, 22, 5), 100);
  EXPECT_EQ(monthCellHeight(100, 22, 6), 56);
  EXPECT_EQ(monthCellHeight(9000, 22, 4), 600);
}

TEST(CalendarViews, MoreWordFollowsTheLanguage) {
  EXPECT_EQ(moreWord(QStringLiteral("pt")), QStringLiteral("mais"));
  // The language part decides, whether a hyphen or an underscore follows it. A language without a
  // word of its own, here German, reads the English one.
  EXPECT_EQ(moreWord(QStringLiteral("pt-BR")), QStringLiteral("mais"));
  EXPECT_EQ(moreWord(QStringLiteral("ja_JP")), QStringLiteral("件"));
  EXPECT_EQ(moreWord(QStringLiteral("en")), QStringLiteral("more"));
  EXPECT_EQ(moreWord(QStringLiteral("de")), QStringLiteral("more"));
}

}  // namespace kivora
