/*
 * Pure calendar arithmetic for the event views, with no state kept between calls. A view and a
 * selected day give a half-open window, stored events are expanded into the occurrences touching
 * it, and that sorted list is then cut by day, packed into banner rows and side-by-side lanes, or
 * grouped into an agenda. The remaining functions turn sizes into row heights, offsets and counts
 * of hidden entries. Days are stepped through calendar helpers instead of by adding 24 hours,
 * because a local day can be shorter or longer when clocks change.
 */
#include "ui/events/events_rules.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <exception>

#include "model/events/recurrence.h"
#include "model/json.h"

namespace kivora::calendar {

namespace {

using namespace std::chrono;

// The local wall-clock minutes since midnight of an instant.
int localMinuteOfDay(Instant t) {
  // Shifting by the local offset first makes the floor cut at local midnight: 22:30 UTC at an
  // offset of 7200 seconds reads 00:30 and gives 30.
  const Instant wall = t + seconds(localOffsetSeconds(t));
  const Micros sinceMidnight = wall - floor<days>(wall);
  return int(duration_cast<minutes>(sinceMidnight).count());
}

// 1 = Monday ... 7 = Sunday, as QDate counts.
int weekdayOf(Instant t) { return localDate(t).dayOfWeek(); }

}  // namespace

QString viewName(CalendarView view) {
  switch (view) {
    case CalendarView::month: return QStringLiteral("month");
    case CalendarView::week: return QStringLiteral("week");
    case CalendarView::list: return QStringLiteral("list");
  }
  // Reached just for a value outside the enumerators.
  return QString();
}

// Compares against viewName, so the spellings live in one place; the match is case-sensitive and
// an unknown name gives nullopt.
std::optional<CalendarView> viewNamed(const QString& name) {
  for (CalendarView v : {CalendarView::month, CalendarView::week, CalendarView::list})
    if (viewName(v) == name) return v;
  return std::nullopt;
}

Instant weekStart(Instant t, int firstWeekday) {
  // Adding 7 keeps the remainder from going negative: Monday (1) in a week starting on Sunday (7)
  // gives 1 day back.
  const int k = (weekdayOf(t) - firstWeekday + 7) % 7;
  return nextDay(day(t), -k);
}

CalendarWindow calendarWindow(CalendarView view, Instant selectedDay, int firstWeekday) {
  CalendarWindow w;
  switch (view) {
    case CalendarView::month: {
      const QDate selected = localDate(selectedDay);
      const QDate first(selected.year(), selected.month(), 1);
      w.from = weekStart(localMidnight(first), firstWeekday);
      // Counted on calendar dates, so a clock change inside the month
      // cannot make a day more or less.
      const QDate last(selected.year(), selected.month(), selected.daysInMonth());
      const qint64 d = localDate(w.from).daysTo(last);
      // Rounds the inclusive day count up to whole weeks. A 31-day month starting on Saturday in a
      // Monday-first grid has d = 35, so 36 days become 42.
      w.monthDays = int(7 * ((d + 1 + 6) / 7));
      w.to = nextDay(w.from, w.monthDays);
      break;
    }
    case CalendarView::week:
      w.from = weekStart(selectedDay, firstWeekday);
      w.to = nextDay(w.from, 7);
      break;
    case CalendarView::list:
      // Not aligned to a week; stepSelectedDay moves by the same 31 days, so neighbouring list
      // windows meet without gap or overlap.
      w.from = selectedDay;
      w.to = nextDay(w.from, 31);
      break;
  }
  return w;
}

Instant stepSelectedDay(CalendarView view, Instant selectedDay, int direction) {
  switch (view) {
    case CalendarView::month: {
      const QDate d = localDate(selectedDay);
      // Goes to the 1st before adding months, so stepping on from 31 January lands on 1 February,
      // whatever the length of the next month.
      return localMidnight(QDate(d.year(), d.month(), 1).addMonths(direction));
    }
    case CalendarView::week: return nextDay(selectedDay, 7 * direction);
    case CalendarView::list: return nextDay(selectedDay, 31 * direction);
  }
  return selectedDay;
}

std::vector<Entry> windowEntries(const std::vector<SharedJson>& events, Instant from, Instant to) {
  std::vector<Entry> out;
  for (const SharedJson& event : events) {
    const std::optional<Instant> start = readEventInstant(field(*event, "starts_at"));
    if (!start) continue;
    ExpandOptions options;
    options.endUtc = readEventInstant(field(*event, "ends_at"));
    // Used to look back before the window; an event without a readable end counts as one hour
    // here.
    const Micros duration = options.endUtc ? *options.endUtc - *start : Micros(hours(1));
    options.exdates = eventExceptionDates(*event);
    try {
      // Starts one duration early to find occurrences already running at `from`; those ending at
      // or before it are dropped below. Stopping a microsecond before `to` leaves an occurrence
      // starting exactly there to the next window.
      const std::vector<EventOccurrence> found =
          expandOccurrences(from - duration, stringAt(*event, "rrule"), *start, to - Micros(1), options);
      for (const EventOccurrence& o : found)
        if (o.end > from) out.emplace_back(event, o);
    } catch (const std::exception&) {
      // A rule that does not parse, an end not after the start or a window
      // the walk refuses: this event is left out, the others still show.
    }
  }
  // Stable, so entries with equal starts keep the order of their events.
  std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    return a.occurrence().start < b.occurrence().start;
  });
  return out;
}

