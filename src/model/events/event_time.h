#pragma once
// The calendar's instants: microseconds since the epoch in UTC. QDateTime
// keeps milliseconds only, while exception dates must match an occurrence to
// the microsecond, so the events calendar reads and compares its own type and
// turns to QDateTime only where a local date or a formatter needs it.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

#include "model/json.h"

namespace kivora {

using Instant = std::chrono::sys_time<std::chrono::microseconds>;
using Micros = std::chrono::microseconds;

inline constexpr Micros kOneDay = std::chrono::hours(24);

// ISO 8601 date-times as the service writes them: "2025-03-04T05:06:07Z",
// "2025-03-04T05:06:07.123456+05:30", "2025-03-04 05:06", or a date alone
// (midnight). Up to six fraction digits; no zone designator means local time.
// A day or time that does not exist (30 February, hour 24) reads as nothing.
std::optional<Instant> readEventInstant(QStringView text);
// The text form of a value (string()) read as above.
std::optional<Instant> readEventInstant(const Json& value);

// The instant as a QDateTime (the fraction cut to milliseconds), and back.
QDateTime toDateTime(Instant t);
Instant toInstant(const QDateTime& t);

// The UTC calendar date of an instant, and midnight UTC of a date.
std::chrono::year_month_day utcDate(Instant t);
Instant utcMidnight(std::chrono::year_month_day date);

// The local zone's offset to UTC at the instant, in seconds.
int localOffsetSeconds(Instant t);
// The local calendar date of an instant.
QDate localDate(Instant t);
// The first instant of a local calendar date: local midnight, or the end of
// the clock change when midnight itself is skipped.
Instant localMidnight(QDate date);

// "2025-03-04T05:06:07.123456Z", "2025-03-04T05:06:07.123Z" or
// "2025-03-04T05:06:07Z": UTC with the fraction the instant needs (6, 3 or
// none); fractionDigits forces 3 or 6.
QString isoUtc(Instant t, int fractionDigits = -1);

}  // namespace kivora
