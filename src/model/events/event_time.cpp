#include "model/events/event_time.h"

#include <QTimeZone>

namespace kivora {

using namespace std::chrono;

namespace {

struct InstantCursor {
  QStringView s;
  qsizetype i = 0;
  bool atEnd() const { return i >= s.size(); }
  char16_t peek() const { return atEnd() ? 0 : s[i].unicode(); }
  bool take(char16_t c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  static bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }
  bool digits(int n, int& out) {
    int v = 0;
    for (int k = 0; k < n; ++k) {
      if (!digit(peek())) return false;
      v = v * 10 + (peek() - u'0');
      ++i;
    }
    out = v;
    return true;
  }
};

// The instant whose local clock reads `naive` (the local wall time written as
// if it were UTC). Of two readings in the hour a clock goes back, the first;
// a wall time the clock skips reads with the offset before the change, which
// lands as far after the change as it was after the skipped hour's start.
Instant fromLocalWallTime(Instant naive) {
  const int early = localOffsetSeconds(naive - kOneDay);
  const int late = localOffsetSeconds(naive + kOneDay);
  std::optional<Instant> best;
  for (int offset : {early, late}) {
    const Instant t = naive - seconds(offset);
    if (t + seconds(localOffsetSeconds(t)) == naive && (!best || t < *best)) best = t;
  }
  return best ? *best : naive - seconds(early);
}

}  // namespace

std::optional<Instant> readEventInstant(QStringView text) {
  InstantCursor c{text};
  int year = 0, month = 0, dayOfMonth = 0;
  if (!c.digits(4, year) || !c.take(u'-') || !c.digits(2, month) || !c.take(u'-') || !c.digits(2, dayOfMonth))
    return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                            std::chrono::day(unsigned(dayOfMonth))};
  if (!date.ok()) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  long long fraction = 0;
  if (!c.atEnd()) {
    if (!c.take(u'T') && !c.take(u't') && !c.take(u' ')) return std::nullopt;
    if (!c.digits(2, hour) || !c.take(u':') || !c.digits(2, minute)) return std::nullopt;
    if (c.take(u':')) {
      if (!c.digits(2, second)) return std::nullopt;
      if (c.take(u'.') || c.take(u',')) {
        int count = 0;
        while (InstantCursor::digit(c.peek())) {
          if (++count > 6) return std::nullopt;
          fraction = fraction * 10 + (c.peek() - u'0');
          ++c.i;
        }
        if (count == 0) return std::nullopt;
        for (int k = count; k < 6; ++k) fraction *= 10;
      }
    }
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const Instant wall = Instant(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second) + Micros(fraction);
  if (c.atEnd()) return fromLocalWallTime(wall);
  if (c.take(u'Z') || c.take(u'z')) {
    if (!c.atEnd()) return std::nullopt;
    return wall;
  }
  const char16_t sign = c.peek();
  if (sign != u'+' && sign != u'-') return std::nullopt;
  ++c.i;
  int offH = 0, offM = 0;
  if (!c.digits(2, offH)) return std::nullopt;
  if (!c.atEnd()) {
    c.take(u':');
    if (!c.digits(2, offM) || !c.atEnd()) return std::nullopt;
  }
  if (offH > 23 || offM > 59) return std::nullopt;
  const seconds offset = hours(offH) + minutes(offM);
  return sign == u'-' ? wall + offset : wall - offset;
}

std::optional<Instant> readEventInstant(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return readEventInstant(QStringView(string(value)));
}

QDateTime toDateTime(Instant t) {
  return QDateTime::fromMSecsSinceEpoch(floor<milliseconds>(t).time_since_epoch().count(), Qt::UTC);
}

Instant toInstant(const QDateTime& t) { return Instant(milliseconds(t.toMSecsSinceEpoch())); }

year_month_day utcDate(Instant t) { return year_month_day(floor<days>(t)); }

Instant utcMidnight(year_month_day date) { return Instant(sys_days(date)); }

int localOffsetSeconds(Instant t) {
  // Qt keeps the system zone it read first; the zone of a run is set before
  // the program starts.
  static const QTimeZone zone = QTimeZone::systemTimeZone();
  // A view asks for the offsets of a few weeks thousands of times, and each
  // answer of the zone costs microseconds: the spans between the zone's
  // transitions asked about last are kept, each with its one offset.
  struct Span {
    Instant from;  // inclusive
    Instant to;    // exclusive
    int offset;
  };
  thread_local Span spans[4] = {};
  thread_local int used = 0, next = 0;
  for (int i = 0; i < used; ++i)
    if (spans[i].from <= t && t < spans[i].to) return spans[i].offset;
  const QDateTime at = toDateTime(t);
  const int offset = zone.offsetFromUtc(at);
  Span span{t, Instant::max(), offset};
  if (zone.hasTransitions()) {
    const QTimeZone::OffsetData after = zone.nextTransition(at);
    if (after.atUtc.isValid()) span.to = toInstant(after.atUtc);
    // The transition before t starts the span only when it set this same
    // offset (one exactly at t is not "before" it): otherwise the span
    // starts at t itself.
    const QTimeZone::OffsetData before = zone.previousTransition(at);
    if (before.atUtc.isValid() && before.offsetFromUtc == offset) span.from = std::min(t, toInstant(before.atUtc));
  } else {
    span.from = Instant::min();
  }
  if (!(span.from <= t && t < span.to)) return offset;
  spans[next] = span;
  next = (next + 1) % 4;
  used = std::min(used + 1, 4);
  return offset;
}

QDate localDate(Instant t) {
  const year_month_day d = utcDate(t + seconds(localOffsetSeconds(t)));
  return QDate(int(d.year()), int(unsigned(d.month())), int(unsigned(d.day())));
}

Instant localMidnight(QDate date) {
  const year_month_day d{std::chrono::year(date.year()), std::chrono::month(unsigned(date.month())),
                         std::chrono::day(unsigned(date.day()))};
  return fromLocalWallTime(utcMidnight(d));
}

QString isoUtc(Instant t, int fractionDigits) {
  const sys_days day = floor<days>(t);
  const year_month_day d(day);
  const hh_mm_ss<Micros> time(t - Instant(day));
  const long long micros = time.subseconds().count();
  int digits = fractionDigits;
  if (digits < 0) digits = micros == 0 ? 0 : micros % 1000 == 0 ? 3 : 6;
  QString out = QString::asprintf("%04d-%02u-%02uT%02lld:%02lld:%02lld", int(d.year()), unsigned(d.month()),
                                  unsigned(d.day()), (long long)time.hours().count(),
                                  (long long)time.minutes().count(), (long long)time.seconds().count());
  if (digits == 3) out += QString::asprintf(".%03lld", micros / 1000);
  if (digits == 6) out += QString::asprintf(".%06lld", micros);
  return out + QLatin1Char('Z');
}

}  // namespace kivora
