/*
 * Turns occurrences into local dates and times, maps event kinds to a known set with icons, and
 * writes time zone labels. The day helpers all go through localDate and localMidnight, so they
 * agree on where a local day begins. zone only gathers the offset and the system's name, and
 * zoneLabel decides what is shown.
 */
#include "model/events/calendar_entry.h"

#include <QTimeZone>

namespace kivora::calendar {

QDateTime Entry::start() const { return toDateTime(occurrence_.start).toLocalTime(); }

QDateTime Entry::end() const { return toDateTime(occurrence_.end).toLocalTime(); }

QDate Entry::lastDay() const { return localDate(occurrence_.end - Micros(1)); }

const QStringList& eventKinds() {
  static const QStringList kinds{"daily", "weekly", "monthly", "season", "community", "update"};
  return kinds;
}

QString eventKind(const Json& event) {
  const Json& kind = field(event, "kind");
  const QString text = kind.is_string() ? string(kind) : QString();
  // The match is exact: "Daily" with a capital is not in the list and becomes "community".
  return eventKinds().contains(text) ? text : QStringLiteral("community");
}

char16_t kindIcon(const QString& kind) {
  if (kind == u"daily") return 0xE912;
  if (kind == u"weekly") return 0xE909;
  if (kind == u"monthly") return 0xE969;
  if (kind == u"season") return 0xE919;
  if (kind == u"update") return 0xE94F;
  return 0xE956;
}

Instant day(Instant t) { return localMidnight(localDate(t)); }

// The days are added to the date before midnight is looked up, so a local day of 23 or 25 hours
// still counts as one.
Instant nextDay(Instant t, int n) { return localMidnight(localDate(t).addDays(n)); }

bool sameDay(Instant a, Instant b) { return localDate(a) == localDate(b); }

QString zoneLabel(int offsetMinutes, const QString& systemName) {
  // Hours and minutes are taken from the positive value, since the sign is written separately:
  // -210 gives 3 and 30, so "UTC−3:30".
  const int whole = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  QString offset =
      QStringLiteral("UTC") + (offsetMinutes < 0 ? QChar(0x2212) : QChar(u'+')) + QString::number(whole / 60);
  if (whole % 60 != 0) offset += QStringLiteral(":%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
  const QString name = systemName.trimmed();
  bool offsetOnly = true;
  for (QChar c : name)
    if (!(c == u'+' || c == u'-' || c == QChar(0x2212) || c == u':' || (c >= u'0' && c <= u'9'))) offsetOnly = false;
  if (name.isEmpty() || offsetOnly || name == u"UTC") return offset;
  return name + QStringLiteral(" (") + offset + QLatin1Char(')');
}

QString zone(Instant t) {
  // Offset and abbreviation are both taken at t, so the label follows daylight saving time.
  return zoneLabel(localOffsetSeconds(t) / 60, QTimeZone::systemTimeZone().abbreviation(toDateTime(t)));
}

}  // namespace kivora::calendar
