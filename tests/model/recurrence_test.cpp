// The recurrence engine on UTC instants: reading and writing rule texts,
// the stamps, the walk and the exceptions that still match. Rows in
// tests/model/cases/rrule and tests/model/cases/recurrence.
#include <gtest/gtest.h>

#include "model/events/recurrence.h"
#include "model/events/rrule.h"
#include "model/format_error.h"
#include "support/cases/case_table.h"

namespace kivora {
using test::CaseRow;

namespace {

// A row's text, or {"pad": prefix, "to": n}: the prefix followed by "A"
// up to n characters.
QString textOf(const Json& v) {
  if (!v.is_object()) return string(v);
  QString s = stringAt(v, "pad");
  // Padding reaches long texts without writing them out: {"pad": "FREQ=", "to": 8} gives
  // "FREQ=AAA". A prefix already that long is left as it is.
  const int to = field(v, "to").get<int>();
  while (s.size() < to) s += QLatin1Char('A');
  return s;
}

// An ISO text, or {"micros": n} for an instant beyond four-digit years.
Instant instantOf(const Json& v) {
  // The number is used as it stands, counted from the epoch of Instant, and skips the text reader.
  if (v.is_object()) return Instant(Micros(field(v, "micros").get<long long>()));
  const std::optional<Instant> t = readEventInstant(v);
  // A bad row is marked as failed, but a default instant is still returned so that the caller can
  // go on.
  if (!t) ADD_FAILURE() << "unreadable instant in the row: " << dumpJson(v);
  return t.value_or(Instant{});
}

std::vector<Instant> instantsOf(const Json& list) {
  std::vector<Instant> out;
  for (const Json& v : list) out.push_back(instantOf(v));
  return out;
}

QStringList isoList(const std::vector<Instant>& list) {
  QStringList out;
  for (Instant t : list) out << isoUtc(t);
  return out;
}

}  // namespace

// Each refused text goes through both ways in: read, which returns the refusal as a value, and
// parse, which throws.
class RRuleRefusals : public testing::TestWithParam<CaseRow> {};

TEST_P(RRuleRefusals, RefusesAtItsStep) {
  const Json& row = GetParam().row;
  const QString text = textOf(field(row, "text"));
  const auto result = RRule::read(text);
  // This must be an ASSERT, since std::get below would throw if a rule had been read. The message
  // shows that rule in its written form.
  ASSERT_TRUE(std::holds_alternative<RRuleRefusal>(result)) << "read: " << std::get<RRule>(result).format().toStdString();
  EXPECT_EQ(refusalName(std::get<RRuleRefusal>(result)), stringAt(row, "refusal"));
  // parse does not tell the steps apart: its message must be the same for every refusal. The try
  // block is there to compare that text, which EXPECT_THROW would not do.
  try {
    RRule::parse(text);
    ADD_FAILURE() << "parse accepted it";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "Invalid RRULE");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RRuleRefusals, testing::ValuesIn(test::loadCases("model", "rrule_refusals")),
                         test::rowName);

class RRuleCanonical : public testing::TestWithParam<CaseRow> {};

TEST_P(RRuleCanonical, WritesTheCanonicalTextAndReadsItBack) {
  const Json& row = GetParam().row;
  const RRule rule = RRule::parse(stringAt(row, "text"));
  EXPECT_EQ(rule.format(), stringAt(row, "expect"));
  // The round trip shows that the canonical text loses nothing that rule equality looks at.
  EXPECT_EQ(RRule::parse(rule.format()), rule);
}

INSTANTIATE_TEST_SUITE_P(Cases, RRuleCanonical, testing::ValuesIn(test::loadCases("model", "rrule_canonical")),
                         test::rowName);

class RRuleStamps : public testing::TestWithParam<CaseRow> {};

TEST_P(RRuleStamps, WritesUtcWithoutTheFraction) {
  const Json& row = GetParam().row;
  EXPECT_EQ(utcRRuleStamp(instantOf(field(row, "at"))), stringAt(row, "expect"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RRuleStamps, testing::ValuesIn(test::loadCases("model", "rrule_stamps")),
                         test::rowName);

// The parts are deliberately out of the usual order, and SU,WE must come back as WE,SU, so the
// days are sorted and do not keep the order of the text. Parts that are absent stay empty, except
// the interval, which is 1.
TEST(RRuleFields, KeepsWhatTheTextSays) {
  const RRule rule = RRule::parse("UNTIL=20250304T050607Z;BYDAY=SU,WE;INTERVAL=3;FREQ=WEEKLY");
  EXPECT_EQ(rule.freq(), "WEEKLY");
  EXPECT_EQ(rule.interval(), 3);
  EXPECT_EQ(rule.byDay(), (QStringList{"WE", "SU"}));
  EXPECT_FALSE(rule.byMonthDay());
  EXPECT_FALSE(rule.count());
  EXPECT_EQ(rule.until(), readEventInstant(QStringView(u"2025-03-04T05:06:07Z")));
  EXPECT_EQ(RRule::parse("FREQ=DAILY").interval(), 1);
}

class RecurrenceExpansion : public testing::TestWithParam<CaseRow> {};

TEST_P(RecurrenceExpansion, WalksTheSeries) {
  const Json& row = GetParam().row;
  const Json& window = field(row, "window");
  ExpandOptions options;
  // The end and the limit are set only when the row gives them, so other rows run with the
  // defaults of ExpandOptions.
  if (field(row, "end").is_string()) options.endUtc = instantOf(field(row, "end"));
  options.exdates = instantsOf(field(row, "exdates"));
  if (field(row, "limit").is_number()) options.limit = field(row, "limit").get<int>();
  int passes = 0;
  // The engine reports its passes through this pointer, so the counter has to outlive the calls
  // below.
  options.passes = &passes;
  const QString rule = stringAt(row, "rule");
  const Instant start = instantOf(field(row, "start"));
  // The whole message is compared, whatever the exception's type. Such a row returns here, as
  // there is no result to check.
  if (field(row, "error").is_string()) {
    try {
      // The arguments are window start, rule, series start, window end. Three of them are
      // instants, so the compiler would not notice a swap.
      expandOccurrences(instantOf(window[0]), rule, start, instantOf(window[1]), options);
      ADD_FAILURE() << "expanded without an error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), field(row, "error").get<std::string>());
    }
    return;
  }
  const std::vector<EventOccurrence> found =
      expandOccurrences(instantOf(window[0]), rule, start, instantOf(window[1]), options);
  std::vector<Instant> starts, ends;
  for (const EventOccurrence& o : found) {
    starts.push_back(o.start);
    ends.push_back(o.end);
  }
  // Each expectation is optional: a long series can give just a count, and the order check at the
  // end applies to every row.
  if (field(row, "expect").is_array()) {
    EXPECT_EQ(isoList(starts), isoList(instantsOf(field(row, "expect"))));
  }
  if (field(row, "expect_ends").is_array()) {
    EXPECT_EQ(isoList(ends), isoList(instantsOf(field(row, "expect_ends"))));
  }
  if (field(row, "expect_count").is_number()) {
    EXPECT_EQ(int(found.size()), field(row, "expect_count").get<int>());
  }
  // This bounds the work done and not the result: a walk that finds the right occurrences with too
  // many passes still fails.
  if (field(row, "passes_at_most").is_number()) {
    EXPECT_LE(passes, field(row, "passes_at_most").get<int>());
  }
  // Strictly less rules out repeats as well as disorder. Starting at 1 means that a list of none
  // or one needs no special case.
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_LT(starts[i - 1], starts[i]) << "ascending, no repeats";
}

INSTANTIATE_TEST_SUITE_P(Cases, RecurrenceExpansion,
                         testing::ValuesIn(test::loadCases("model", "recurrence_expansion")), test::rowName);

class RecurrenceExceptions : public testing::TestWithParam<CaseRow> {};

TEST_P(RecurrenceExceptions, KeepsTheStartsOfTheSeries) {
  const Json& row = GetParam().row;
  const std::vector<Instant> exceptions = instantsOf(field(row, "exceptions"));
  const Instant start = instantOf(field(row, "start"));
  if (field(row, "error").is_string()) {
    // The row's "error" only marks that a refusal is due; the check is on the exception's type.
    EXPECT_THROW(matchingEventExceptions(exceptions, stringAt(row, "rule"), start), FormatError);
    return;
  }
  // The lists are compared in order, so the exceptions must come back in the order the row
  // expects.
  EXPECT_EQ(isoList(matchingEventExceptions(exceptions, stringAt(row, "rule"), start)),
            isoList(instantsOf(field(row, "expect"))));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecurrenceExceptions,
                         testing::ValuesIn(test::loadCases("model", "recurrence_exceptions")), test::rowName);

}  // namespace kivora
