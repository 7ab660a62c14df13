#pragma once
// The events calendar's texts of entries and dates in the user's language,
// and the kinds' colours in the theme. Dates come from ICU skeletons in local
// time (formatDateSkeleton), so each language keeps its own order and clock.
#include <QColor>
#include <QString>

#include "model/events/calendar_entry.h"
#include "ui/screen_texts.h"

namespace kivora {
class KivoraTheme;
}

namespace kivora::calendar {

// The key's text with every "{n}" replaced by the value.
QString text(const ScreenTexts& texts, const QString& key, const QString& value);

// "calAllDay" for a one-day band, "calUntil" with the last day ("MMMd") for
// a longer one, the local start ("Hm") for a timed entry.
QString entryTime(const ScreenTexts& texts, const Entry& entry);
// A band: start and last day ("yMMMd") joined by " – ", " · " and
// entryTime; a timed entry: date(start) + " – " + date(end).
QString entryPeriod(const ScreenTexts& texts, const Entry& entry);
// "yMMMd" followed by "Hm", in local time.
QString date(const ScreenTexts& texts, const QDateTime& t);
// The event's name in the language (eventText).
QString eventName(const QString& language, const Json& event);
// The short name ("E") of weekday i, 0 Monday to 6 Sunday.
QString weekday(const ScreenTexts& texts, int i);

// The event's rule in words: "calOnce" without a rule, else "calEvery" +
// the frequency with the interval, the weekdays or the day of month, the
// count and the last date, in local terms; "calInvalidRule" for a rule or
// start that does not read.
QString recurrence(const ScreenTexts& texts, const Json& event);

// The kind's colour in the theme; an unknown kind gets the community colour.
QColor kindColor(const KivoraTheme& theme, const QString& kind);

}  // namespace kivora::calendar
