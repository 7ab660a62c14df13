#pragma once
// Expanding an event into its occurrences inside a window. The walk steps
// through the series one candidate at a time: fixed 24-hour steps for daily
// and weekly rules, the start's UTC time of day in each month for monthly
// ones, so every occurrence has the first one's UTC clock time.
#include <QDateTime>
#include <QList>
#include <stdexcept>
#include <vector>

#include "model/events/event_time.h"
#include "model/events/rrule.h"
#include "model/json.h"

namespace kivora {

struct EventOccurrence {
  Instant start;
  Instant end;
  bool operator==(const EventOccurrence&) const = default;
};

// A window the walk refuses: "Invalid recurrence window" (a duration that is
// not positive, a reversed window, a limit outside 1..10000) or "Recurrence
// window too large" (the pass bound used up).
class RecurrenceWindowError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct ExpandOptions {
  // The first end; one hour after the start when absent.
  std::optional<Instant> endUtc;
  // Excluded starts, matched to the microsecond.
  std::vector<Instant> exdates;
  int limit = 1000;
  // When set, receives the number of passes the walk took.
  int* passes = nullptr;
};

// The walk gives up after this many passes instead of freezing the window.
inline constexpr int kMaxRecurrencePasses = 200000;

// The occurrences of one event that start inside [windowStart, windowEnd],
// in ascending order of start. An empty rule text is a single event. Throws
// RecurrenceWindowError or the rule's FormatError.
std::vector<EventOccurrence> expandOccurrences(Instant windowStart, const QString& ruleText, Instant eventStart,
                                               Instant windowEnd, const ExpandOptions& options = {});

// Whether the event record has an occurrence overlapping the local calendar
// day of `day`. A record that does not read, a rule that does not parse and
// a refused window all answer false.
bool eventOccursOnDay(const Json& event, const QDateTime& day);
bool eventOccursOnDay(const Json& event, Instant day);

// The exceptions (in their order) that are start instants of the series, the
// event's own start included; none without a rule text. A rule that does not
// parse throws its FormatError.
std::vector<Instant> matchingEventExceptions(const std::vector<Instant>& exceptions, const QString& ruleText,
                                             Instant start);

// The "exdates" of an event record: each element's text read as a date-time,
// the ones that do not read dropped; a missing or mistyped list is empty.
std::vector<Instant> eventExceptionDates(const Json& event);

}  // namespace kivora
