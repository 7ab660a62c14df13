/*
 * Draws the calendar of the open server's events in one of three views and keeps it current. State
 * flows one way: load() fills events_, command() and setSelectedDay() change the view or the day,
 * and rebuild() then makes the whole content anew from those fields. Widgets inside the content
 * hold no state of their own worth keeping, so a change to a field shows only after a rebuild().
 * Since requests are awaited, coroutines check after resuming that the page still exists and that
 * their answer still applies. The month grid needs a second pass, because its height can be
 * measured only once it has been laid out.
 */
#include "ui/events/events_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "data/api_error.h"
#include "model/async/detach.h"
#include "ui/chat/chat_dates.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/events/calendar_feed.h"
#include "ui/events/calendar_texts.h"
#include "ui/events/calendar_views.h"
#include "ui/events/event_button.h"
#include "ui/events/event_editor.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

using calendar::CalendarView;

constexpr char16_t kPreviousGlyph = 0xE902;
constexpr char16_t kNextGlyph = 0xE90F;
constexpr char16_t kFeedGlyph = 0xE909;
constexpr char16_t kAddGlyph = 0xE943;

KIconData pageGlyph(char16_t code) { return KIconData(static_cast<KLineGlyph>(code)); }

// The language as a full locale for the week's first day.
QString weekLocaleOf(const QString& language) {
  // Only these three bare codes gain a region, on which the first weekday can depend. Other values
  // pass through unchanged, so "pt-BR" stays "pt-BR".
  if (language == u"pt") return QStringLiteral("pt-BR");
  if (language == u"en") return QStringLiteral("en-US");
  if (language == u"ja") return QStringLiteral("ja-JP");
  return language;
}

}  // namespace

EventsPage::EventsPage(EventsPageDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("events-page"));
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(t("events"));
  // The selection is held as a day, not a moment. Without a clock function it falls back to the
  // default Instant.
  selectedDay_ = calendar::day(deps_.events.now ? deps_.events.now() : Instant{});
  view_ = isMobileTheme(parent ? parent : this) ? CalendarView::list : CalendarView::month;

  auto* outer = new QVBoxLayout(this);
  // The margin equals the border's width, so the frame drawn by the style sheet never lies under
  // the content.
  const int border = kEventsPageMetrics.border;
  outer->setContentsMargins(border, border, border, border);
  host_ = new QWidget(this);
  host_->setObjectName(QStringLiteral("events-body"));
  hostColumn_ = new QVBoxLayout(host_);
  hostColumn_->setContentsMargins(0, 0, 0, 0);
  PageFrame::Options options;
  options.maxWidth = kEventsPageMetrics.maxWidth;
  options.showTitle = !isMobileTheme(parent ? parent : this);
  auto* frame = new PageFrame(QStringLiteral("events"), {host_}, options, this);
  scroll_ = qobject_cast<QScrollArea*>(frame->scrollArea());
  // Resizes of the viewport arrive in eventFilter(), which has the month grid measured again.
  if (scroll_) scroll_->viewport()->installEventFilter(this);
  outer->addWidget(frame);
  // The function reads focused_ each time it runs, so refreshing the style sheet after a change of
  // focused_ is enough to recolour the frame. Unfocused, the border turns transparent instead of
  // disappearing, which keeps the content from shifting.
  setThemedStyleSheet(this, [this](const KivoraTheme& theme) {
    const QColor c = focused_ ? theme.colors.primary : QColor(Qt::transparent);
    return QStringLiteral("#events-page { border: %1px solid %2; }")
        .arg(kEventsPageMetrics.border)
        .arg(c.name(QColor::HexArgb));
  });
  // A plain QWidget subclass paints a style sheet's border only with this attribute set.
  setAttribute(Qt::WA_StyledBackground, true);

  QPointer<EventsPage> self(this);
  // The signal covers the whole application, so the page works out for itself whether the new
  // focus is on it or in it. A null widget, as when the application loses focus, counts as
  // outside. Moves between two inner controls leave the result unchanged and cause no restyling.
  connect(qApp, &QApplication::focusChanged, this, [self](QWidget*, QWidget* now) {
    if (!self) return;
    const bool inside = now && (now == self || self->isAncestorOf(now));
    if (inside == self->focused_) return;
    self->focused_ = inside;
    refreshThemedStyleSheet(self);
  });
  if (deps_.follow) deps_.follow(this, [self] {
      if (self) self->appChanged();
    });
  if (deps_.followGuildEvents) deps_.followGuildEvents(this, [self](QString guildId) {
      // Every kind of change reloads the whole list: no patching in place.
      if (self && !self->guildId_.isEmpty() && guildId == self->guildId_) detach(self->load(), "events reload");
    });
  // Runs last because it starts the first load, whose rebuild() needs hostColumn_ and the other
  // widgets made above.
  appChanged();
}

