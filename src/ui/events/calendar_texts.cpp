/*
 * Turns calendar entries, dates and recurrence rules into text in the user's language and picks
 * the colour of an event kind. Date parts go through skeleton(), which adds the current language
 * to an ICU pattern, and phrases come from translation keys whose {n} is filled by text().
 * entryPeriod() builds on entryTime() and date(), while recurrence() parses a rule and joins its
 * parts with middle dots. Nothing here keeps state between calls.
 */
#include "ui/events/calendar_texts.h"

#include "model/event_text.h"
#include "model/format_error.h"
#include "ui/chat/chat_dates.h"
#include "ui/design/kivora_theme.h"

namespace kivora::calendar {

namespace {

QString skeleton(const ScreenTexts& texts, const QDateTime& t, const char* pattern) {
  return formatDateSkeleton(t, QLatin1String(pattern), texts.language());
}

// Noon instead of midnight, because some time zones skip midnight when clocks change and the day
// would then have no such time.
QDateTime localNoon(QDate d) { return QDateTime(d, QTime(12, 0)); }

}  // namespace

QString text(const ScreenTexts& texts, const QString& key, const QString& value) {
  QString s = texts.t(key);
  return s.replace(QStringLiteral("{n}"), value);
}

QString entryTime(const ScreenTexts& texts, const Entry& entry) {
  if (!entry.banner()) return skeleton(texts, entry.start(), "Hm");
  // A band from 3 to 5 May fails this test and reads as until 5 May; one that starts and ends on 3
  // May is simply all day.
  if (entry.start().date() == entry.lastDay()) return texts.t(QStringLiteral("calAllDay"));
  return text(texts, QStringLiteral("calUntil"), skeleton(texts, localNoon(entry.lastDay()), "MMMd"));
}

QString entryPeriod(const ScreenTexts& texts, const Entry& entry) {
  if (entry.banner()) {
    return skeleton(texts, entry.start(), "yMMMd") + QStringLiteral(" \u2013 ") +
           skeleton(texts, localNoon(entry.lastDay()), "yMMMd") + QStringLiteral(" \u00b7 ") +
           entryTime(texts, entry);
  }
  return date(texts, entry.start()) + QStringLiteral(" \u2013 ") + date(texts, entry.end());
}

QString date(const ScreenTexts& texts, const QDateTime& t) {
  return skeleton(texts, t, "yMMMd") + QLatin1Char(' ') + skeleton(texts, t, "Hm");
}

QString eventName(const QString& language, const Json& event) { return eventText(language, event).name; }

// 5 January 2026 is a Monday, so i = 0 formats that day and i = 6 formats Sunday the 11th.
QString weekday(const ScreenTexts& texts, int i) { return skeleton(texts, localNoon(QDate(2026, 1, 5 + i)), "E"); }

QString recurrence(const ScreenTexts& texts, const Json& event) {
  const QString ruleText = stringAt(event, "rrule");
  if (ruleText.isEmpty()) return texts.t(QStringLiteral("calOnce"));
  // The start is needed to bring the rule into local time and to fill in a missing weekday or day
  // of month.
  const std::optional<Instant> start = readEventInstant(field(event, "starts_at"));
  if (!start) return texts.t(QStringLiteral("calInvalidRule"));
  // Lives outside the try block so that the parsed rule can be used after it.
  std::optional<RRule> read;
  try {
    read = RRule::parse(ruleText).inLocalTime(*start);
  } catch (const FormatError&) {
    return texts.t(QStringLiteral("calInvalidRule"));
  }
  const RRule& rule = *read;
  const QString dot = QStringLiteral(" \u00b7 ");
  // The frequency completes the key: a WEEKLY rule with interval 2 looks up "calEveryWEEKLY" and
  // puts 2 in for {n}.
  QString out = text(texts, QStringLiteral("calEvery") + rule.freq(), QString::number(rule.interval()));
  const QDate startDay = localDate(*start);
  if (rule.freq() == u"WEEKLY") {
    // Without listed days a weekly rule repeats on the weekday of its start. Qt counts Monday as
    // 1, so a Wednesday start gives 3 and picks index 2.
    const QStringList codes = rule.byDay().value_or(QStringList{dayCodes()[startDay.dayOfWeek() - 1]});
    QStringList names;
    for (const QString& code : codes) names << weekday(texts, int(dayCodes().indexOf(code)));
    out += dot + names.join(QStringLiteral(", "));
  }
  // Likewise, a monthly rule without a day of month uses the start's: a start on the 17th shows
  // 17.
  if (rule.freq() == u"MONTHLY")
    out += dot + text(texts, QStringLiteral("calMonthDay"), QString::number(rule.byMonthDay().value_or(startDay.day())));
  if (rule.count()) out += dot + text(texts, QStringLiteral("calTimes"), QString::number(*rule.count()));
  if (rule.until())
    out += dot + text(texts, QStringLiteral("calUntil"), skeleton(texts, toDateTime(*rule.until()).toLocalTime(), "yMMMd"));
  return out;
}

QColor kindColor(const KivoraTheme& theme, const QString& kind) {
  const bool dark = theme.colors.brightness == Brightness::dark;
  // Amber is fixed here rather than taken from the theme, so it needs one value for dark and one
  // for light.
  const QColor amber = dark ? QColor::fromRgba(0xFFF3C969) : QColor::fromRgba(0xFF785600);
  if (kind == u"daily") return theme.colors.primary;
  if (kind == u"weekly") return theme.colors.secondary;
  if (kind == u"monthly" || kind == u"update") return amber;
  if (kind == u"season") return KivoraSurfaces::ofTheme(theme).online;
  return theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
}

}  // namespace kivora::calendar
