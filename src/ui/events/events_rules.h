#pragma once
// The events page's rules, apart from any widget: the visible window of
// each view, the window's entries, the bands of all-day and multi-day
// entries, the lanes of overlapping timed entries, the hour grid's
// placement, a month cell's capacity and the list view's grouping. All of
// it works on local calendar days through the calendar's day helpers.
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "model/events/calendar_entry.h"
#include "model/shared_json.h"

namespace kivora::calendar {

enum class CalendarView { month, week, list };

// "month", "week" or "list"; the view of a name, none for another name.
QString viewName(CalendarView view);
std::optional<CalendarView> viewNamed(const QString& name);

struct CalendarWindow {
  Instant from;
  // The day after the last day shown.
  Instant to;
  // The days of the month grid: 28, 35 or 42 (the month view only).
  int monthDays = 0;
};

// The first day of t's week, for a first weekday of 1 (Monday) to 7
// (Sunday).
Instant weekStart(Instant t, int firstWeekday);
// What each view shows around the selected day.
CalendarWindow calendarWindow(CalendarView view, Instant selectedDay, int firstWeekday);
// The selected day one step back (-1) or on (+1): the first day of the
// previous or next month, seven days, or 31 days.
Instant stepSelectedDay(CalendarView view, Instant selectedDay, int direction);

// Every occurrence of the events that ends after `from` and starts before
// `to`, sorted by start. An event whose dates or rule do not read, or whose
// end is not after its start, is left out alone.
std::vector<Entry> windowEntries(const std::vector<SharedJson>& events, Instant from, Instant to);

// The entries that overlap the local calendar day of `day`.
std::vector<Entry> onDay(const std::vector<Entry>& entries, Instant day);
std::vector<Entry> timedEntries(const std::vector<Entry>& entries);

struct Band {
  Entry entry;
  // The first column covered, 0..6, and the one after the last, 1..7.
  int startColumn = 0;
  int endColumn = 1;
  int row = 0;
};

// The bands of the seven days from rowStart: the longer band first on an
// equal start, each in the lowest row free from its first column.
std::vector<Band> bands(const std::vector<Entry>& entries, Instant rowStart);

// An entry holds its lane for at least this long, so a short event still
// gets room for its chip.
inline constexpr Micros kLaneMinimum = std::chrono::minutes(32);

struct Lanes {
  std::vector<int> lane;
  int count = 1;
};
// The lanes of one day's timed entries, in their order (sorted by start).
Lanes lanes(const std::vector<Entry>& entries);

struct HourGridPlacement {
  double top = 0;
  double height = 0;
};
// Where the hour grid of day d draws a timed entry: from its start (the
// top when it started the day before) to its end (the bottom when it goes
// on), at least minHeight tall and never past the grid's end.
HourGridPlacement hourGridPlacement(const Entry& entry, Instant day, double hourHeight, double minHeight);
// The hour the week's grid opens at: the earliest local start hour of the
// timed entries (0 for one that began before `from`), 8 without any.
int weekStartHour(const std::vector<Entry>& timed, Instant from);

struct CellCapacity {
  // The timed chips shown, and the count on the "more" button (0: none).
  int shown = 0;
  int more = 0;
};
// A month cell's timed-chip area: how many of `timed` chips of height
// `slot` fit in `areaHeight`, one slot kept for "more" when anything
// (hidden bands included) is left out.
CellCapacity cellCapacity(double areaHeight, double slot, int timed, int hiddenBands);

// The month grid's cell height for the measured height.
int monthCellHeight(double available, double weekdayHeader, int weeks);
// Whether a newly measured height replaces the last one: only a move of
// more than one pixel does, so the measure never oscillates.
bool monthRemeasures(std::optional<double> last, double available);

// "mais", "件" or "more", by the language's part before "-" or "_".
QString moreWord(const QString& language);

struct AgendaDay {
  Instant day;
  std::vector<Entry> entries;
};
struct Agenda {
  // All-day and multi-day entries running at `now`.
  std::vector<Entry> happeningNow;
  // The days from `from` to the day before `to` on which entries start,
  // without the ones above.
  std::vector<AgendaDay> days;
};
Agenda agenda(const std::vector<Entry>& entries, Instant from, Instant to, Instant now);

}  // namespace kivora::calendar
