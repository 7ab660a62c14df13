#pragma once
// Dates and times of messages in the user's language, from ICU skeletons:
// "yMMMd" gives each locale its own order of day, abbreviated month and
// year, "Hm" its own 24-hour clock. QLocale has no skeletons, and a fixed
// pattern would read wrong in half the languages. Local time throughout.
#include <QDateTime>
#include <QString>

namespace kivora {

// `at` in local time written by the ICU pattern that best fits `skeleton`
// in the locale of `language` (a BCP 47 tag such as "pt-BR" or "zh-Hans").
// An unknown language falls back to ICU's root locale; never fails.
QString formatDateSkeleton(const QDateTime& at, const QString& skeleton, const QString& language);

// "yMMMd": the day separators and the welcome header.
QString messageDate(const QDateTime& at, const QString& language);
// "Hm": the time on a message's author line.
QString messageTime(const QDateTime& at, const QString& language);

// The first day of the week in the language's calendar, 1 = Monday to
// 7 = Sunday; a bare language counts as its likeliest full locale.
int firstWeekdayOf(const QString& language);

// Whether two instants fall on different calendar days in local time.
bool differentLocalDays(const QDateTime& a, const QDateTime& b);

}  // namespace kivora