// Makes the number held by a running load() outdated, so a late answer is also refused by the
// generation check.
EventsPage::~EventsPage() { ++generation_; }

int EventsPage::firstWeekday() const { return firstWeekdayOf(weekLocaleOf(deps_.events.language())); }

// Both the title in controls() and the entries in rebuild() come from this window, so the two
// agree. Its `to` is exclusive: the last day shown is the one before it.
calendar::CalendarWindow EventsPage::visibleWindow() const {
  return calendar::calendarWindow(view_, selectedDay_, firstWeekday());
}

// Judges the width of the top-level window, not of the page, so side panels that squeeze the page
// don't change the layout.
bool EventsPage::small() const {
  const QWidget* w = QWidget::window();
  return (w ? w : this)->width() < kEventsPageMetrics.narrowBelow;
}

// createForbidden_ overrules the permission bit: edit() sets it once the service has refused, and
// appChanged() clears it. A missing `can` function counts as no permission.
bool EventsPage::canCreate() const {
  return !createForbidden_ && !guildId_.isEmpty() && deps_.can && deps_.can(kManageEventsBit);
}

// Needs no request: events_ holds the server's whole list, and rebuild() cuts the new window out
// of it.
void EventsPage::setSelectedDay(Instant day) {
  selectedDay_ = calendar::day(day);
  rebuild();
}

// May be called for any change of the application's state; only a different server or language
// revision gets past the comparison. A language change goes through load() as well, since the
// texts are put into the labels when they are built.
void EventsPage::appChanged() {
  const std::optional<Guild> guild = deps_.events.guild ? deps_.events.guild() : std::nullopt;
  const QString id = guild ? guild->id() : QString();
  const qint64 revision = deps_.languageRevision ? deps_.languageRevision() : 0;
  // started_ lets the first call through even if the id and the revision already equal the stored
  // ones, as can happen on the home side.
  if (started_ && id == guildId_ && revision == seenLanguageRevision_) return;
  started_ = true;
  guildId_ = id;
  seenLanguageRevision_ = revision;
  // The refusal belonged to the earlier state, so the permission bit decides again.
  createForbidden_ = false;
  detach(load(), "events load");
}

// The newest call wins. Each call takes the next generation number and compares it after the wait:
// if call 5 starts while call 4 is waiting, the answer to 4 finds 5 in generation_ and returns
// without touching events_, error_ or loading_, which now belong to call 5.
QCoro::Task<void> EventsPage::load() {
  const int generation = ++generation_;
  const QString id = guildId_;
  QPointer<EventsPage> self(this);
  // The number was already raised above, so an answer still on its way for the previous server
  // can't fill the emptied list.
  if (id.isEmpty()) {
    events_.clear();
    loading_ = false;
    rebuild();
    co_return;
  }
  loading_ = true;
  error_.reset();
  rebuild();
  // A copy in the coroutine's frame keeps the request function alive even if the page is destroyed
  // during the wait.
  EventsDeps deps = deps_.events;
  try {
    QCoro::Task<Json> fetching = deps.request(QStringLiteral("GET"),
                                              apiPath({QStringLiteral("guilds"), id, QStringLiteral("events")}),
                                              std::nullopt, std::nullopt);
    const Json answer = co_await std::move(fetching);
    // `self` has to be tested first, because generation_ may be read only while the page exists.
    if (!self || self->generation_ != generation) co_return;
    std::vector<SharedJson> events;
    for (const Json& e : objects(answer)) events.emplace_back(e);
    self->events_ = std::move(events);
    self->loading_ = false;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (!self || self->generation_ != generation) co_return;
    // An ApiError gets the application's wording for it; other failures, or a missing errorMessage
    // function, get the general loading text.
    const std::optional<ApiError> api = apiErrorIn(failure);
    self->error_ = api && self->deps_.errorMessage ? self->deps_.errorMessage(*api) : self->t("calLoadError");
    self->loading_ = false;
  }
  self->rebuild();
}

