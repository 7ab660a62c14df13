// Fuzz target for the events calendar's list of a server's events: the bytes
// are read as the service's JSON, as the HTTP client parses a reply (with
// its depth limit), and taken as the events page takes its answer (each map
// of the list an event); every view's rules then run over it as the page
// runs them: the month, week and list windows around the first event's day and a
// fixed day, the entries of each window, each day's entries, the week rows'
// bands, the timed entries' lanes and hour-grid places, and the agenda. An
// event that does not read is left out alone; any throw, crash, or an entry,
// band, lane or place outside what its rule promises is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "data/json_body.h"
#include "fuzz_check.h"
#include "model/events/calendar_entry.h"
#include "model/events/event_time.h"
#include "model/json.h"
#include "model/shared_json.h"
#include "ui/events/events_rules.h"

using namespace kivora;
using namespace kivora::calendar;

namespace {

volatile size_t sink;

// A zone with clock changes, so the local-day rules meet short and long days.
const bool zoneSet = [] {
  setenv("TZ", "America/New_York", 1);
  tzset();
  return true;
}();

// The window's entries start before its end and end after its start, in
// ascending order of start.
void checkWindow(const std::vector<Entry>& entries, Instant from, Instant to) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const EventOccurrence& o = entries[i].occurrence();
    KIVORA_FUZZ_FAIL_IF(!(o.end > o.start));
    KIVORA_FUZZ_FAIL_IF(!(o.start < to) || !(o.end > from));
    if (i > 0) KIVORA_FUZZ_FAIL_IF(o.start < entries[i - 1].occurrence().start);
    KIVORA_FUZZ_FAIL_IF(!eventKinds().contains(eventKind(entries[i].event())));
  }
}

void checkWeek(const std::vector<Entry>& entries, Instant rowStart, Instant now) {
  const std::vector<Band> found = bands(entries, rowStart);
  for (size_t i = 0; i < found.size(); ++i) {
    const Band& b = found[i];
    KIVORA_FUZZ_FAIL_IF(b.startColumn < 0 || b.startColumn > 6);
    KIVORA_FUZZ_FAIL_IF(b.endColumn <= b.startColumn || b.endColumn > 7);
    KIVORA_FUZZ_FAIL_IF(b.row < 0 || b.row > int(found.size()));
    KIVORA_FUZZ_FAIL_IF(!b.entry.banner());
    // No two bands of a row share a column.
    for (size_t j = 0; j < i; ++j)
      if (found[j].row == b.row)
        KIVORA_FUZZ_FAIL_IF(found[j].startColumn < b.endColumn && b.startColumn < found[j].endColumn);
  }
  for (int d = 0; d < 7; ++d) {
    const Instant dayOf = nextDay(rowStart, d);
    const std::vector<Entry> today = onDay(entries, dayOf);
    for (const Entry& e : today)
      KIVORA_FUZZ_FAIL_IF(!(e.occurrence().start < nextDay(dayOf)) || !(e.occurrence().end > day(dayOf)));
    const std::vector<Entry> timed = timedEntries(today);
    const Lanes placed = lanes(timed);
    KIVORA_FUZZ_FAIL_IF(placed.lane.size() != timed.size());
    KIVORA_FUZZ_FAIL_IF(placed.count < 1 || placed.count > std::max<int>(1, int(timed.size())));
    for (int lane : placed.lane) KIVORA_FUZZ_FAIL_IF(lane < 0 || lane >= placed.count);
    for (const Entry& e : timed) {
      const HourGridPlacement p = hourGridPlacement(e, dayOf, 48, 20);
      KIVORA_FUZZ_FAIL_IF(p.top < 0 || p.top > 24 * 48);
      KIVORA_FUZZ_FAIL_IF(p.height < 0 || p.top + p.height > 24 * 48 + 1e-6);
    }
    const int hour = weekStartHour(timed, rowStart);
    KIVORA_FUZZ_FAIL_IF(hour < 0 || hour > 23);
  }
  const Agenda list = agenda(entries, rowStart, nextDay(rowStart, 7), now);
  for (size_t i = 0; i < list.days.size(); ++i) {
    KIVORA_FUZZ_FAIL_IF(list.days[i].entries.empty());
    if (i > 0) KIVORA_FUZZ_FAIL_IF(!(list.days[i - 1].day < list.days[i].day));
    for (const Entry& e : list.days[i].entries) KIVORA_FUZZ_FAIL_IF(!sameDay(e.occurrence().start, list.days[i].day));
  }
  for (const Entry& e : list.happeningNow) KIVORA_FUZZ_FAIL_IF(!e.banner());
}

void readCalendar(const std::vector<SharedJson>& events, Instant selected, Instant now) {
  for (CalendarView view : {CalendarView::month, CalendarView::week, CalendarView::list}) {
    const CalendarWindow w = calendarWindow(view, selected, view == CalendarView::week ? 7 : 1);
    KIVORA_FUZZ_FAIL_IF(!(w.from < w.to));
    const std::vector<Entry> entries = windowEntries(events, w.from, w.to);
    checkWindow(entries, w.from, w.to);
    sink = entries.size();
    if (view == CalendarView::month) {
      KIVORA_FUZZ_FAIL_IF(w.monthDays != 28 && w.monthDays != 35 && w.monthDays != 42);
      for (int row = 0; row < w.monthDays / 7; ++row) checkWeek(entries, nextDay(w.from, 7 * row), now);
    } else if (view == CalendarView::week) {
      checkWeek(entries, w.from, now);
    } else {
      const Agenda list = agenda(entries, w.from, w.to, now);
      sink = list.days.size() + list.happeningNow.size();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)zoneSet;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<Json> value = parseJsonBody(bytes);
  if (!value) return 0;
  std::vector<SharedJson> events;
  for (const Json& e : objects(*value)) events.emplace_back(e);
  // A fixed day (1 May 2024), and the first event's own day when it reads
  // and is within the years the page can show.
  const Instant fixed = readEventInstant(QStringView(u"2024-05-01T12:00:00Z")).value();
  readCalendar(events, day(fixed), fixed);
  for (const SharedJson& event : events) {
    const std::optional<Instant> start = readEventInstant(field(*event, "starts_at"));
    if (!start) continue;
    const QDate local = localDate(*start);
    if (local.year() < 1900 || local.year() > 2200) break;
    readCalendar(events, day(*start), *start);
    break;
  }
  return 0;
}
