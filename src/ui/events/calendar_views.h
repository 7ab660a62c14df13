#pragma once
// The events page's three views over the entries of its window: the month
// grid (bands of all-day entries over the days, timed chips under them and
// a "more" button when they do not fit), the week (an all-day row over a
// scrolling hour grid, or seven day blocks when narrow) and the list
// grouped by day. The views keep no state: the page builds them again from
// its own whenever something changes. Every entry is drawn as an
// EventChip, a button that opens the event's detail.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/events/event_detail.h"
#include "ui/events/events_rules.h"

class QScrollArea;
class QVBoxLayout;

namespace kivora {

struct KCalendarViewMetrics {
  double bandRowMin = 24;
  double weekdayHeaderMin = 22;
  double dayNumberMin = 26;
  double slotMin = 25;
  int cellMin = 56;
  int cellMax = 600;
  int cellNarrowMin = 48;
  int tallCell = 130;
  double hourHeight = 64;
  int hourLabelWidth = 64;
  int hourViewportMin = 240;
  int hourViewportMax = 520;
  int hourViewportInset = 340;
  int monthInset = 230;
  double weekChipMin = 32;
  int chipMinNarrow = 48;
  int chipMinWide = 22;
  double chipRadius = 8;
  double chipBar = 3;
  double chipGlyph = 14;
  double interestGlyph = 16;
  int chipGap = 3;
  int bandInset = 2;
  int dot = 4;
  int bar = 3;
  int dayListWidth = 380;
  int dayListPadding = 8;
  int sheetPadding = 16;
  int spacing = 8;
};
inline constexpr KCalendarViewMetrics kCalendarViewMetrics{};

// t in local time by the language's pattern for the ICU skeleton.
QString calendarDate(const EventsDeps& deps, Instant t, const char* skeleton);

// The font size n under the user's text scaling.
double scaledText(double n);

// What every view needs of its page.
struct CalendarViewContext {
  EventsDeps deps;
  std::vector<calendar::Entry> entries;
  calendar::CalendarWindow window;
  Instant selectedDay;
  Instant now;
  bool small = false;
  // The height the month grid may take, as last measured.
  std::optional<double> monthHeight;
  int windowHeight = 800;
  int firstWeekday = 1;
  // Reloads the page after an entry changed in its detail.
  EventDetail::Changed changed;
  std::function<void(Instant day)> selectDay;
};

// "yMMMMEEEEd", " · ", the count of entries and, today, " · " "calToday".
QString dayLabel(const EventsDeps& deps, Instant day, int entries, bool today);

class EventChip final : public QAbstractButton {
  Q_OBJECT
 public:
  EventChip(EventsDeps deps, calendar::Entry entry, EventDetail::Changed changed, bool compact,
            QWidget* parent = nullptr);

  const calendar::Entry& entry() const { return entry_; }
  bool compact() const { return compact_; }
  // The chip's description: name · kind · period. Made when first asked
  // for (its tooltip, a screen reader, the focus): a week can hold hundreds
  // of chips, and each description formats four dates.
  QString description() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The detail at the chip, or its menu form at `anchor`.
  void openDetail(bool menu, std::optional<QRectF> anchor = std::nullopt);

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  EventsDeps deps_;
  calendar::Entry entry_;
  EventDetail::Changed changed_;
  bool compact_;
  mutable std::optional<QString> description_;
};

// A day block: the day's heading, "calNoEvents" when empty, full chips.
QWidget* dayAgenda(const CalendarViewContext& c, Instant day, const std::vector<calendar::Entry>& entries,
                   QWidget* parent);

// The month grid, keyed "calendar-month". Lays its cells, bands and chips
// out against its width.
class MonthGrid final : public QWidget {
  Q_OBJECT
 public:
  MonthGrid(CalendarViewContext context, QWidget* parent = nullptr);

  int cellHeight() const { return cellHeight_; }
  int bandRowsShown() const { return bandRowsShown_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  // The list of one day's entries in a menu (or a phone sheet).
  void dayList(QWidget* cell, Instant day);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void place();
  int cellHeightFor(int width) const;

  CalendarViewContext c_;
  int cellHeight_ = 56;
  int bandRowsShown_ = 1;
  int placedWidth_ = -1;
  QWidget* agenda_ = nullptr;
  QList<QWidget*> placed_;
};

// The week view, keyed "calendar-week".
QWidget* weekView(const CalendarViewContext& c, QWidget* parent);
// The list view, keyed "calendar-list".
QWidget* agendaView(const CalendarViewContext& c, QWidget* parent);

}  // namespace kivora