// The common entry for the control bar and the keyboard. An unknown name returns before the
// rebuild and changes nothing. Switching the view keeps selectedDay_, so the new view opens around
// the same day, and "previous" and "next" step by -1 or 1 in the unit of the current view.
void EventsPage::command(const QString& name) {
  if (name == u"today") {
    selectedDay_ = calendar::day(deps_.events.now ? deps_.events.now() : Instant{});
  } else if (std::optional<CalendarView> v = calendar::viewNamed(name)) {
    view_ = *v;
  } else if (name == u"previous" || name == u"next") {
    selectedDay_ = calendar::stepSelectedDay(view_, selectedDay_, name == u"next" ? 1 : -1);
  } else {
    return;
  }
  rebuild();
}

void EventsPage::runEdit() {
  QPointer<EventsPage> self(this);
  detach(perform(this, [self]() -> QCoro::Task<void> {
           // The inner lambda captures nothing and takes the page as a parameter, because
           // parameters are copied into the coroutine's frame. Captures stay in the lambda object,
           // which may be gone when the coroutine resumes. The callbacks for subscribing and for
           // `changed` below follow the same pattern.
           return [](QPointer<EventsPage> page) -> QCoro::Task<void> {
             if (!page) co_return;
             QCoro::Task<void> editing = page->edit();
             co_await std::move(editing);
           }(self);
         }),
         "create event");
}

QCoro::Task<void> EventsPage::edit(std::optional<Json> event) {
  QPointer<EventsPage> self(this);
  EventsDeps deps = deps_.events;
  // Stored instead of handled in the catch block, since co_await isn't allowed inside a handler
  // and the code after it must know the outcome.
  std::exception_ptr failure;
  try {
    QCoro::Task<void> editing = openEventEditor(this, deps, std::move(event));
    co_await std::move(editing);
  } catch (...) {
    failure = std::current_exception();
  }
  // The editor's task doesn't tell a save from a cancel, so every close without an exception
  // reloads the list.
  if (self && !failure) {
    QCoro::Task<void> reloading = self->load();
    co_await std::move(reloading);
  }
  if (failure) {
    const std::optional<ApiError> api = apiErrorIn(failure);
    // Hides the create buttons at once, whatever the permission bit says, until appChanged()
    // resets the flag.
    if (self && api && api->code() == u"forbidden") {
      self->createForbidden_ = true;
      self->rebuild();
    }
    // Passed on even if the page is gone, so the caller still learns of the failure.
    std::rethrow_exception(failure);
  }
}

QCoro::Task<void> EventsPage::subscribe(QWidget* context) {
  const QString id = guildId_;
  if (id.isEmpty()) co_return;
  // Taken before the request, because a rebuild() during the wait may delete the control that was
  // pressed.
  const QRectF anchor = anchorRectOf(context);
  QPointer<EventsPage> self(this);
  EventsDeps deps = deps_.events;
  QCoro::Task<Json> asking = deps.request(QStringLiteral("POST"),
                                          apiPath({QStringLiteral("guilds"), id, QStringLiteral("calendar-feed")}),
                                          std::nullopt, std::nullopt);
  const Json feed = co_await std::move(asking);
  // An address asked for one server must not be shown after the user has moved to another.
  if (!self || self->guildId_ != id) co_return;
  QCoro::Task<void> showing = showFeed(self, deps, id, anchor, object(feed));
  co_await std::move(showing);
}

