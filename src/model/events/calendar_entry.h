#pragma once
// The events calendar's small vocabulary: one occurrence of one event as the
// views draw it, the six kinds, and the helpers on local calendar days.
#include <QDate>
#include <QDateTime>
#include <QString>

#include "model/events/recurrence.h"
#include "model/shared_json.h"

namespace kivora::calendar {

// An entry from exactly 20 hours on is drawn as an all-day or multi-day band.
inline constexpr Micros kBannerDuration = std::chrono::hours(20);

class Entry {
 public:
  Entry(SharedJson event, EventOccurrence occurrence) : event_(std::move(event)), occurrence_(occurrence) {}

  // The event as loaded, shared with the list it came from.
  const Json& event() const { return *event_; }
  const EventOccurrence& occurrence() const { return occurrence_; }
  // The occurrence in local time.
  QDateTime start() const;
  QDateTime end() const;
  // The local day of the end minus one microsecond: an entry ending at
  // midnight ends on the day before.
  QDate lastDay() const;
  bool banner() const { return occurrence_.end - occurrence_.start >= kBannerDuration; }

 private:
  SharedJson event_;
  EventOccurrence occurrence_;
};

// "daily", "weekly", "monthly", "season", "community" or "update"; anything
// else (a missing kind too) is "community".
QString eventKind(const Json& event);
// The kinds in the order every list shows them.
const QStringList& eventKinds();
// The kind's glyph in the line icon font; an unknown kind gets the
// community glyph.
char16_t kindIcon(const QString& kind);

// Local midnight of t's calendar day.
Instant day(Instant t);
// Local midnight of the calendar day n days after t's (n may be negative),
// counted on the calendar, never in 24-hour steps.
Instant nextDay(Instant t, int n = 1);
bool sameDay(Instant a, Instant b);

// "UTC−3", "IST (UTC+5:30)", "CET (UTC+1)": the offset at t and, when the
// system names the zone with more than an offset, that name.
QString zone(Instant t);
// The label of an offset in minutes and the system's name of the zone: the
// name is left out when it is empty, only an offset ("-03") or "UTC".
QString zoneLabel(int offsetMinutes, const QString& systemName);

}  // namespace kivora::calendar
