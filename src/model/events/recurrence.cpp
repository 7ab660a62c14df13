#include "model/events/recurrence.h"

#include <QHash>
#include <algorithm>
#include <bit>
#include <climits>

#include "model/format_error.h"

namespace kivora {

using namespace std::chrono;

namespace {

// Instants are compared as 128-bit counts while stepping: n x interval days
// from a far start must stop the walk, not wrap around.
using Wide = __int128;
Wide wide(Instant t) { return t.time_since_epoch().count(); }

Wide floorDiv128(Wide a, Wide b) {
  const Wide q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

long long clampSteps(long long n, long long low) { return std::clamp<long long>(n, low, INT_MAX); }

long long floorDiv(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The proleptic Gregorian calendar on 64-bit years: a sparse monthly walk
// may step far past the years of year_month_day before the pass bound ends it.
struct Civil {
  long long year;
  unsigned month;
};
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = floorDiv(y, 400);
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
Civil civilFromDays(long long z) {
  z += 719468;
  const long long era = floorDiv(z, 146097);
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const unsigned m = unsigned(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m};
}
unsigned daysInMonth(long long y, unsigned m) {
  static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : lengths[m - 1];
}

struct Walk {
  Instant windowStart;
  Instant windowEnd;
  Micros duration;
  std::vector<Instant> excluded;  // sorted
  int limit;
  long long count;
  long long seen = 0;
  std::vector<EventOccurrence> out;

  // Counts the candidate, keeps it when it is inside the window and not
  // excluded; true when the walk is done.
  bool offer(Instant t) {
    ++seen;
    if (t >= windowStart && t <= windowEnd && !std::binary_search(excluded.begin(), excluded.end(), t))
      out.push_back({t, t + duration});
    return int(out.size()) >= limit || seen >= count;
  }
};

// A month view expands the same few hundred rules on every build: each
// text is read once per thread. Only rules that read are kept; a refused
// one throws again on every call.
// The rule stays in the table until the next rule read on this thread.
const RRule& parsedRule(const QString& text) {
  thread_local QHash<QString, RRule> known;
  if (auto it = known.constFind(text); it != known.cend()) return *it;
  RRule rule = RRule::parse(text);
  if (known.size() >= 1024) known.clear();
  return *known.insert(text, std::move(rule));
}

}  // namespace

std::vector<EventOccurrence> expandOccurrences(Instant windowStart, const QString& ruleText, Instant eventStart,
                                               Instant windowEnd, const ExpandOptions& options) {
  if (options.passes) *options.passes = 0;
  const Micros duration = options.endUtc ? *options.endUtc - eventStart : Micros(hours(1));
  if (duration <= Micros::zero() || windowStart > windowEnd || options.limit < 1 || options.limit > 10000)
    throw RecurrenceWindowError("Invalid recurrence window");
  const RRule* rule = ruleText.isEmpty() ? nullptr : &parsedRule(ruleText);

  Walk walk{.windowStart = windowStart,
            .windowEnd = windowEnd,
            .duration = duration,
            .excluded = options.exdates,
            .limit = options.limit,
            .count = rule && rule->count() ? *rule->count() : INT_MAX,
            .seen = 0,
            .out = {}};
  std::sort(walk.excluded.begin(), walk.excluded.end());
  const Instant effectiveEnd = rule && rule->until() && *rule->until() < windowEnd ? *rule->until() : windowEnd;

  const bool startBeforeUntil = !(rule && rule->until() && *rule->until() < eventStart);
  if (startBeforeUntil && walk.offer(eventStart)) return walk.out;
  if (!rule) return walk.out;

  const sys_days startDay = floor<days>(eventStart);
  const year_month_day startDate(startDay);
  const Micros timeOfDay = eventStart - Instant(startDay);
  const int weekday = int(std::chrono::weekday(startDay).iso_encoding()) - 1;
  const long long startMonths = 12LL * int(startDate.year()) + (unsigned(startDate.month()) - 1);
  const long long interval = rule->interval();
  const Wide day = kOneDay.count();
  const QString& freq = rule->freq();
  const bool monthly = freq == u"MONTHLY";
  const bool daily = freq == u"DAILY";

  unsigned wanted = 0;  // bit i: day code i
  if (rule->byDay()) {
    for (const QString& code : *rule->byDay()) wanted |= 1u << dayCodes().indexOf(code);
  } else {
    wanted = 1u << weekday;
  }

  // Room for what the window can hold, so the list is allocated once.
  const Instant from = std::max(windowStart, eventStart);
  if (effectiveEnd >= from) {
    const long long spanDays = floorDiv((effectiveEnd - from).count(), kOneDay.count()) + 1;
    long long room = 2;
    if (daily) room += spanDays / interval;
    else if (monthly) room += spanDays / 28 / interval;
    else room += (spanDays / 7 / interval + 1) * std::popcount(wanted);
    walk.out.reserve(size_t(std::min<long long>({room, walk.limit, walk.count})));
  }

  long long n = 0;
  if (rule->count()) {
    n = monthly ? 0 : 1;
  } else if (daily) {
    n = clampSteps(floorDiv((windowStart - eventStart).count(), (interval * kOneDay).count()), 1);
  } else if (!monthly) {
    n = clampSteps(floorDiv((windowStart - eventStart).count(), kOneDay.count()) - 7, 1);
  } else {
    const Civil ws = civilFromDays(floor<days>(windowStart).time_since_epoch().count());
    const long long m = 12 * ws.year + (ws.month - 1) - startMonths;
    n = clampSteps(m / interval - 1, 0);
  }

  const Wide end = wide(effectiveEnd);
  const Wide start = wide(eventStart);
  for (int pass = 0; pass < kMaxRecurrencePasses; ++pass, ++n) {
    if (options.passes) *options.passes = pass + 1;
    Wide candidate = 0;
    if (monthly) {
      const long long months = startMonths + interval * n;
      const long long y = floorDiv(months, 12);
      const unsigned month = unsigned(months - 12 * y + 1);
      const Wide monthStart = Wide(daysFromCivil(y, month, 1)) * day;
      if (monthStart > end) return walk.out;
      const unsigned dom = rule->byMonthDay() ? unsigned(*rule->byMonthDay()) : unsigned(startDate.day());
      // A day the month does not have is no occurrence: months never clamp.
      if (dom > daysInMonth(y, month)) continue;
      candidate = monthStart + Wide(dom - 1) * day + timeOfDay.count();
    } else if (daily) {
      candidate = start + Wide(n) * interval * day;
    } else {
      candidate = start + Wide(n) * day;
    }
    if (candidate > end) return walk.out;
    if (!monthly && !daily) {
      const long long d = n + weekday;
      const long long week = d / 7, dayOfWeek = d % 7;
      if (week % interval != 0 || !(wanted & (1u << dayOfWeek))) {
        // The days up to the next wanted day of a week of the interval are
        // no candidates: they are passed over at once, each still counted as
        // a pass, and never beyond the last day before the end or the pass
        // bound, where the walk stops as it would day by day.
        const unsigned later = wanted & ~((2u << dayOfWeek) - 1);
        long long target = 0;
        if (week % interval == 0 && later) target = week * 7 + std::countr_zero(later);
        else target = (week + interval - week % interval) * 7 + std::countr_zero(wanted);
        long long skip = target - d - 1;
        skip = static_cast<long long>(std::min<Wide>(skip, floorDiv128(end - start, day) - n));
        skip = std::min<long long>(skip, kMaxRecurrencePasses - 1 - pass);
        if (skip > 0) {
          n += skip;
          pass += int(skip);
        }
        continue;
      }
    }
    if (candidate <= start) continue;
    if (walk.offer(Instant(Micros(static_cast<long long>(candidate))))) return walk.out;
  }
  throw RecurrenceWindowError("Recurrence window too large");
}

std::vector<Instant> eventExceptionDates(const Json& event) {
  std::vector<Instant> out;
  const Json& list = field(event, "exdates");
  if (!list.is_array()) return out;
  for (const Json& element : list) {
    const QString text = string(element);
    const std::optional<Instant> t = readEventInstant(QStringView(text));
    if (t) out.push_back(*t);
  }
  return out;
}

bool eventOccursOnDay(const Json& event, Instant day) {
  const std::optional<Instant> start = readEventInstant(QStringView(string(field(event, "starts_at"))));
  if (!start) return false;
  const QString endText = string(field(event, "ends_at"));
  const std::optional<Instant> end = endText.isEmpty() ? std::nullopt : readEventInstant(QStringView(endText));
  const QDate date = localDate(day);
  const Instant dayStart = localMidnight(date);
  const Instant dayEnd = localMidnight(date.addDays(1));
  const Micros duration = end ? *end - *start : Micros(hours(1));
  const Json& rrule = field(event, "rrule");
  const QString ruleText = rrule.is_string() ? string(rrule) : QString();
  try {
    ExpandOptions options;
    options.endUtc = end;
    options.exdates = eventExceptionDates(event);
    options.limit = 4;
    const std::vector<EventOccurrence> found =
        expandOccurrences(dayStart - duration, ruleText, *start, dayEnd - Micros(1), options);
    return std::any_of(found.begin(), found.end(), [&](const EventOccurrence& o) { return o.end > dayStart; });
  } catch (const FormatError&) {
    return false;
  } catch (const RecurrenceWindowError&) {
    return false;
  }
}

bool eventOccursOnDay(const Json& event, const QDateTime& day) { return eventOccursOnDay(event, toInstant(day)); }

std::vector<Instant> matchingEventExceptions(const std::vector<Instant>& exceptions, const QString& ruleText,
                                             Instant start) {
  std::vector<Instant> out;
  if (ruleText.isEmpty()) return out;
  for (Instant x : exceptions) {
    ExpandOptions options;
    options.limit = 1;
    bool occurs = false;
    try {
      occurs = !expandOccurrences(x, ruleText, start, x, options).empty();
    } catch (const RecurrenceWindowError&) {
      // Only a rule the walk cannot reach x in: x is no start it can show.
    }
    if (occurs && std::find(out.begin(), out.end(), x) == out.end()) out.push_back(x);
  }
  return out;
}

}  // namespace kivora