// Makes the bar for the current state; a later change needs a new bar. The object names are part
// of how it works: rebuild() uses them to give the focus back, and the subscribe action finds its
// control by name.
QWidget* EventsPage::controls(QWidget* parent) {
  const bool narrow = small();
  const KEventsPageMetrics& m = kEventsPageMetrics;
  const int side = narrow ? m.narrowControl : m.wideControl;
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("calendar-controls"));
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(m.spacing);
  auto* first = new QHBoxLayout;
  first->setSpacing(m.spacing / 2);
  QPointer<EventsPage> self(this);
  // Keeps only the pointer to the name, so pass string literals, which outlive the button.
  auto commandOf = [self](const char* name) {
    return [self, name] {
      if (self) self->command(QString::fromLatin1(name));
    };
  };
  auto* previous = new KIcon(pageGlyph(kPreviousGlyph), QStringLiteral("calPrevious"), commandOf("previous"), box);
  previous->setObjectName(QStringLiteral("calendar-previous"));
  previous->setFixedSize(side, side);
  auto* today = new EventButton(QStringLiteral("calToday"), commandOf("today"), std::nullopt, true, box);
  today->setObjectName(QStringLiteral("calendar-today"));
  auto* next = new KIcon(pageGlyph(kNextGlyph), QStringLiteral("calNext"), commandOf("next"), box);
  next->setObjectName(QStringLiteral("calendar-next"));
  next->setFixedSize(side, side);
  first->addWidget(previous);
  first->addWidget(today);
  first->addWidget(next);

  const calendar::CalendarWindow w = visibleWindow();
  // The month view names the selected day's month, the others a range. As w.to is exclusive, it is
  // moved back a day: from 3 March to 10 March reads as 3 to 9 March. The twelve hours put each
  // date at midday, where an hour's shift of the clock can't push it into a neighbouring day.
  const QString period = view_ == CalendarView::month
                             ? calendarDate(deps_.events, selectedDay_ + std::chrono::hours(12), "yMMMM")
                             : calendarDate(deps_.events, w.from + std::chrono::hours(12), "MMMd") +
                                   QStringLiteral(" \u2013 ") +
                                   calendarDate(deps_.events, calendar::nextDay(w.to, -1) + std::chrono::hours(12),
                                             "yMMMd");
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* periodLabel = new QLabel(period, box);
  periodLabel->setObjectName(QStringLiteral("calendar-period"));
  QFont pf = periodLabel->font();
  pf.setPixelSize(int(std::lround(scaledText(18))));
  pf.setWeight(QFont::DemiBold);
  periodLabel->setFont(pf);
  periodLabel->setWordWrap(true);
  auto* zoneLabel = new QLabel(calendar::zone(deps_.events.now ? deps_.events.now() : Instant{}), box);
  zoneLabel->setObjectName(QStringLiteral("calendar-zone"));
  QFont zf = zoneLabel->font();
  zf.setPixelSize(int(std::lround(scaledText(12))));
  zoneLabel->setFont(zf);
  zoneLabel->setWordWrap(true);
  setThemedTextColor(zoneLabel, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
  titles->addWidget(periodLabel);
  titles->addWidget(zoneLabel);
  first->addLayout(titles, 1);

  auto* switchRow = new QHBoxLayout;
  switchRow->setSpacing(0);
  // viewName() supplies the same word that command() turns back into a view, so the two must stay
  // in step.
  for (CalendarView v : {CalendarView::month, CalendarView::week, CalendarView::list}) {
    const QString name = calendar::viewName(v);
    const bool current = v == view_;
    auto* segment = new EventButton(QStringLiteral("calView_") + name, [self, name] {
      if (self) self->command(name);
    }, std::nullopt, !current, box);
    segment->setObjectName(QStringLiteral("calendar-view-") + name);
    segment->setCheckable(true);
    // The checked state comes from view_ alone. A click goes through command(), which rebuilds the
    // row, so one segment is checked each time.
    segment->setChecked(current);
    segment->setMinimumHeight(side);
    switchRow->addWidget(segment, narrow ? 1 : 0);
  }

  auto* actions = new QHBoxLayout;
  actions->setSpacing(m.spacing / 2);
  if (!guildId_.isEmpty()) {
    QWidget* subscribeControl = nullptr;
    auto subscribeAction = [self] {
      if (!self) return;
      detach(perform(self, [self]() -> QCoro::Task<void> {
               return [](QPointer<EventsPage> page) -> QCoro::Task<void> {
                 if (!page) co_return;
                 // Looked up when pressed, because this action is created before its control. If
                 // the lookup finds nothing, the page itself serves as the anchor.
                 QWidget* at = page->findChild<QWidget*>(QStringLiteral("calendar-subscribe"));
                 QCoro::Task<void> asking = page->subscribe(at ? at : page.data());
                 co_await std::move(asking);
               }(self);
             }),
             "calendar feed");
    };
    if (narrow) {
      auto* icon = new KIcon(pageGlyph(kFeedGlyph), QStringLiteral("calSubscribe"), subscribeAction, box);
      icon->setFixedSize(side, side);
      subscribeControl = icon;
    } else {
      subscribeControl = new EventButton(QStringLiteral("calSubscribe"), subscribeAction, std::nullopt, true, box);
    }
    subscribeControl->setObjectName(QStringLiteral("calendar-subscribe"));
    actions->addWidget(subscribeControl);
    if (canCreate()) {
      QWidget* create = nullptr;
      if (narrow) {
        auto* icon = new KIcon(pageGlyph(kAddGlyph), QStringLiteral("createEvent"), [self] {
          if (self) self->runEdit();
        }, box);
        icon->setFixedSize(side, side);
        create = icon;
      } else {
        create = new EventButton(QStringLiteral("createEvent"), [self] {
          if (self) self->runEdit();
        }, pageGlyph(kAddGlyph), false, box);
      }
      create->setObjectName(QStringLiteral("calendar-create"));
      actions->addWidget(create);
    }
  }

  // A narrow window gets two rows, with the view segments sharing the free width of the second;
  // otherwise everything fits in one.
  if (narrow) {
    rows->addLayout(first);
    auto* second = new QHBoxLayout;
    second->addLayout(switchRow, 1);
    second->addLayout(actions);
    rows->addLayout(second);
  } else {
    first->addLayout(switchRow);
    first->addSpacing(m.spacing);
    first->addLayout(actions);
    rows->addLayout(first);
  }
  return box;
}

