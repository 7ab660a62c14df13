/*
 * Builds the month, week and agenda views of the calendar from a CalendarViewContext, which
 * carries the entries, the time window, the selected day and the callbacks. EventChip is the piece
 * they share: it stands for one entry and opens its detail. MonthGrid places its children by hand
 * for the current width, the wide week stacks a header, an all-day row and a scrolling HourGrid,
 * and narrow layouts fall back on dayAgenda(). The calendar:: helpers decide which entries belong
 * to a day, their row or lane and how many fit; the code here turns those answers into geometry.
 */
#include "ui/events/calendar_views.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "model/async/detach.h"
#include "ui/chat/chat_dates.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/events/calendar_texts.h"
#include "ui/events/event_dialogs.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/mobile_sheet.h"

namespace kivora {

namespace {

using calendar::Entry;

constexpr char16_t kInterestGlyph = 0xE90D;

QString viewDayIso(Instant d) { return localDate(d).toString(Qt::ISODate); }

QFont viewFont(const QWidget* w, double size, int weight = QFont::Normal) {
  QFont f = w->font();
  // Qt accepts only pixel sizes above zero, hence the lower bound of 1 after rounding.
  f.setPixelSize(std::max(1, int(std::lround(scaledText(size)))));
  f.setWeight(QFont::Weight(weight));
  return f;
}

QLabel* viewHeading(const QString& text, QWidget* parent, double size = 14) {
  auto* label = new QLabel(text, parent);
  label->setFont(viewFont(parent, size, QFont::DemiBold));
  label->setWordWrap(true);
  return label;
}

const KCalendarViewMetrics& viewMetrics() { return kCalendarViewMetrics; }

// These four heights grow with the user's text size but keep a minimum from the metrics. When
// scaledText(12) yields 24, a band row is at least 34 pixels high. MonthGrid uses the same
// functions for measuring and placing, so the two agree.
double bandRowHeight() { return std::max(scaledText(12) + 10, viewMetrics().bandRowMin); }
double weekdayHeaderHeight() { return std::max(scaledText(12) + 10, viewMetrics().weekdayHeaderMin); }
double dayNumberHeight() { return std::max(scaledText(15) + 8, viewMetrics().dayNumberMin); }
double slotHeight() { return std::max(scaledText(12) + 13, viewMetrics().slotMin); }

bool isToday(const CalendarViewContext& c, Instant d) { return calendar::sameDay(d, c.now); }

// Bands placed in an area of `width`, `top` pixels down its parent.
QList<QWidget*> placeBands(const CalendarViewContext& c, const std::vector<calendar::Band>& shown, QWidget* parent,
                           double left, double width, double top) {
  QList<QWidget*> out;
  const double h = bandRowHeight();
  for (const calendar::Band& b : shown) {
    auto* chip = new EventChip(c.deps, b.entry, c.changed, true, parent);
    chip->setObjectName(QStringLiteral("calendar-band-%1-%2-%3-%4-%5-%6")
                            .arg(stringAt(b.entry.event(), "id"), b.entry.start().toString(Qt::ISODate),
                                 toDateTime(c.window.from).toLocalTime().toString(Qt::ISODate))
                            .arg(b.startColumn)
                            .arg(b.endColumn)
                            .arg(b.row));
    // Columns are sevenths of the width and endColumn is exclusive. With a width of 700, a band
    // from column 2 to 5 starts 200 pixels in and spans 300, less the inset on both sides.
    const double x = left + b.startColumn * width / 7 + viewMetrics().bandInset;
    chip->setGeometry(QRectF(x, top + b.row * h, (b.endColumn - b.startColumn) * width / 7 - 2 * viewMetrics().bandInset, h)
                          .toRect());
    // Bands are also created during a resize, and a child added to a visible parent stays hidden
    // until it is shown.
    chip->show();
    out << chip;
  }
  return out;
}

// One day of the month grid, a button that reports its day through selectDay. Wide, it paints only
// the background and the number, and the chips lie above it as siblings. Narrow, it also sums up
// the day's entries as dots for timed ones and bars for bands.
class MonthCell final : public QAbstractButton {
 public:
  // The entries are reduced to a count and a few colours here; the cell keeps no entry. Whether a
  // day belongs to the month is judged against the selected day's month, not today's.
  MonthCell(const CalendarViewContext& c, Instant d, const std::vector<Entry>& dayEntries, QWidget* parent)
      : QAbstractButton(parent), day_(d), small_(c.small), today_(isToday(c, d)),
        selected_(calendar::sameDay(d, c.selectedDay)),
        inMonth_(localDate(d).month() == localDate(c.selectedDay).month()) {
    setObjectName(QStringLiteral("calendar-day-") + viewDayIso(d));
    setAccessibleName(dayLabel(c.deps, d, int(dayEntries.size()), today_));
    // The checked state tells assistive tools which day is selected. A click toggles it, but the
    // painting follows selected_, which comes from the context.
    setCheckable(true);
    setChecked(selected_);
    // Wide, the chips inside are the targets; narrow, the cell is one.
    setFocusPolicy(small_ ? Qt::StrongFocus : Qt::NoFocus);
    const KivoraTheme& theme = KivoraTheme::of(parent);
    for (const Entry& e : dayEntries) {
      const QColor colour = calendar::kindColor(theme, calendar::eventKind(e.event()));
      QList<QColor>& into = e.banner() ? bars_ : dots_;
      // Counts colours, not events: five events of one kind give a single dot, and a fourth
      // distinct colour is left out.
      if (into.size() < 3 && !into.contains(colour)) into << colour;
    }
    auto select = c.selectDay;
    connect(this, &QAbstractButton::clicked, this, [select, d] {
      if (select) select(d);
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KivoraTheme& theme = KivoraTheme::of(this);
    const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
    QColor fill = inMonth_ ? surfaces.container : surfaces.low;
    if (today_) {
      fill = theme.colors.primary;
      fill.setAlphaF(0.10);
    }
    p.fillRect(rect(), fill);
    const bool ring = small_ && selected_;
    p.setPen(QPen(ring ? theme.colors.primary : surfaces.line, ring ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    // Moved in by half a pixel so that a one-pixel pen falls on whole pixels inside the widget.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QString number = QString::number(localDate(day_).day());
    p.setPen(today_ ? theme.colors.primary : theme.colors.onSurface);
    if (!small_) {
      p.setFont(viewFont(this, 13, today_ ? QFont::Bold : QFont::Normal));
      p.drawText(QRectF(6, 4, width() - 12, dayNumberHeight() - 4), Qt::AlignLeft | Qt::AlignTop, number);
      return;
    }
    p.setFont(viewFont(this, 13, today_ || selected_ ? QFont::Bold : QFont::Normal));
    // The number sits at the bottom of the upper half, which leaves the lower half for dots and
    // bars.
    const QRectF numberBox(0, 4, width(), height() / 2.0);
    p.drawText(numberBox, Qt::AlignHCenter | Qt::AlignBottom, number);
    double y = numberBox.bottom() + 3;
    const double dot = kCalendarViewMetrics.dot;
    // Centres the dots as a group, counting each as its size plus a gap of 2.
    double x = (width() - dots_.size() * (dot + 2)) / 2.0;
    p.setPen(Qt::NoPen);
    for (const QColor& c : dots_) {
      p.setBrush(c);
      p.drawEllipse(QRectF(x, y, dot, dot));
      x += dot + 2;
    }
    // Advances even when there are no dots, so bars sit at the same height in every cell of a row.
    y += dot + 3;
    if (!bars_.isEmpty()) {
      // The bars share the width less 4 pixels at each side. A cell 68 wide with three bars gives
      // 20 to each, drawn as 19 with a gap of 1.
      const double w = (width() - 8.0) / bars_.size();
      for (int i = 0; i < bars_.size(); ++i) {
        p.setBrush(bars_[i]);
        p.drawRect(QRectF(4 + i * w, y, w - 1, kCalendarViewMetrics.bar));
      }
    }
  }

 private:
  Instant day_;
  bool small_, today_, selected_, inMonth_;
  QList<QColor> dots_, bars_;
};

// The link in a month cell that stands for the entries that did not fit. Its visible text is
// short, so the full wording goes to the tooltip and the accessible name.
class MoreButton final : public QAbstractButton {
 public:
  MoreButton(QString text, QString label, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setAccessibleName(label);
    setToolTip(label);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const KivoraTheme& theme = KivoraTheme::of(this);
    p.setFont(viewFont(this, 12, QFont::DemiBold));
    p.setPen(theme.colors.primary);
    p.drawText(rect().adjusted(6, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    // The custom painting replaces the style's, so the keyboard focus has to be drawn here as
    // well.
    if (hasFocus()) {
      p.setPen(QPen(theme.colors.primary, 1));
      p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }
};

// The scrolling hour grid of the wide week: lines and hour labels painted,
// chips as children.
class HourGrid final : public QWidget {
 public:
  // Creates the chips once. Their vertical place depends only on the hour height and is fixed
  // here; the horizontal place depends on the width and is left to resizeEvent().
  HourGrid(const CalendarViewContext& c, const std::vector<Entry>& timed, QWidget* parent)
      : QWidget(parent), c_(c), timed_(timed) {
    setMinimumHeight(int(24 * viewMetrics().hourHeight));
    for (int i = 0; i < 7; ++i) {
      const Instant d = calendar::nextDay(c.window.from, i);
      const std::vector<Entry> onThatDay = calendar::onDay(timed_, d);
      // lane[k] belongs to onThatDay[k], so both have to be walked with the same index. Lanes are
      // worked out per day, so a crowded day does not narrow the chips of the others.
      const calendar::Lanes lanes = calendar::lanes(onThatDay);
      for (size_t k = 0; k < onThatDay.size(); ++k) {
        auto* chip = new EventChip(c.deps, onThatDay[k], c.changed, true, this);
        chips_.push_back(Placed{chip, i, lanes.lane[k], lanes.count,
                                calendar::hourGridPlacement(onThatDay[k], d, viewMetrics().hourHeight, viewMetrics().weekChipMin)});
      }
    }
  }
  QSize sizeHint() const override { return {600, int(24 * viewMetrics().hourHeight)}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const double column = (width() - viewMetrics().hourLabelWidth) / 7.0;
    for (const Placed& p : chips_) {
      // Entries side by side split their day's column evenly. In a column 100 wide with two lanes,
      // lane 1 starts 50 pixels in and is 50 wide.
      const double laneWidth = column / p.lanes;
      p.chip->setGeometry(QRectF(viewMetrics().hourLabelWidth + p.column * column + p.lane * laneWidth, p.at.top, laneWidth,
                                 p.at.height)
                              .toRect());
    }
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const KivoraTheme& theme = KivoraTheme::of(this);
    const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
    const double column = (width() - viewMetrics().hourLabelWidth) / 7.0;
    p.setFont(viewFont(this, 12));
    for (int h = 0; h < 24; ++h) {
      const double y = h * viewMetrics().hourHeight;
      p.setPen(theme.colors.onSurfaceVariant);
      // The date only completes the value; the "Hm" pattern shows nothing but the time.
      const QDateTime at(localDate(c_.window.from), QTime(h, 0));
      p.drawText(QRectF(0, y + 2, viewMetrics().hourLabelWidth - 8, 20), Qt::AlignRight | Qt::AlignTop,
                 formatDateSkeleton(at, QStringLiteral("Hm"), c_.deps.language()));
      p.setPen(QPen(surfaces.line, 1));
      p.drawLine(QPointF(viewMetrics().hourLabelWidth, y + 0.5), QPointF(width(), y + 0.5));
    }
    // Draws with the pen left by the last pass of the hour loop, so the column lines match the
    // hour lines.
    for (int i = 0; i <= 7; ++i) {
      const double x = viewMetrics().hourLabelWidth + i * column;
      p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, height()));
    }
  }

 private:
  struct Placed {
    EventChip* chip;
    int column, lane, lanes;
    calendar::HourGridPlacement at;
  };
  // Copies, because painting happens long after the caller's context may be gone.
  CalendarViewContext c_;
  std::vector<Entry> timed_;
  std::vector<Placed> chips_;
};

// A row of seven columns across the width, the first `inset` pixels left
// for the hour labels: the week's header and all-day row.
class WeekRow final : public QWidget {
 public:
  WeekRow(int inset, QWidget* parent) : QWidget(parent), inset_(inset) {}
  // Called on each resize with the width that remains beside the inset; the callback adds the
  // inset to its own x positions. In this class the name hides QWidget::layout().
  std::function<void(int width)> layout;

 protected:
  void resizeEvent(QResizeEvent*) override {
    // A resize can arrive before the callback has been assigned.
    if (layout) layout(width() - inset_);
  }

 private:
  int inset_;
};

// A chip to a screen reader: a button named by its description.
class ChipAccessible final : public QAccessibleWidget {
 public:
  explicit ChipAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  QString text(QAccessible::Text t) const override {
    // Asks the chip directly, so a screen reader gets the full name even if the chip was never
    // focused or hovered.
    if (t == QAccessible::Name) return static_cast<const EventChip*>(widget())->description();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    // click() emits the same signal as a mouse click, so a press from a screen reader opens the
    // detail in the same way.
    if (name == pressAction()) static_cast<EventChip*>(widget())->click();
    else QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* makeChipAccessible(QObject* o) { return new ChipAccessible(static_cast<QWidget*>(o)); }

}  // namespace

QString calendarDate(const EventsDeps& deps, Instant t, const char* skeleton) {
  return formatDateSkeleton(toDateTime(t).toLocalTime(), QLatin1String(skeleton), deps.language());
}

double scaledText(double n) { return KTextScaler::application().scale(n); }

QString dayLabel(const EventsDeps& deps, Instant d, int entries, bool today) {
  // `d` is the start of a day. Formatting the moment twelve hours later keeps the label on that
  // date even when a clock change makes the day an hour shorter or longer.
  QString out = calendarDate(deps, d + std::chrono::hours(12), "yMMMMEEEEd") + QStringLiteral(" · ") +
                calendar::text(deps.texts, QStringLiteral("calEventCount"), QString::number(entries));
  if (today) out += QStringLiteral(" · ") + deps.t(QStringLiteral("calToday"));
  return out;
}

EventChip::EventChip(EventsDeps deps, Entry entry, EventDetail::Changed changed, bool compact, QWidget* parent)
    : QAbstractButton(parent), deps_(std::move(deps)), entry_(std::move(entry)), changed_(std::move(changed)),
      compact_(compact) {
  // A function-local static runs its initializer once, so the accessible factory is registered by
  // the first chip and not again by later ones.
  static const bool accessible = [] {
    registerKitAccessible(staticMetaObject.className(), &makeChipAccessible);
    return true;
  }();
  Q_UNUSED(accessible);
  setObjectName(QStringLiteral("event-chip"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] { openDetail(false); });
}

QString EventChip::description() const {
  // Built on the first request and then kept, so chips whose description nobody reads skip the
  // formatting.
  if (!description_) {
    description_ = calendar::eventName(deps_.language(), entry_.event()) + QStringLiteral(" · ") +
                   deps_.t(QStringLiteral("calKind_") + calendar::eventKind(entry_.event())) +
                   QStringLiteral(" · ") + calendar::entryPeriod(deps_.texts, entry_);
  }
  return *description_;
}

bool EventChip::event(QEvent* event) {
  // The tooltip and the name are the description, set once something
  // shows or reads them.
  if ((event->type() == QEvent::ToolTip || event->type() == QEvent::FocusIn) && toolTip().isEmpty()) {
    setToolTip(description());
    setAccessibleName(description());
  }
  // The base class shows the tooltip, so the text has to be in place before this call.
  return QAbstractButton::event(event);
}

// Reserves one text line for a compact chip and three for a full one: time and kind, then up to
// two lines of name. When scaledText(12) is 12, the full chip needs 51 + 16 = 67 pixels and the
// compact one 17 + 6 = 23, before the minimum and the gap are applied.
QSize EventChip::sizeHint() const {
  const int min = isMobileTheme(this) || width() < 0 ? viewMetrics().chipMinNarrow : viewMetrics().chipMinWide;
  const int lines = compact_ ? 1 : 3;
  const int text = int(std::ceil(scaledText(12) * 1.4 * lines));
  return {160, std::max(min, text + (compact_ ? 6 : 16)) + viewMetrics().chipGap};
}

// A layout may squeeze the chip sideways, where the text is cut with an ellipsis, but not below
// its full height.
QSize EventChip::minimumSizeHint() const { return {40, sizeHint().height()}; }

void EventChip::openDetail(bool menu, std::optional<QRectF> anchor) {
  // Without a given anchor the detail opens at the chip itself. The window serves as context in
  // the next call because a chip can be replaced while the detail is open, for instance when the
  // month grid is laid out anew.
  const QRectF at = anchor ? *anchor : anchorRectOf(this);
  detach(showEventDetail(window(), deps_, entry_, at, changed_, menu), "event detail");
}

void EventChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const QString kind = calendar::eventKind(entry_.event());
  const QColor c = calendar::kindColor(theme, kind);
  // Leaves the gap that sizeHint() added free at the bottom, which separates stacked chips. A
  // compact chip of 26 pixels or less has no room to spare and fills its whole height.
  const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - (compact_ && height() <= 26 ? 0 : viewMetrics().chipGap));
  QColor fill = c;
  fill.setAlphaF(0.12);
  QColor outline = c;
  outline.setAlphaF(hasFocus() ? 1.0 : 0.30);
  QPainterPath path;
  path.addRoundedRect(body, viewMetrics().chipRadius, viewMetrics().chipRadius);
  p.fillPath(path, fill);
  p.setPen(QPen(outline, hasFocus() ? 2 : 1));
  p.drawPath(path);
  p.save();
  // Clips the coloured bar to the rounded outline so its corners do not stick out. The restore
  // below lifts the clip before icons and text are drawn.
  p.setClipPath(path);
  p.fillRect(QRectF(body.left(), body.top(), viewMetrics().chipBar, body.height()), c);
  p.restore();

  const double padX = compact_ ? 6 : 12, padY = compact_ ? 3 : 8;
  QRectF content = body.adjusted(padX + viewMetrics().chipBar, padY, -padX, -padY);
  const double glyph = viewMetrics().chipGlyph;
  // Centres the glyph in the first 18 pixels of the content, which is also where the compact text
  // line goes. A glyph taller than that space starts at the top.
  KAdaptiveIcon::paint(p, QRectF(content.left(), content.top() + std::max(0.0, (std::min(content.height(), 18.0) - glyph) / 2),
                                 glyph, glyph),
                       KIconData(static_cast<KLineGlyph>(calendar::kindIcon(kind))), c, this);
  content.setLeft(content.left() + glyph + 5);
  // The mark takes its room from the right edge before any text is measured, so the text is
  // shortened to stop in front of it.
  if (isTrue(entry_.event(), "interested")) {
    const double g = viewMetrics().interestGlyph;
    KAdaptiveIcon::paint(p, QRectF(content.right() - g, content.top(), g, g),
                         KIconData(static_cast<KLineGlyph>(kInterestGlyph)), c, this);
    content.setRight(content.right() - g - 4);
  }
  const QString name = calendar::eventName(deps_.language(), entry_.event());
  const QString time = calendar::entryTime(deps_.texts, entry_);
  p.setPen(theme.colors.onSurface);
  const QFont small = viewFont(this, 12);
  if (compact_) {
    p.setFont(small);
    const QString line = QFontMetrics(small).elidedText(time + QLatin1Char(' ') + name, Qt::ElideRight,
                                                        int(content.width()));
    // On the glyph's line, also in a tall chip of the hour grid.
    p.drawText(QRectF(content.left(), content.top(), content.width(), std::min(content.height(), 18.0)),
               Qt::AlignLeft | Qt::AlignVCenter, line);
    return;
  }
  p.setFont(small);
  p.setPen(theme.colors.onSurfaceVariant);
  const QFontMetrics fm(small);
  p.drawText(QRectF(content.left(), content.top(), content.width(), fm.height()), Qt::AlignLeft | Qt::AlignTop,
             fm.elidedText(time + QStringLiteral(" · ") + deps_.t(QStringLiteral("calKind_") + kind), Qt::ElideRight,
                           int(content.width())));
  const QFont nameFont = viewFont(this, 14, QFont::DemiBold);
  p.setFont(nameFont);
  p.setPen(theme.colors.onSurface);
  const QFontMetrics nm(nameFont);
  // Two lines at most, the second cut with an ellipsis.
  QString first = name, second;
  // Shortens the name until it fits, then goes back to the last space. If "Community ga" is what
  // fits of "Community game night", the cut moves from 12 to 9 and the lines read "Community" and
  // "game night". A first word too long for the line has no space to return to and is split where
  // it stops fitting.
  if (nm.horizontalAdvance(name) > content.width()) {
    int cut = int(name.size());
    while (cut > 0 && nm.horizontalAdvance(name.left(cut)) > content.width()) --cut;
    const int space = int(name.lastIndexOf(QLatin1Char(' '), cut));
    if (space > 0) cut = space;
    first = name.left(cut);
    // Trimming drops the space at the cut, which would otherwise indent the second line.
    second = nm.elidedText(name.mid(cut).trimmed(), Qt::ElideRight, int(content.width()));
  }
  double y = content.top() + fm.height() + 2;
  p.drawText(QRectF(content.left(), y, content.width(), nm.height()), Qt::AlignLeft | Qt::AlignTop, first);
  if (!second.isEmpty())
    p.drawText(QRectF(content.left(), y + nm.height(), content.width(), nm.height()), Qt::AlignLeft | Qt::AlignTop,
               second);
}

void EventChip::keyPressEvent(QKeyEvent* event) {
  const bool menuKey = event->key() == Qt::Key_Menu ||
                       (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
  // The Menu key and Shift+F10 are the keyboard's counterpart to a right click and open the detail
  // with its menu.
  if (menuKey) {
    event->accept();
    openDetail(true);
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    event->accept();
    openDetail(false);
    return;
  }
  // The base class handles the remaining keys; Space becomes a click there and reaches
  // openDetail() through the signal.
  QAbstractButton::keyPressEvent(event);
}

void EventChip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // Accepted even when the mobile theme then ignores it, so the press does not travel on to the
    // parent widget.
    event->accept();
    if (isMobileTheme(this)) return;
    const QPointF at = event->globalPosition();
    // An empty rectangle at the pointer replaces the chip's own as the anchor.
    openDetail(true, QRectF(at, QSizeF(0, 0)));
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

// Builds one day as a heading followed by full-size chips, or by a "no events" line when the list
// is empty. The narrow month, the narrow week and the agenda view all use it.
QWidget* dayAgenda(const CalendarViewContext& c, Instant d, const std::vector<Entry>& entries, QWidget* parent) {
  auto* block = new QWidget(parent);
  block->setObjectName(QStringLiteral("calendar-agenda-") + viewDayIso(d));
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QLabel* title = viewHeading(calendarDate(c.deps, d + std::chrono::hours(12), "yMMMMEEEEd"), block);
  title->setObjectName(QStringLiteral("calendar-day-heading"));
  title->setAccessibleName(title->text());
  column->addWidget(title);
  column->addSpacing(viewMetrics().chipGap * 2);
  if (entries.empty()) {
    auto* none = new QLabel(c.deps.t(QStringLiteral("calNoEvents")), block);
    setThemedTextColor(none, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
    column->addWidget(none);
  }
  for (const Entry& e : entries) column->addWidget(new EventChip(c.deps, e, c.changed, false, block));
  return block;
}

// Creates no cells yet, since their geometry needs a width; resizeEvent() starts that. The agenda
// of the narrow layout is made once and kept out of placed_, so place() moves it instead of
// rebuilding it.
MonthGrid::MonthGrid(CalendarViewContext context, QWidget* parent) : QWidget(parent), c_(std::move(context)) {
  setObjectName(QStringLiteral("calendar-month"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  if (c_.small) {
    agenda_ = dayAgenda(c_, c_.selectedDay, calendar::onDay(c_.entries, c_.selectedDay), this);
  }
}

int MonthGrid::cellHeightFor(int width) const {
  // A window of 35 days gives 5 rows and one of 42 gives 6. The lower bound of 1 covers a window
  // without month days.
  const int weeks = std::max(1, c_.window.monthDays / 7);
  // Narrow cells are square, a seventh of the width, until the metric's minimum takes over.
  if (c_.small) return std::max(width / 7, viewMetrics().cellNarrowMin);
  // A height given by the context wins; otherwise the month takes the window's height less a fixed
  // inset.
  const double available = c_.monthHeight ? *c_.monthHeight : double(c_.windowHeight - viewMetrics().monthInset);
  return calendar::monthCellHeight(available, weekdayHeaderHeight(), weeks);
}

// Has to add up the same parts as place(): header, week rows, then two spacings and the agenda. If
// the two drift apart, the agenda is cut off or a gap appears below it.
int MonthGrid::heightForWidth(int width) const {
  const int weeks = std::max(1, c_.window.monthDays / 7);
  int h = int(std::ceil(weekdayHeaderHeight())) + weeks * cellHeightFor(width);
  if (agenda_) h += viewMetrics().spacing * 2 + agenda_->sizeHint().height();
  return h;
}

// Before the first layout there is no usable width, so 700 stands in for it.
QSize MonthGrid::sizeHint() const { return {700, heightForWidth(width() > 0 ? width() : 700)}; }
QSize MonthGrid::minimumSizeHint() const { return {7 * 20, heightForWidth(width() > 0 ? width() : 700)}; }

void MonthGrid::resizeEvent(QResizeEvent*) {
  // Only a new width calls for a new layout. place() ends in updateGeometry(), which may change
  // the height, and reacting to that would rebuild the grid again.
  if (width() != placedWidth_) place();
}

// Replaces every label, cell and chip for the current width and records the new ones in placed_
// for the next call to remove. Later siblings lie on top in Qt, so each week's cells must be
// created before its bands, chips and "more" buttons, or they would cover them.
void MonthGrid::place() {
  placedWidth_ = width();
  for (QWidget* w : placed_) w->deleteLater();
  placed_.clear();
  const int weeks = std::max(1, c_.window.monthDays / 7);
  cellHeight_ = cellHeightFor(width());
  // Tall cells have room for two rows of bands, others for one. Bands beyond that are counted into
  // the "more" button of each day they cross.
  bandRowsShown_ = cellHeight_ >= viewMetrics().tallCell ? 2 : 1;
  const double header = weekdayHeaderHeight();
  const double colW = width() / 7.0;
  for (int i = 0; i < 7; ++i) {
    // firstWeekday counts from 1 for Monday. With 7 the first column gets (7 - 1 + 0) % 7 = 6,
    // Sunday, and the next wraps to 0, Monday.
    auto* name = new QLabel(calendar::weekday(c_.deps.texts, (c_.firstWeekday - 1 + i) % 7), this);
    name->setAlignment(Qt::AlignCenter);
    name->setFont(viewFont(this, 12, QFont::DemiBold));
    setThemedTextColor(name, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
    name->setGeometry(QRectF(i * colW, 0, colW, header).toRect());
    name->show();
    placed_ << name;
  }
  for (int r = 0; r < weeks; ++r) {
    const Instant rowStart = calendar::nextDay(c_.window.from, 7 * r);
    const double top = header + r * cellHeight_;
    std::vector<calendar::Band> rowBands = calendar::bands(c_.entries, rowStart);
    for (int i = 0; i < 7; ++i) {
      const Instant d = calendar::nextDay(rowStart, i);
      const std::vector<Entry> dayEntries = calendar::onDay(c_.entries, d);
      auto* cell = new MonthCell(c_, d, dayEntries, this);
      cell->setGeometry(QRectF(i * colW, top, colW, cellHeight_).toRect());
      cell->show();
      placed_ << cell;
    }
    // Narrow cells paint their own dots and bars, so they get no chips.
    if (c_.small) continue;
    std::vector<calendar::Band> shown;
    for (const calendar::Band& b : rowBands)
      if (b.row < bandRowsShown_) shown.push_back(b);
    // Only rows in use take up space: a week without bands starts its timed entries right below
    // the day numbers.
    int shownRows = 0;
    for (const calendar::Band& b : shown) shownRows = std::max(shownRows, b.row + 1);
    const double bandTop = top + dayNumberHeight();
    placed_ << placeBands(c_, shown, this, 0, width(), bandTop);
    const double areaTop = bandTop + shownRows * bandRowHeight();
    // Large text can make the number and the bands taller than the cell; the space left is then
    // zero, not negative.
    const double areaHeight = std::max(0.0, top + cellHeight_ - areaTop);
    const double slot = slotHeight();
    for (int i = 0; i < 7; ++i) {
      const Instant d = calendar::nextDay(rowStart, i);
      const std::vector<Entry> timed = calendar::timedEntries(calendar::onDay(c_.entries, d));
      // A band left out is counted on each day it covers. With two rows shown, a band in row 2
      // from column 1 to 4 adds one to columns 1, 2 and 3.
      int hidden = 0;
      for (const calendar::Band& b : rowBands)
        if (b.row >= bandRowsShown_ && b.startColumn <= i && i < b.endColumn) ++hidden;
      // Weighs the timed entries and the hidden bands against the free height, and returns how
      // many chips to draw and how many entries the button stands for.
      const calendar::CellCapacity cap = calendar::cellCapacity(areaHeight, slot, int(timed.size()), hidden);
      for (int k = 0; k < cap.shown; ++k) {
        auto* chip = new EventChip(c_.deps, timed[size_t(k)], c_.changed, true, this);
        chip->setGeometry(QRectF(i * colW + 2, areaTop + k * slot, colW - 4, slot).toRect());
        chip->show();
        placed_ << chip;
      }
      if (cap.more > 0) {
        const QString n = QString::number(cap.more);
        auto* more = new MoreButton(QStringLiteral("+") + n + QLatin1Char(' ') + calendar::moreWord(c_.deps.language()),
                                    calendar::text(c_.deps.texts, QStringLiteral("calMore"), n), this);
        more->setObjectName(QStringLiteral("calendar-more-") + viewDayIso(d));
        more->setGeometry(
            QRectF(i * colW + 2, areaTop + cap.shown * slot, colW - 4, std::min(slot, areaHeight)).toRect());
        QPointer<MonthGrid> self(this);
        // `more` is the sender of this signal, so the raw pointer is valid when the handler runs.
        connect(more, &QAbstractButton::clicked, this, [self, more, d] {
          if (self) self->dayList(more, d);
        });
        more->show();
        placed_ << more;
      }
    }
  }
  if (agenda_) {
    const int top = int(std::ceil(header)) + weeks * cellHeight_ + viewMetrics().spacing * 2;
    agenda_->setGeometry(0, top, width(), agenda_->sizeHint().height());
    agenda_->show();
  }
  // The preferred height depends on the width just used, so the parent layout has to ask for it
  // again.
  updateGeometry();
}

// Empty because the children draw everything.
void MonthGrid::paintEvent(QPaintEvent*) {}

// Lists all entries of the day, including those already visible in the cell, as a sheet on mobile
// and as a menu beside the button otherwise.
void MonthGrid::dayList(QWidget* cell, Instant d) {
  const std::vector<Entry> entries = calendar::onDay(c_.entries, d);
  const QString title = calendarDate(c_.deps, d + std::chrono::hours(12), "yMMMMEEEEd");
  CalendarViewContext c = c_;
  if (isMobileTheme(this)) {
    KMobileSheetBuilder builder = [c, entries](KDialogHost& sheet) -> QWidget* {
      auto* list = new QWidget;
      auto* column = new QVBoxLayout(list);
      column->setContentsMargins(0, 0, 0, 0);
      QPointer<QWidget> guard(list);
      // Chips in the sheet get this wrapper instead of the plain callback. The list holds a copy
      // of the entries, so after a change it runs the original reload and then closes the sheet
      // instead of showing old data.
      EventDetail::Changed reload = [changed = c.changed, guard, &sheet]() -> QCoro::Task<void> {
        return [](EventDetail::Changed inner, QPointer<QWidget> g, KDialogHost* host) -> QCoro::Task<void> {
          if (inner) {
            QCoro::Task<void> reloading = inner();
            co_await std::move(reloading);
          }
          // The sheet may have been closed during the reload. The guard on its list shows whether
          // the host can still be used.
          if (g) host->close(std::nullopt);
        }(changed, guard, &sheet);
      };
      for (const Entry& e : entries) column->addWidget(new EventChip(c.deps, e, reload, false, list));
      return paddedSheetBody(list, viewMetrics().sheetPadding);
    };
    detach([](QWidget* context, QString t, KMobileSheetBuilder b) -> QCoro::Task<void> {
      QCoro::Task<std::optional<std::any>> shown = showMobileSheet(context, t, std::move(b));
      co_await std::move(shown);
    }(this, title, std::move(builder)),
           "day list");
    return;
  }
  KMenuBuilder builder = [c, entries, title](KMenuHost&) -> QWidget* {
    QList<QWidget*> rows;
    auto* caption = viewHeading(title, nullptr);
    caption->setObjectName(QStringLiteral("calendar-day-list-title"));
    rows << caption;
    for (const Entry& e : entries) rows << new EventChip(c.deps, e, c.changed, false);
    return new KMenuPanel(rows, viewMetrics().dayListWidth, viewMetrics().dayListPadding);
  };
  // The anchor is computed before the coroutine starts and passed by value, because the button it
  // comes from can be replaced while the menu is open.
  detach([](QWidget* context, QRectF anchor, KMenuBuilder b) -> QCoro::Task<void> {
    QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(b));
    co_await std::move(shown);
  }(this, anchorRectOf(cell), std::move(builder)),
         "day list");
}

// Narrow, the week is seven day agendas under one another. Wide, the header, the all-day row and
// the hour grid share the same left inset and divide the rest by seven, which keeps their columns
// in line.
QWidget* weekView(const CalendarViewContext& c, QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("calendar-week"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(viewMetrics().spacing);
  if (c.small) {
    for (int i = 0; i < 7; ++i) {
      const Instant d = calendar::nextDay(c.window.from, i);
      column->addWidget(dayAgenda(c, d, calendar::onDay(c.entries, d), view));
    }
    return view;
  }
  const int inset = viewMetrics().hourLabelWidth;
  auto* header = new WeekRow(inset, view);
  header->setFixedHeight(int(std::ceil(weekdayHeaderHeight())) + 4);
  QList<QLabel*> names;
  for (int i = 0; i < 7; ++i) {
    const Instant d = calendar::nextDay(c.window.from, i);
    auto* name = new QLabel(calendarDate(c.deps, d + std::chrono::hours(12), "MMMEd"), header);
    name->setAlignment(Qt::AlignCenter);
    name->setFont(viewFont(header, 12, calendar::sameDay(d, c.now) ? QFont::Bold : QFont::DemiBold));
    names << name;
  }
  // Capturing `header` as a raw pointer works because the header itself owns this callback. It
  // reads the height at each call and shifts every label by the inset.
  header->layout = [names, inset, header](int width) {
    for (int i = 0; i < names.size(); ++i)
      names[i]->setGeometry(QRectF(inset + i * width / 7.0, 0, width / 7.0, header->height()).toRect());
  };
  column->addWidget(header);

  const std::vector<calendar::Band> allDay = calendar::bands(c.entries, c.window.from);
  int rows = 0;
  for (const calendar::Band& b : allDay) rows = std::max(rows, b.row + 1);
  auto* allDayRow = new WeekRow(inset, view);
  allDayRow->setObjectName(QStringLiteral("calendar-all-day"));
  // Keeps at least one row when the week has no bands, so the label still has its place.
  allDayRow->setFixedHeight(int(std::ceil(std::max(1, rows) * bandRowHeight())));
  auto* allDayLabel = new QLabel(c.deps.t(QStringLiteral("calAllDay")), allDayRow);
  allDayLabel->setFont(viewFont(allDayRow, 12));
  allDayLabel->setGeometry(0, 0, inset - 4, int(bandRowHeight()));
  // Shared because the callback cannot alter a list it captured by value, and it has to remember
  // the chips of one resize to remove them at the next.
  auto placedBands = std::make_shared<QList<QWidget*>>();
  // A copy, since the callback runs on later resizes when the caller's reference may no longer be
  // valid.
  CalendarViewContext context = c;
  allDayRow->layout = [context, allDay, placedBands, allDayRow, inset](int width) {
    for (QWidget* w : *placedBands) w->deleteLater();
    *placedBands = placeBands(context, allDay, allDayRow, inset, width, 0);
  };
  column->addWidget(allDayRow);

  const std::vector<Entry> timed = calendar::timedEntries(c.entries);
  const int startHour = calendar::weekStartHour(timed, c.window.from);
  auto* scroll = new QScrollArea(view);
  scroll->setObjectName(QStringLiteral("calendar-week-hours-%1-%2")
                            .arg(toDateTime(c.window.from).toLocalTime().toString(Qt::ISODate))
                            .arg(startHour));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Follows the window's height within fixed bounds, so the hours scroll inside the week view.
  scroll->setFixedHeight(std::clamp(c.windowHeight - viewMetrics().hourViewportInset, viewMetrics().hourViewportMin, viewMetrics().hourViewportMax));
  scroll->setWidget(new HourGrid(c, timed, scroll));
  const int offset = int(startHour * viewMetrics().hourHeight);
  // Before its first layout the bar's range is still empty and would clamp the offset to 0, so the
  // range is set by hand first. A start hour of 8 scrolls down by eight hour heights.
  scroll->verticalScrollBar()->setRange(0, int(24 * viewMetrics().hourHeight));
  scroll->verticalScrollBar()->setValue(offset);
  scroll->setProperty("initialOffset", offset);
  column->addWidget(scroll);
  return view;
}

// Lists what is happening now first, if there is anything, and then one block for each day that
// calendar::agenda() returns for the window.
QWidget* agendaView(const CalendarViewContext& c, QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("calendar-list"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(viewMetrics().spacing * 2);
  const calendar::Agenda agenda = calendar::agenda(c.entries, c.window.from, c.window.to, c.now);
  if (!agenda.happeningNow.empty()) {
    auto* block = new QWidget(view);
    block->setObjectName(QStringLiteral("calendar-happening-now"));
    auto* inner = new QVBoxLayout(block);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addWidget(viewHeading(c.deps.t(QStringLiteral("calHappeningNow")), block));
    inner->addSpacing(viewMetrics().chipGap * 2);
    for (const Entry& e : agenda.happeningNow) inner->addWidget(new EventChip(c.deps, e, c.changed, false, block));
    column->addWidget(block);
  }
  for (const calendar::AgendaDay& d : agenda.days) column->addWidget(dayAgenda(c, d.day, d.entries, view));
  return view;
}

}  // namespace kivora
