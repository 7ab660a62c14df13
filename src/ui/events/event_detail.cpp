/*
 * Shows one occurrence of an event, as a full detail or as a compact menu, and carries out the
 * actions on it. The constructor lays out the texts once, while refresh() throws away the action
 * rows and makes them anew from event_ and busy_. A pressed action goes through run(), which marks
 * the view busy, awaits the work inside perform() and redraws. Any wait can outlive the view, so
 * the operations hold it by QPointer and look again after waiting. Those that change the event
 * then await the caller's callback.
 */
#include "ui/events/event_detail.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "data/api_error.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/event_text.h"
#include "model/events/calendar_links.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/events/calendar_feed.h"
#include "ui/events/calendar_texts.h"
#include "ui/events/event_button.h"
#include "ui/events/event_dialogs.h"
#include "ui/events/event_editor.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/kit/perform.h"

namespace kivora {

// The order matters: refresh() uses a choice's place in this list as its index in the combo box. 0
// stands for no reminder.
const QList<int>& eventReminderChoices() {
  static const QList<int> choices{0, 5, 15, 30, 60, 1440};
  return choices;
}

// The answer is always one of the offered choices, so looking it up in the list can't fail. A
// stored 30 on an event of interest gives 30; a stored 10, or any value without interest, gives
// 15. The interest is tested first because interest() writes 0 when it is withdrawn, which would
// otherwise read as a chosen "no reminder".
int shownReminder(const Json& event) {
  const Json& stored = field(event, "remind_minutes");
  if (!isTrue(event, "interested") || !stored.is_number_integer()) return kDefaultReminder;
  const int minutes = int(stored.get<qint64>());
  return eventReminderChoices().contains(minutes) ? minutes : kDefaultReminder;
}

QString reminderLabel(const EventsDeps& deps, int minutes) {
  if (minutes == 0) return deps.t(QStringLiteral("calNoReminder"));
  // A day is 24 times 60 minutes; the values in between are put into the minutes text as a number.
  if (minutes == 1440) return deps.t(QStringLiteral("calDayBefore"));
  return calendar::text(deps.texts, QStringLiteral("calMinutesBefore"), QString::number(minutes));
}

// The parameters are taken by value because they must live in the coroutine's own frame: the
// caller's copies may be gone by the time a launch answers.
QCoro::Task<void> launchEventAddress(QPointer<QWidget> view, EventsDeps deps, QString address) {
  const QString unavailable = deps.t(QStringLiteral("calLinkUnavailable"));
  switch (launchRoute(address)) {
    case LaunchRoute::browser: {
      QCoro::Task<void> opening = deps.openExternal(address);
      co_await std::move(opening);
      co_return;
    }
    case LaunchRoute::launcher: {
      bool opened = false;
      if (deps.launchUrl) {
        QCoro::Task<bool> launching = deps.launchUrl(address);
        opened = co_await std::move(launching);
      }
      // Ends quietly when the launch worked, and also when the view went away meanwhile, as nobody
      // is left to read the failure. With no launchUrl set, opened stays false and a live view
      // gets the error.
      if (opened || !view) co_return;
      break;
    }
    case LaunchRoute::unavailable:
      break;
  }
  // Reached through the two breaks above: an address without a route, or a launch that failed
  // while the view still stands.
  throw ApiErrorDisplay(unavailable);
}

namespace {

// Reads an integer directly, so that a large count doesn't lose digits through a double. A count
// such as 12.0 is cut to 12, and a missing or non-numeric one counts as 0.
qint64 countOf(const Json& event) {
  const Json& c = field(event, "interest_count");
  if (c.is_number_integer()) return c.get<qint64>();
  if (c.is_number()) return qint64(c.get<double>());
  return 0;
}

}  // namespace

// event_ is filled from entry_, which works because the class declares entry_ first and members
// are initialised in that order. From here on event_ is the view's own record, which interest()
// changes; entry_ keeps the record it came with and supplies the occurrence's times. The body must
// read deps_, since deps has been moved from.
EventDetail::EventDetail(EventsDeps deps, calendar::Entry entry, Changed changed, bool menu,
                         std::optional<QRectF> anchor, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      entry_(std::move(entry)),
      changed_(std::move(changed)),
      menu_(menu),
      anchor_(anchor),
      event_(entry_.event()) {
  setObjectName(menu_ ? QStringLiteral("event-context-menu") : QStringLiteral("event-detail"));
  const KEventDetailMetrics& m = kEventDetailMetrics;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(m.spacing);
  const QString language = deps_.language();
  const QString kind = calendar::eventKind(event_);
  const std::optional<Guild> guild = deps_.guild ? deps_.guild() : std::nullopt;
  // The menu form skips all the texts, so interestCount_ stays null there and refresh() has to
  // test for it.
  if (!menu_) {
    const QString image = stringAt(event_, "image_url");
    if (!image.isEmpty()) {
      KivoraImage::Options o;
      o.height = m.pictureHeight;
      o.cornerRadius = m.pictureRadius;
      auto* picture = new KivoraImage(image, o, this);
      picture->setObjectName(QStringLiteral("event-picture"));
      picture->setFixedHeight(m.pictureHeight);
      column->addWidget(picture);
    }
    QLabel* title = line(calendar::eventName(language, event_), column, true);
    title->setObjectName(QStringLiteral("event-title"));
    title->setAccessibleName(title->text());

    auto* kindRow = new QHBoxLayout;
    const KivoraTheme& theme = KivoraTheme::of(this);
    auto* glyph = new KAdaptiveIcon(KIconData(static_cast<KLineGlyph>(calendar::kindIcon(kind))), m.kindGlyph,
                                    calendar::kindColor(theme, kind), QString(), this);
    kindRow->addWidget(glyph);
    // The text key is put together from the kind: "weekly" looks up "calKind_weekly". A new kind
    // therefore needs its own text.
    auto* kindLabel = new QLabel(deps_.t(QStringLiteral("calKind_") + kind), this);
    kindLabel->setObjectName(QStringLiteral("event-kind"));
    kindRow->addWidget(kindLabel, 1);
    column->addLayout(kindRow);

    // The line names the game from the guild's record, or the guild itself if the record has no
    // game. Without a guild the name is left empty.
    if (stringAt(event_, "source") == u"liveops") {
      QString game = guild ? stringAt(guild->json(), "game") : QString();
      if (game.isEmpty() && guild) game = guild->name();
      line(t("calOfficial") + QStringLiteral(" \u00b7 ") + game + QLatin1Char('\n') + t("calSynced"), column)
          ->setObjectName(QStringLiteral("event-official"));
    }
    line(calendar::entryPeriod(deps_.texts, entry_) + QStringLiteral(" \u00b7 ") +
             calendar::zone(entry_.occurrence().start),
         column)
        ->setObjectName(QStringLiteral("event-period"));
    line(calendar::recurrence(deps_.texts, event_), column)->setObjectName(QStringLiteral("event-recurrence"));
    if (isTrue(event_, "age_restricted")) line(t("calAdult"), column);
    const QString description = eventText(language, event_).description;
    if (!description.isEmpty()) line(description, column)->setObjectName(QStringLiteral("event-description"));
    const QString location = stringAt(event_, "location");
    if (!location.isEmpty()) line(t("calLocation") + QStringLiteral(": ") + location, column);
    const QString channelId = stringAt(event_, "channel_id");
    if (!channelId.isEmpty()) {
      // The id stands in for the name when there is no guild or the guild doesn't list the
      // channel, so the line still says something.
      QString name = channelId;
      if (guild)
        for (const Channel& c : guild->channels())
          if (c.id() == channelId) name = c.name();
      line(t("calChannel") + QStringLiteral(": #") + name, column)->setObjectName(QStringLiteral("event-channel"));
    }
    // Made empty here; refresh() writes the count, at the end of this constructor and again after
    // each action.
    interestCount_ = line(QString(), column);
    interestCount_->setObjectName(QStringLiteral("event-interest-count"));
  }
  // The actions have a widget of their own so that refresh() can clear them, and action() search
  // them, without touching the texts above.
  actionsBox_ = new QWidget(this);
  actions_ = new QVBoxLayout(actionsBox_);
  actions_->setContentsMargins(0, 0, 0, 0);
  actions_->setSpacing(menu_ ? 0 : m.spacing);
  column->addWidget(actionsBox_);
  // Comes last because it needs actions_ and, in the full form, interestCount_.
  refresh();
}

// Adds a wrapped line to the column and returns it so the caller can name it. The format is fixed
// to plain text because a QLabel otherwise guesses, and an event's description with tags in it
// would be drawn as rich text.
QLabel* EventDetail::line(const QString& text, QVBoxLayout* column, bool large) {
  auto* label = new QLabel(text, this);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  const KivoraTheme& theme = KivoraTheme::of(this);
  label->setFont(large ? theme.text.titleLarge.font() : theme.text.bodyMedium.font());
  setThemedTextColor(label, [](const KivoraTheme& th) { return th.colors.onSurface; });
  column->addWidget(label);
  return label;
}

// The event's own guild wins over the current one; the result is empty when neither is known.
QString EventDetail::guildId() const {
  const QString own = stringAt(event_, "guild_id");
  if (!own.isEmpty()) return own;
  const std::optional<Guild> g = deps_.guild ? deps_.guild() : std::nullopt;
  return g ? g->id() : QString();
}

// Searches direct children only. The reminder box carries a labelKey too, but sits one level
// deeper in its row, so asking for "calReminder" gives null; reminderChoice() is the way to it.
QWidget* EventDetail::action(const QString& labelKey) const {
  for (QWidget* w : actionsBox_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->property("labelKey").toString() == labelKey) return w;
  return nullptr;
}

// Rows made while an action is running get an empty handler, so pressing them starts nothing. The
// object name comes from the label key and is therefore the same after each rebuild, which is what
// refresh() relies on to give the keyboard focus back.
void EventDetail::addAction(const QString& labelKey, std::function<QCoro::Task<void>()> action, bool secondary) {
  QPointer<EventDetail> self(this);
  std::function<void()> press;
  if (!busy_)
    press = [self, action] {
      // A click handler can't wait for a coroutine, so the task is detached. The pointer test
      // covers a press that arrives after the view is gone.
      if (self) detach(self->run(action), "event action");
    };
  QWidget* control;
  if (menu_) {
    KMenuItem::Options o;
    o.onTap = press;
    control = new KMenuItem(deps_.t(labelKey), o, actionsBox_);
  } else {
    control = new EventButton(labelKey, press, std::nullopt, secondary, actionsBox_);
  }
  control->setObjectName(QStringLiteral("event-action-") + labelKey);
  control->setProperty("labelKey", labelKey);
  actions_->addWidget(control);
}

// Replaces all action rows with new ones made from the present state of event_ and busy_. Call it
// after changing either; the rows don't follow by themselves.
void EventDetail::refresh() {
  // Which action had the keyboard: it gets it back in the new rows.
  QString focused;
  for (QWidget* w : actionsBox_->findChildren<QWidget*>())
    if (w->hasFocus()) focused = w->objectName();
  while (QLayoutItem* item = actions_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The old rows are hidden at once but deleted later, since refresh() can run inside the
      // click handler of one of them, by way of run(). Deleting that control here would destroy it
      // while it is still sending its signal. Taking the layout item doesn't delete its widget, so
      // both need handling.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  reminder_ = nullptr;
  if (interestCount_)
    interestCount_->setText(calendar::text(deps_.texts, QStringLiteral("calInterestCount"),
                                           QString::number(countOf(event_))));
  QPointer<EventDetail> self(this);
  if (menu_) {
    // A plain lambda returns the task of an inner coroutine that takes the pointer as a parameter.
    // The split matters: a coroutine lambda's captures live in the lambda object and die with it,
    // while parameters are copied into the coroutine's frame and last across waits. The actions
    // below follow the same pattern.
    addAction(QStringLiteral("calDetails"), [self]() -> QCoro::Task<void> {
      return [](QPointer<EventDetail> d) -> QCoro::Task<void> {
        if (!d) co_return;
        // Everything the full detail needs is copied out before the popup closes, as closing it
        // can take this view along. The new entry is built from event_, so an interest changed in
        // the menu shows in the detail as well.
        const QRectF at = d->anchor_.value_or(anchorRectOf(d));
        calendar::Entry again(SharedJson(Json(d->event_)), d->entry_.occurrence());
        QWidget* window = d->window();
        EventsDeps deps = d->deps_;
        Changed changed = d->changed_;
        closeEnclosingPopup(d);
        // Detached because showEventDetail() doesn't complete until the new detail is closed.
        detach(showEventDetail(window, deps, std::move(again), at, changed, false), "event detail");
      }(self);
    });
  }
  const bool interested = isTrue(event_, "interested");
  // The label names what a press will do, so it is the opposite of the present state.
  addAction(interested ? QStringLiteral("calUninterest") : QStringLiteral("interested"),
            [self]() -> QCoro::Task<void> {
              return [](QPointer<EventDetail> d) -> QCoro::Task<void> {
                if (!d) co_return;
                QCoro::Task<void> toggling = d->interest();
                co_await std::move(toggling);
              }(self);
            },
            !interested);

  // The reminder can be chosen before any interest is shown; interest() then registers both with
  // one request.
  auto* reminderRow = new QWidget(actionsBox_);
  reminderRow->setObjectName(QStringLiteral("event-reminder-row"));
  auto* reminderLine = new QHBoxLayout(reminderRow);
  reminderLine->setContentsMargins(0, 0, 0, 0);
  auto* reminderCaption = new QLabel(t("calReminder"), reminderRow);
  setThemedTextColor(reminderCaption, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
  reminderLine->addWidget(reminderCaption);
  reminder_ = new QComboBox(reminderRow);
  reminderCaption->setBuddy(reminder_);
  reminderLine->addWidget(reminder_, 1);
  reminder_->setObjectName(QStringLiteral("event-reminder"));
  reminder_->setProperty("labelKey", QStringLiteral("calReminder"));
  reminder_->setAccessibleName(t("calReminder"));
  reminder_->setToolTip(t("calReminder"));
  for (int minutes : eventReminderChoices()) reminder_->addItem(reminderLabel(deps_, minutes), minutes);
  // Setting the index from code doesn't emit activated, which answers the user's choices alone, so
  // a rebuild sends no request.
  reminder_->setCurrentIndex(int(eventReminderChoices().indexOf(shownReminder(event_))));
  reminder_->setEnabled(!busy_);
  connect(reminder_, &QComboBox::activated, this, [self](int index) {
    if (!self || !self->reminder_) return;
    // The minutes come from the item's data, so the wording of the labels is free to change.
    const int minutes = self->reminder_->itemData(index).toInt();
    detach(self->run([self, minutes]() -> QCoro::Task<void> {
      return [](QPointer<EventDetail> d, int m) -> QCoro::Task<void> {
        if (!d) co_return;
        QCoro::Task<void> choosing = d->interest(m);
        co_await std::move(choosing);
      }(self, minutes);
    }),
           "event reminder");
  });
  actions_->addWidget(reminderRow);

  const QString google = stringAt(field(event_, "links"), "google");
  // The closures below carry their own copy of deps. launchEventAddress() is itself a coroutine
  // with value parameters, so these two actions can return its task directly.
  const EventsDeps deps = deps_;
  if (!google.isEmpty())
    addAction(QStringLiteral("calGoogle"),
              [self, deps, google]() { return launchEventAddress(QPointer<QWidget>(self.data()), deps, google); });
  addAction(QStringLiteral("calDownload"), [self]() -> QCoro::Task<void> {
    return [](QPointer<EventDetail> d) -> QCoro::Task<void> {
      if (!d) co_return;
      QCoro::Task<void> opening = d->openCalendar(std::nullopt, true);
      co_await std::move(opening);
    }(self);
  });
  addAction(QStringLiteral("calSubscribe"), [self]() -> QCoro::Task<void> {
    return [](QPointer<EventDetail> d) -> QCoro::Task<void> {
      if (!d) co_return;
      QWidget* control = d->action(QStringLiteral("calSubscribe"));
      const QRectF at = control ? anchorRectOf(control) : anchorRectOf(d);
      QCoro::Task<void> opening = d->openCalendar(at, false);
      co_await std::move(opening);
    }(self);
  });
  const QString url = stringAt(event_, "url");
  if (!url.isEmpty())
    addAction(QStringLiteral("calOpenLink"),
              [self, deps, url]() { return launchEventAddress(QPointer<QWidget>(self.data()), deps, url); });
  // Edit and delete are offered where the event's record grants them.
  if (isTrue(event_, "can_edit")) {
    addAction(QStringLiteral("edit"), [self]() -> QCoro::Task<void> {
      return [](QPointer<EventDetail> d) -> QCoro::Task<void> {
        if (!d) co_return;
        QCoro::Task<void> editing = d->edit();
        co_await std::move(editing);
      }(self);
    });
    addAction(QStringLiteral("delete"), [self]() -> QCoro::Task<void> {
      return [](QPointer<EventDetail> d) -> QCoro::Task<void> {
        if (!d) co_return;
        QCoro::Task<void> removing = d->remove();
        co_await std::move(removing);
      }(self);
    });
  }
  // The search goes below the rows, so it also reaches the reminder box. Rows waiting for deletion
  // still carry the same names, and the visibility test passes over them because they were hidden
  // above.
  if (!focused.isEmpty())
    for (QWidget* w : actionsBox_->findChildren<QWidget*>(focused))
      if (w->isVisibleTo(this)) w->setFocus();
}

// Runs one action at a time; a second one started meanwhile returns at once. The first refresh()
// draws the rows without handlers, the second brings them back. The view is tested in between
// because an action such as remove() closes the popup it stands in. revision_ goes up once for
// each action that ran to its end here.
QCoro::Task<void> EventDetail::run(std::function<QCoro::Task<void>()> action) {
  if (busy_) co_return;
  QPointer<EventDetail> self(this);
  busy_ = true;
  refresh();
  KAction performed = std::move(action);
  QCoro::Task<void> performing = perform(this, std::move(performed));
  co_await std::move(performing);
  if (!self) co_return;
  self->busy_ = false;
  self->revision_ += 1;
  self->refresh();
}

QCoro::Task<void> EventDetail::reload() {
  if (!changed_) co_return;
  // The callback is copied first: it may lead to this view's end, and the function object must
  // outlive the task it started.
  Changed changed = changed_;
  QCoro::Task<void> reloading = changed();
  co_await std::move(reloading);
}

// With a reminder given, this sets the interest and that reminder; without one it flips the
// interest, using the default of 15 minutes when turning it on. event_ is changed after the server
// has answered, so a request that throws leaves it as it was. Drawing the new state is left to
// run().
QCoro::Task<void> EventDetail::interest(std::optional<int> reminder) {
  QPointer<EventDetail> self(this);
  const bool wasInterested = isTrue(event_, "interested");
  const bool interested = reminder ? true : !wasInterested;
  const int minutes = reminder.value_or(kDefaultReminder);
  const QString path = apiPath({QStringLiteral("events"), stringAt(event_, "id"), QStringLiteral("interest")});
  if (interested) {
    QCoro::Task<Json> putting =
        deps_.request(QStringLiteral("PUT"), path, Json{{"remind_minutes", minutes}}, std::nullopt);
    co_await std::move(putting);
  } else {
    QCoro::Task<Json> deleting = deps_.request(QStringLiteral("DELETE"), path, std::nullopt, std::nullopt);
    co_await std::move(deleting);
  }
  if (!self) co_return;
  Json& e = self->event_;
  e["interested"] = interested;
  // The count moves when the interest itself flips: 12 becomes 13 or 11. Changing the reminder
  // from 30 to 60 minutes leaves it at 12.
  if (interested != wasInterested) e["interest_count"] = countOf(e) + (interested ? 1 : -1);
  e["remind_minutes"] = interested ? minutes : 0;
  QCoro::Task<void> reloading = self->reload();
  co_await std::move(reloading);
}

// Deletes after a yes, lets the caller reload, and closes the popup last. Each step follows a wait
// in which the view may have gone, hence the repeated tests.
QCoro::Task<void> EventDetail::remove() {
  QPointer<EventDetail> self(this);
  QCoro::Task<bool> asking = askEventQuestion(this, deps_.texts.t, QStringLiteral("calDeleteTitle"),
                                              QStringLiteral("calDeleteBody"), QStringLiteral("delete"));
  const bool yes = co_await std::move(asking);
  if (!yes || !self) co_return;
  QCoro::Task<Json> deleting = self->deps_.request(
      QStringLiteral("DELETE"), apiPath({QStringLiteral("events"), stringAt(self->event_, "id")}), std::nullopt,
      std::nullopt);
  co_await std::move(deleting);
  if (!self) co_return;
  QCoro::Task<void> reloading = self->reload();
  co_await std::move(reloading);
  if (self) closeEnclosingPopup(self);
}

// The editor ends the same way after saving and after cancelling, so the caller reloads in both
// cases. The popup is then closed because the texts built by the constructor would not follow the
// edit. If the editor throws, neither step happens and the detail stays open.
QCoro::Task<void> EventDetail::edit() {
  QPointer<EventDetail> self(this);
  QCoro::Task<void> editing = openEventEditor(this, deps_, event_);
  co_await std::move(editing);
  if (!self) co_return;
  QCoro::Task<void> reloading = self->reload();
  co_await std::move(reloading);
  if (self) closeEnclosingPopup(self);
}

// Both uses start from the same feed record. A download derives this event's file address from the
// feed's address and awaits the launch, so the view stays busy until then; otherwise the record is
// handed to the feed panel.
QCoro::Task<void> EventDetail::openCalendar(std::optional<QRectF> anchor, bool download) {
  QPointer<EventDetail> self(this);
  const QString gid = guildId();
  QCoro::Task<Json> asking = deps_.request(
      QStringLiteral("POST"), apiPath({QStringLiteral("guilds"), gid, QStringLiteral("calendar-feed")}), std::nullopt,
      std::nullopt);
  const Json feed = co_await std::move(asking);
  if (!self) co_return;
  if (download) {
    const std::optional<QUrl> file = eventDownloadUrl(stringAt(feed, "url"), stringAt(self->event_, "id"));
    if (!file) throw ApiErrorDisplay(self->t("calLinkUnavailable"));
    QCoro::Task<void> launching =
        launchEventAddress(QPointer<QWidget>(self.data()), self->deps_, file->toString(QUrl::FullyEncoded));
    co_await std::move(launching);
    co_return;
  }
  // The panel stands beside the detail; the detail's action is done once
  // it shows.
  detach(showFeed(self->window(), self->deps_, gid, anchor.value_or(anchorRectOf(self)), feed), "calendar feed");
}

// On the phone layout the menu flag and the anchor have no effect: the full detail is shown in a
// sheet. The builders capture copies of what they need, because this function's parameters are not
// theirs to refer to.
QCoro::Task<void> showEventDetail(QWidget* context, EventsDeps deps, calendar::Entry entry, QRectF anchor,
                            EventDetail::Changed changed, bool menu) {
  if (!context) co_return;
  const KEventDetailMetrics& m = kEventDetailMetrics;
  if (isMobileTheme(context)) {
    const QString title = calendar::eventName(deps.language(), entry.event());
    KMobileSheetBuilder builder = [deps, entry, changed, m](KDialogHost&) -> QWidget* {
      return paddedSheetBody(new EventDetail(deps, entry, changed, false, std::nullopt), m.sheetPadding);
    };
    QCoro::Task<std::optional<std::any>> shown = showMobileSheet(context, title, std::move(builder));
    co_await std::move(shown);
    co_return;
  }
  KMenuBuilder builder = [deps, entry, changed, menu, anchor, m](KMenuHost&) -> QWidget* {
    // The view receives the anchor too, so that the menu's details action can open the full form
    // at the same place.
    auto* detail = new EventDetail(deps, entry, changed, menu, anchor);
    return new KMenuPanel({detail}, menu ? m.menuWidth : m.detailWidth, m.panelPadding);
  };
  AnchoredMenuOptions options;
  options.placement = menu ? KMenuPlacement::cursor : KMenuPlacement::below;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(builder), options);
  co_await std::move(shown);
}

}  // namespace kivora