QWidget* EventsPage::legend(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(QStringLiteral("calendar-legend"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidgetResizable(true);
  auto* row = new QWidget(scroll);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(kEventsPageMetrics.spacing);
  const KivoraTheme& theme = KivoraTheme::of(parent);
  for (const QString& kind : calendar::eventKinds()) {
    auto* item = new QHBoxLayout;
    item->setSpacing(4);
    item->addWidget(new KAdaptiveIcon(pageGlyph(calendar::kindIcon(kind)), kEventsPageMetrics.legendGlyph,
                                      calendar::kindColor(theme, kind), QString(), row));
    auto* label = new QLabel(deps_.events.t(QStringLiteral("calKind_") + kind), row);
    QFont f = label->font();
    f.setPixelSize(int(std::lround(scaledText(12))));
    label->setFont(f);
    item->addWidget(label);
    line->addLayout(item);
  }
  line->addStretch(1);
  scroll->setWidget(row);
  // Has to follow the loop, because the size hint counts only the items already added. Vertical
  // scrolling is off, so a lower height would cut the labels.
  scroll->setFixedHeight(row->sizeHint().height() + 4);
  return scroll;
}

// The list view gets a centred panel with title and text, the others a single line, which leaves
// room for the grid that rebuild() still adds below it.
QWidget* EventsPage::emptyState(QWidget* parent) {
  QPointer<EventsPage> self(this);
  auto* box = new QWidget(parent);
  if (view_ == CalendarView::list) {
    box->setObjectName(QStringLiteral("calendar-empty-list"));
    auto* column = new QVBoxLayout(box);
    column->setAlignment(Qt::AlignHCenter);
    auto* title = new QLabel(t("calEmptyTitle"), box);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    auto* body = new QLabel(t("calEmptyBody"), box);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    setThemedTextColor(body, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
    column->addWidget(title);
    column->addWidget(body);
    if (canCreate()) {
      auto* create = new KButton(QStringLiteral("createEvent"), [self] {
        if (self) self->runEdit();
      }, KButton::Options{std::nullopt, true}, box);
      create->setObjectName(QStringLiteral("calendar-empty-create"));
      column->addWidget(create, 0, Qt::AlignHCenter);
    }
    return box;
  }
  box->setObjectName(QStringLiteral("calendar-empty-line"));
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(new KAdaptiveIcon(pageGlyph(kFeedGlyph), 16, std::nullopt, QString(), box));
  const QString text = view_ == CalendarView::month
                           ? calendar::text(deps_.events.texts, QStringLiteral("calEmptyMonth"),
                                            calendarDate(deps_.events, selectedDay_ + std::chrono::hours(12), "yMMMM"))
                           : t("calEmptyWeek");
  auto* label = new QLabel(text, box);
  label->setObjectName(QStringLiteral("calendar-empty-text"));
  label->setWordWrap(true);
  line->addWidget(label, 1);
  if (canCreate()) {
    auto* create = new KButton(QStringLiteral("createEvent"), [self] {
      if (self) self->runEdit();
    }, KButton::Options{std::nullopt, true}, box);
    create->setObjectName(QStringLiteral("calendar-empty-create"));
    line->addWidget(create);
  }
  return box;
}

// Replaces the content as a whole. The order matters: the focus is noted and moved out, the old
// content is hidden and released, the new one is built, and then the focus returns.
void EventsPage::rebuild() {
  ++builds_;
  // Remembers the layout this build was made for; resizeEvent() compares against it.
  smallShown_ = small();
  // The focused control is found again by name in what replaces it.
  QWidget* focus = QApplication::focusWidget();
  const bool focusInside = focus && content_ && content_->isAncestorOf(focus);
  const QString focusName = focusInside ? focus->objectName() : QString();
  if (content_) {
    // Hiding a focused widget makes Qt pass the focus to some other one. Parking it on the page
    // first avoids that and keeps the focus frame lit.
    if (focusInside) setFocus(Qt::OtherFocusReason);
    content_->hide();
    // Deletion must wait for the event loop, since this often runs inside a click handler of a
    // button that belongs to the old content.
    content_->deleteLater();
  }
  const calendar::CalendarWindow w = visibleWindow();
  entries_ = calendar::windowEntries(events_, w.from, w.to);

  content_ = new QWidget(host_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kEventsPageMetrics.spacing);
  column->addWidget(controls(content_));
  column->addWidget(legend(content_));
  if (loading_) {
    auto* bar = new QProgressBar(content_);
    bar->setObjectName(QStringLiteral("calendar-loading"));
    // An empty range makes Qt show a busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    bar->setAccessibleName(t("loading"));
    column->addWidget(bar);
  }
  if (error_) {
    auto* panel = new QWidget(content_);
    panel->setObjectName(QStringLiteral("calendar-error"));
    auto* line = new QHBoxLayout(panel);
    auto* text = new QLabel(*error_, panel);
    text->setWordWrap(true);
    setThemedTextColor(text, [](const KivoraTheme& th) { return th.colors.error; });
    line->addWidget(text, 1);
    QPointer<EventsPage> self(this);
    auto* retry = new EventButton(QStringLiteral("retry"), [self] {
      if (self) detach(self->load(), "events reload");
    }, std::nullopt, false, panel);
    retry->setObjectName(QStringLiteral("calendar-retry"));
    line->addWidget(retry);
    column->addWidget(panel);
  }
  // Waits for a settled answer; otherwise each load of an empty calendar would claim there are no
  // events before the service has replied.
  if (!loading_ && !error_ && entries_.empty()) column->addWidget(emptyState(content_));
  // The old view is about to be deleted with its content. After an error none replaces it, and the
  // null pointer stops measureMonth().
  view_w_ = nullptr;
  if (!error_) {
    QPointer<EventsPage> self(this);
    CalendarViewContext c;
    c.deps = deps_.events;
    c.entries = entries_;
    c.window = w;
    c.selectedDay = selectedDay_;
    c.now = deps_.events.now ? deps_.events.now() : Instant{};
    c.small = smallShown_;
    // The height from the last measurement; the pass queued at the end of this method corrects it
    // if the space has changed.
    c.monthHeight = monthHeight_;
    c.windowHeight = QWidget::window() ? QWidget::window()->height() : height();
    c.firstWeekday = firstWeekday();
    c.changed = [self]() -> QCoro::Task<void> {
      return [](QPointer<EventsPage> page) -> QCoro::Task<void> {
        if (!page) co_return;
        QCoro::Task<void> reloading = page->load();
        co_await std::move(reloading);
      }(self);
    };
    c.selectDay = [self](Instant d) {
      if (self) self->setSelectedDay(d);
    };
    switch (view_) {
      case CalendarView::month: view_w_ = new MonthGrid(c, content_); break;
      case CalendarView::week: view_w_ = weekView(c, content_); break;
      case CalendarView::list: view_w_ = agendaView(c, content_); break;
    }
    column->addWidget(view_w_);
  }
  column->addStretch(1);
  hostColumn_->addWidget(content_);
  content_->show();
  // Several widgets may share a name, so the first that Tab can reach is taken. If none matches,
  // the focus stays on the page, where the shortcuts work.
  if (!focusName.isEmpty()) {
    for (QWidget* w2 : content_->findChildren<QWidget*>(focusName)) {
      if (w2->focusPolicy() & Qt::TabFocus) {
        w2->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
  if (view_ == CalendarView::month && !smallShown_) scheduleMeasure();
}

// Merges requests: until the queued pass has run, further calls do nothing. The zero timer lets
// the current handler finish first, so positions aren't read in the middle of a build.
void EventsPage::scheduleMeasure() {
  if (measureQueued_) return;
  measureQueued_ = true;
  QPointer<EventsPage> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // Cleared before measuring, because measureMonth() may rebuild and ask for another pass, which
    // would otherwise be dropped.
    self->measureQueued_ = false;
    self->measureMonth();
  });
}

void EventsPage::measureMonth() {
  if (!isVisible() || !scroll_ || !view_w_ || view_ != CalendarView::month || smallShown_) return;
  QWidget* inner = scroll_->widget();
  if (!inner) return;
  // Taken relative to the scrolled widget, so the result doesn't depend on how far the user has
  // scrolled. With a viewport 900 high and the grid starting at 180, 900 - 180 - 40 leaves 680.
  const double top = view_w_->mapTo(inner, QPoint(0, 0)).y();
  const double available = scroll_->viewport()->height() - top - 40;
  // This check ends the cycle: a rebuild queues another measurement, which stops here once the
  // stored height is close enough to the available one for monthRemeasures() to decline.
  if (!calendar::monthRemeasures(monthHeight_, available)) return;
  // Stored before rebuild(), which hands it to the new grid.
  monthHeight_ = available;
  ++monthMeasures_;
  rebuild();
}

void EventsPage::keyPressEvent(QKeyEvent* event) {
  // The keypad flag isn't among these, so the keypad's arrows work like the others.
  const Qt::KeyboardModifiers held =
      event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
  // Only the page's own focus: a chip or a button inside keeps its keys.
  if (QApplication::focusWidget() != this || held != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  const char* name = nullptr;
  switch (event->key()) {
    case Qt::Key_Left: name = "previous"; break;
    case Qt::Key_Right: name = "next"; break;
    case Qt::Key_Home:
    case Qt::Key_T: name = "today"; break;
    case Qt::Key_M: name = "month"; break;
    case Qt::Key_S: name = "week"; break;
    case Qt::Key_L: name = "list"; break;
    default: break;
  }
  // Other keys go to the base class, which leaves them for the parent widgets.
  if (!name) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  command(QString::fromLatin1(name));
}

void EventsPage::watchVisibility() {
  if (visibilityWatched_ || !deps_.followVisibility) return;
  QPointer<EventsPage> self(this);
  // Keeps what followVisibility returned, so an attempt that gave false is repeated at the next
  // show or change of parent.
  visibilityWatched_ = deps_.followVisibility(this, [self] {
    if (self) detach(self->load(), "events reload");
  });
}

void EventsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watchVisibility();
  // Takes the focus on the first show only, so that the shortcuts work at once; later shows leave
  // the focus where the user put it.
  if (!shownOnce_) {
    shownOnce_ = true;
    if (!isMobileTheme(this)) setFocus(Qt::OtherFocusReason);
  }
  // measureMonth() gives up while the page is hidden, so the measurement has to be asked for again
  // here.
  scheduleMeasure();
}

void EventsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rebuilds only when the width crosses the narrow limit; a changed height reaches the grid
  // through the viewport's event filter.
  if (small() != smallShown_) rebuild();
}

void EventsPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) {
    // Without this reset watchVisibility() would return at once and not register again under the
    // new parent.
    visibilityWatched_ = false;
    watchVisibility();
  }
}

bool EventsPage::eventFilter(QObject* watched, QEvent* event) {
  // Only watches: the event still goes on to the viewport through the base class's result.
  if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize) scheduleMeasure();
  return QWidget::eventFilter(watched, event);
}

}  // namespace kivora
