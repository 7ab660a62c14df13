// The engine and the calendar's helpers on local days and clocks. ctest runs
// each "...Zoned" suite once per zone (cmake/KivoraSuites.cmake) with TZ set
// before the program starts; a row's expectation is one value for every
// zone or one per zone. Rows in tests/model/cases/rrule_local_zoned,
// recurrence_days_zoned, calendar_entries_zoned and rrule_shift_days.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <algorithm>
#include <random>

#include "model/events/calendar_entry.h"
#include "model/events/recurrence.h"
#include "support/cases/case_table.h"

namespace kivora {
using test::CaseRow;

namespace {

// The zone is read as the text ctest sets, and that text must match a key in the rows exactly.
QString runZone() { return qEnvironmentVariable("TZ"); }

// The row's expectation for the zone of this run; null (and the test is
// skipped) when the row names zones and the run has none of them.
const Json& expected(const Json& value) {
  // It is static because the function returns a reference, which would dangle if it pointed to a
  // local.
  static const Json none;
  // An object with "lastDay" is itself the expected value of an "entry" row and not a map of
  // zones, so it is returned whole and applies to every zone.
  if (!value.is_object() || value.contains("lastDay")) return value;
  const std::string zone = runZone().toStdString();
  if (value.contains(zone)) return value[zone];
  return none;
}

// Only ISO texts are read here. A bad one fails the test but still yields a default instant.
Instant at(const Json& v) {
  const std::optional<Instant> t = readEventInstant(v);
  if (!t) ADD_FAILURE() << "unreadable instant in the row: " << dumpJson(v);
  return t.value_or(Instant{});
}

// The local wall time of an instant, "2025-01-31T00:00:00" (microseconds
// when it has them).
QString localWall(Instant t) {
  // The instant is moved by its own offset, written as if it were UTC, and loses the closing Z.
  // With an offset of 3600, 2025-01-30T23:00:00Z becomes "2025-01-31T00:00:00".
  QString s = isoUtc(t + std::chrono::seconds(localOffsetSeconds(t)));
  s.chop(1);
  return s;
}

// This is a macro because GTEST_SKIP returns from the function it stands in. Inside a helper it
// would leave only the helper, and the test would go on with a null expectation.
#define SKIP_UNLESS_ZONED(value)                                                                  \
  if (expected(value).is_null())                                                                 \
    GTEST_SKIP() << "the row names the zones it runs in; this run's TZ is \""                     \
                 << runZone().toStdString() << "\" (ctest runs it once per zone)";

}  // namespace

class RRuleShiftDays : public testing::TestWithParam<CaseRow> {};

TEST_P(RRuleShiftDays, MovesTheDayFields) {
  const Json& row = GetParam().row;
  const QDate from = QDate::fromString(stringAt(row, "from"), Qt::ISODate);
  const QDate to = QDate::fromString(stringAt(row, "to"), Qt::ISODate);
  // The rule is given the days it moves between, not a number of days, so fields that depend on
  // the month can be worked out from the dates.
  EXPECT_EQ(RRule::parse(stringAt(row, "rule")).shiftDays(from, to).format(), stringAt(row, "expect"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RRuleShiftDays, testing::ValuesIn(test::loadCases("model", "rrule_shift_days")),
                         test::rowName);

class RRuleLocalRulesZoned : public testing::TestWithParam<CaseRow> {};

TEST_P(RRuleLocalRulesZoned, MovesBetweenUtcAndLocalTerms) {
  const Json& row = GetParam().row;
  const Instant start = at(field(row, "start"));
  // A row tests one direction and then the way back. "local" has to be a map of zones to land
  // here; a plain text would send the row to the other branch.
  if (field(row, "local").is_object()) {
    SKIP_UNLESS_ZONED(field(row, "local"));
    const RRule stored = RRule::parse(stringAt(row, "rule"));
    const RRule local = stored.inLocalTime(start);
    EXPECT_EQ(local.format(), string(expected(field(row, "local"))));
    // Both conversions take the same start, as the offset at that instant decides how the days
    // move. Converting back must give an equal rule.
    EXPECT_EQ(local.inUtcTime(start), stored) << "back in utc terms";
  } else {
    SKIP_UNLESS_ZONED(field(row, "utc"));
    const RRule chosen = RRule::parse(stringAt(row, "local_choice"));
    const RRule stored = chosen.inUtcTime(start);
    EXPECT_EQ(stored.format(), string(expected(field(row, "utc"))));
    EXPECT_EQ(stored.inLocalTime(start), chosen) << "back in local terms";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RRuleLocalRulesZoned,
                         testing::ValuesIn(test::loadCases("model", "rrule_local_zoned")), test::rowName);

class RecurrenceDaysZoned : public testing::TestWithParam<CaseRow> {};

TEST_P(RecurrenceDaysZoned, ToldByTheLocalDay) {
  const Json& row = GetParam().row;
  SKIP_UNLESS_ZONED(field(row, "expect"));
  const Instant day = at(field(row, "day"));
  EXPECT_EQ(eventOccursOnDay(field(row, "event"), day), expected(field(row, "expect")).get<bool>());
  // The overload for QDateTime has to agree with the one for Instant.
  EXPECT_EQ(eventOccursOnDay(field(row, "event"), toDateTime(day)), expected(field(row, "expect")).get<bool>())
      << "through a QDateTime";
}

INSTANTIATE_TEST_SUITE_P(Cases, RecurrenceDaysZoned,
                         testing::ValuesIn(test::loadCases("model", "recurrence_days_zoned")), test::rowName);

class EventEntriesZoned : public testing::TestWithParam<CaseRow> {};

TEST_P(EventEntriesZoned, ReadLocalDays) {
  const Json& row = GetParam().row;
  const QString fn = stringAt(row, "fn");
  // The skip comes before the expectation is used, since get on a null value would throw.
  SKIP_UNLESS_ZONED(field(row, "expect"));
  const Json& expect = expected(field(row, "expect"));
  if (fn == u"zone") {
    EXPECT_EQ(calendar::zone(at(field(row, "at"))), string(expect));
  } else if (fn == u"day") {
    EXPECT_EQ(localWall(calendar::day(at(field(row, "at")))), string(expect));
  } else if (fn == u"nextDay") {
    const Instant from = at(field(row, "at"));
    const Instant next = calendar::nextDay(from, field(row, "n").get<int>());
    EXPECT_EQ(localWall(next), string(expect));
    // The length is measured from the start of the day, not from the given instant. One day on can
    // be 23 or 25 hours where the clock changes, which a fixed step of 24 hours would miss.
    if (field(row, "hours").is_object()) {
      const Json& hours = expected(field(row, "hours"));
      // A zone listed in "expect" must be listed in "hours" too, or there is no number to read.
      ASSERT_FALSE(hours.is_null());
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::hours>(next - calendar::day(from)).count(),
                hours.get<int>());
    }
  } else if (fn == u"sameDay") {
    EXPECT_EQ(calendar::sameDay(at(field(row, "a")), at(field(row, "b"))), expect.get<bool>());
  } else if (fn == u"entry") {
    // The event map is empty, so the last day and the banner can come only from the two instants.
    const calendar::Entry entry(SharedJson(Json::object()), {at(field(row, "start")), at(field(row, "end"))});
    EXPECT_EQ(entry.lastDay().toString(Qt::ISODate), stringAt(expect, "lastDay"));
    EXPECT_EQ(entry.banner(), isTrue(expect, "banner"));
    // QDateTime keeps milliseconds, so the expected start is rounded down to them: a fraction of
    // .123456 becomes .123.
    EXPECT_EQ(toInstant(entry.start()), std::chrono::floor<std::chrono::milliseconds>(at(field(row, "start"))));
    EXPECT_EQ(entry.start().timeSpec(), Qt::LocalTime);
  } else if (fn == u"kind") {
    const QString kind = calendar::eventKind(field(row, "event"));
    EXPECT_EQ(kind, string(expect));
    // The icon must be the same for the raw kind and for the one eventKind returns, so both treat
    // an unknown kind alike.
    EXPECT_EQ(calendar::kindIcon(kind), calendar::kindIcon(stringAt(field(row, "event"), "kind")));
  } else {
    ADD_FAILURE() << "unknown fn " << fn.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EventEntriesZoned,
                         testing::ValuesIn(test::loadCases("model", "calendar_entries_zoned")), test::rowName);

// The local offset keeps the spans between the zone's transitions it was
// last asked about: every answer must still be the zone's own, whichever
// order the instants come in, one second either side of each change too.
TEST(LocalOffsetZoned, AgreesWithTheZoneAcrossItsTransitionsInAnyOrder) {
  // Qt's own answer for the system zone is the reference for every probe.
  const QTimeZone zone = QTimeZone::systemTimeZone();
  const Instant first = *readEventInstant(QStringView(u"2025-01-01T00:00:00Z"));
  const Instant last = *readEventInstant(QStringView(u"2027-12-31T00:00:00Z"));
  std::vector<Instant> probes;
  // Seven shares no factor with 24, so the grid of about 3,750 probes moves through every hour of
  // the day.
  for (Instant t = first; t < last; t += std::chrono::hours(7)) probes.push_back(t);
  // The grid would rarely hit a change, so the edges are added by hand. A zone without changes in
  // these years leaves just the grid.
  for (const QTimeZone::OffsetData& change : zone.transitions(toDateTime(first), toDateTime(last))) {
    const Instant at = toInstant(change.atUtc);
    for (Micros d : {Micros(-1000000), Micros(-1), Micros(0), Micros(1), Micros(1000000)}) probes.push_back(at + d);
  }
  std::vector<Instant> backwards(probes.rbegin(), probes.rend());
  std::vector<Instant> shuffled = probes;
  // The seed is fixed so that a failing order comes back on the next run with the same library.
  std::mt19937 random(7);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  // Nothing is reset between the orders, so spans kept from one pass are still there when the next
  // begins.
  for (const std::vector<Instant>* order : {&probes, &backwards, &shuffled}) {
    for (Instant t : *order) {
      const int wanted = zone.offsetFromUtc(toDateTime(t));
      // ASSERT stops at the first wrong offset; otherwise one bad span could print thousands of
      // failures.
      ASSERT_EQ(localOffsetSeconds(t), wanted) << isoUtc(t, 6).toStdString();
    }
  }
}

TEST(EventKinds, GlyphsOfTheSixKinds) {
  EXPECT_EQ(calendar::eventKinds(), (QStringList{"daily", "weekly", "monthly", "season", "community", "update"}));
  const std::vector<char16_t> glyphs{0xE912, 0xE909, 0xE969, 0xE919, 0xE956, 0xE94F};
  // Kinds and glyphs are paired by position, so a change in the order of either list must be made
  // in both.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(calendar::kindIcon(calendar::eventKinds()[i]), glyphs[size_t(i)]);
  // An unknown kind gets the glyph of "community", the fifth in the list.
  EXPECT_EQ(calendar::kindIcon("party"), 0xE956);
}

}  // namespace kivora