// Half-open comparison: an entry ending at midnight is not on the following day, while one
// spanning several days is returned for each of them.
std::vector<Entry> onDay(const std::vector<Entry>& entries, Instant dayOf) {
  const Instant first = day(dayOf);
  const Instant after = nextDay(first);
  std::vector<Entry> out;
  for (const Entry& e : entries)
    if (e.occurrence().start < after && e.occurrence().end > first) out.push_back(e);
  return out;
}

std::vector<Entry> timedEntries(const std::vector<Entry>& entries) {
  std::vector<Entry> out;
  for (const Entry& e : entries)
    if (!e.banner()) out.push_back(e);
  return out;
}

// Lays banners over one seven-day row as columns s up to, but not including, end. In a Monday row,
// Tuesday 00:00 to Thursday 00:00 becomes s = 1, end = 3. A banner begun before the row starts in
// column 0.
std::vector<Band> bands(const std::vector<Entry>& entries, Instant rowStart) {
  Instant bounds[8];
  for (int j = 0; j < 8; ++j) bounds[j] = nextDay(rowStart, j);
  std::vector<Entry> banners;
  for (const Entry& e : entries)
    if (e.banner() && e.occurrence().start < bounds[7] && e.occurrence().end > bounds[0]) banners.push_back(e);
  std::stable_sort(banners.begin(), banners.end(), [](const Entry& a, const Entry& b) {
    if (a.occurrence().start != b.occurrence().start) return a.occurrence().start < b.occurrence().start;
    // Of two with the same start the longer goes first and so takes the upper row.
    return a.occurrence().end > b.occurrence().end;
  });
  std::vector<int> rowEnds;
  std::vector<Band> out;
  for (const Entry& e : banners) {
    int s = 6;
    for (int j = 0; j <= 5; ++j)
      if (e.occurrence().start < bounds[j + 1]) {
        s = j;
        break;
      }
    // Shrinks from the right while the banner does not reach into the last column, but keeps at
    // least one column.
    int end = 7;
    while (end > s + 1 && !(e.occurrence().end > bounds[end - 1])) --end;
    int row = -1;
    // First row that is free by column s; as ends are exclusive, a band ending at 3 lets another
    // start at 3.
    for (int r = 0; r < int(rowEnds.size()); ++r)
      if (rowEnds[size_t(r)] <= s) {
        row = r;
        break;
      }
    if (row < 0) {
      row = int(rowEnds.size());
      rowEnds.push_back(end);
    } else {
      rowEnds[size_t(row)] = end;
    }
    out.push_back(Band{e, s, end, row});
  }
  return out;
}

Lanes lanes(const std::vector<Entry>& entries) {
  std::vector<Instant> ends;
  Lanes out;
  for (const Entry& e : entries) {
    const Instant start = e.occurrence().start;
    // Short entries occupy their lane for at least kLaneMinimum, so one starting soon afterwards
    // moves to another lane.
    const Instant held = std::max(e.occurrence().end, start + kLaneMinimum);
    int lane = -1;
    for (int i = 0; i < int(ends.size()); ++i)
      if (!(ends[size_t(i)] > start)) {
        lane = i;
        break;
      }
    if (lane < 0) {
      lane = int(ends.size());
      ends.push_back(held);
    } else {
      ends[size_t(lane)] = held;
    }
    out.lane.push_back(lane);
  }
  // Never below 1, even without entries.
  out.count = std::max(1, int(ends.size()));
  return out;
}

// Places by clock reading on a fixed 24-hour scale, with parts outside the day cut off.
HourGridPlacement hourGridPlacement(const Entry& entry, Instant dayOf, double hourHeight, double minHeight) {
  const Instant first = day(dayOf);
  const Instant after = nextDay(first);
  const double full = 24 * hourHeight;
  auto offset = [&](Instant t) {
    if (t < first) return 0.0;
    if (!(t < after)) return full;
    return localMinuteOfDay(t) / 60.0 * hourHeight;
  };
  HourGridPlacement p;
  p.top = offset(entry.occurrence().start);
  // The grid's bottom wins over minHeight: at 48 per hour and a minimum of 20, 23:45 to 00:15 gets
  // top 1140 and height 12.
  p.height = std::min(full - p.top, std::max(minHeight, offset(entry.occurrence().end) - p.top));
  return p;
}

int weekStartHour(const std::vector<Entry>& timed, Instant from) {
  if (timed.empty()) return 8;
  int hour = 23;
  // An entry already running at `from` counts as hour 0.
  for (const Entry& e : timed)
    hour = std::min(hour, e.occurrence().start < from ? 0 : localMinuteOfDay(e.occurrence().start) / 60);
  return hour;
}

CellCapacity cellCapacity(double areaHeight, double slot, int timed, int hiddenBands) {
  int c = slot > 0 ? std::max(0, int(std::floor(areaHeight / slot))) : 0;
  // Gives up one slot for the "more" line when something stays hidden. Area 100 and slot 22 fit 4;
  // with 6 timed entries, 3 are shown and 3 counted as more.
  if (hiddenBands > 0 || c < timed) c = std::max(c - 1, 0);
  CellCapacity out;
  out.shown = std::min(c, timed);
  const int total = hiddenBands + timed;
  out.more = out.shown < total ? total - out.shown : 0;
  return out;
}

int monthCellHeight(double available, double weekdayHeader, int weeks) {
  if (weeks <= 0) return 56;
  const double rows = std::floor((available - weekdayHeader) / weeks);
  // Must precede the clamp, which passes NaN through to an undefined conversion to int.
  if (std::isnan(rows)) return 56;
  return int(std::clamp(rows, 56.0, 600.0));
}

bool monthRemeasures(std::optional<double> last, double available) {
  // Differences up to 1 are ignored, so tiny layout shifts do not trigger another measure.
  return !last || std::abs(*last - available) > 1;
}

QString moreWord(const QString& language) {
  // Cuts off the region: "pt-BR" and "pt_BR" both give "pt".
  const QString base = language.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
  if (base == u"pt") return QStringLiteral("mais");
  if (base == u"ja") return QStringLiteral("件");
  return QStringLiteral("more");
}

Agenda agenda(const std::vector<Entry>& entries, Instant from, Instant to, Instant now) {
  Agenda out;
  // Marked by index so that a banner listed as happening now is not repeated under its start day.
  std::vector<bool> running(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.banner() && !(e.occurrence().start > now) && e.occurrence().end > now) {
      running[i] = true;
      out.happeningNow.push_back(e);
    }
  }
  for (Instant d = day(from); d < to; d = nextDay(d)) {
    AgendaDay block{d, {}};
    // Grouped by start day alone, so a several-day entry appears once, and one begun before the
    // first day is in no block.
    for (size_t i = 0; i < entries.size(); ++i)
      if (!running[i] && sameDay(entries[i].occurrence().start, d)) block.entries.push_back(entries[i]);
    if (!block.entries.empty()) out.days.push_back(std::move(block));
  }
  return out;
}

}  // namespace kivora::calendar
