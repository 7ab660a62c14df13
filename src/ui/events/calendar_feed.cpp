/*
 * Shows a panel for a server's calendar subscription and runs its actions: open a subscribe link,
 * copy the address, replace it or end the feed. showFeed() puts a FeedOptions into a mobile sheet
 * or an anchored menu and waits until that closes. The panel reads links and address from feed_
 * when they are needed, and a rotation swaps feed_ before refresh() shows it. busy_ is up while a
 * confirmed change runs; it disables the buttons and makes further actions return at once.
 */
#include "ui/events/calendar_feed.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/api_path.h"
#include "model/async/detach.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/events/event_button.h"
#include "ui/events/event_detail.h"
#include "ui/events/event_dialogs.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/kit/perform.h"

namespace kivora {

FeedOptions::FeedOptions(EventsDeps deps, QString guildId, Json feed, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), guildId_(std::move(guildId)), feed_(std::move(feed)) {
  setObjectName(QStringLiteral("calendar-feed"));
  const KCalendarFeedMetrics& m = kCalendarFeedMetrics;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(m.spacing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* heading = new QLabel(t("calSubscribe"), this);
  heading->setFont(theme.text.titleMedium.font());
  setThemedTextColor(heading, [](const KivoraTheme& th) { return th.colors.onSurface; });
  column->addWidget(heading);
  auto* hint = new QLabel(t("calPrivateLink"), this);
  hint->setWordWrap(true);
  hint->setFont(theme.text.bodySmall.font());
  setThemedTextColor(hint, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
  column->addWidget(hint);

  // The button handlers hold this guarded pointer, so a press delivered after the panel is gone
  // does nothing.
  QPointer<FeedOptions> self(this);
  // Creates a button, names it after its key (such as "feed-calRotateLink") and records it for
  // button() and refresh(). The order of the calls is the order on screen, and the returned button
  // lets the caller adjust it.
  auto add = [this, column](const char* key, std::function<void()> press) {
    auto* b = new EventButton(QString::fromLatin1(key), std::move(press), std::nullopt, true, this);
    b->setObjectName(QStringLiteral("feed-") + QString::fromLatin1(key));
    column->addWidget(b);
    buttons_ << b;
    return b;
  };
  add("calFeedGoogle", [self] {
    if (self) detach(self->launch(QStringLiteral("google_subscribe")), "feed link");
  })->setMinimumHeight(m.linkButtonHeight);
  add("calFeedOutlook", [self] {
    if (self) detach(self->launch(QStringLiteral("outlook_subscribe")), "feed link");
  })->setMinimumHeight(m.linkButtonHeight);
  address_ = new QLabel(this);
  address_->setObjectName(QStringLiteral("feed-address"));
  address_->setTextFormat(Qt::PlainText);
  address_->setWordWrap(true);
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // With focus the address can be reached by Tab, which selecting it by keyboard needs.
  address_->setFocusPolicy(Qt::StrongFocus);
  column->addWidget(address_);
  add("calCopySubscriptionLink", [self] {
    if (self) detach(self->copy(), "feed copy");
  });
  add("calRotateLink", [self] {
    if (self) detach(self->rotate(), "feed rotate");
  });
  add("calStopSubscription", [self] {
    if (self) detach(self->stop(), "feed stop");
  });
  // Runs last because it writes to address_, which has no initial value, and sets the state of the
  // buttons collected above.
  refresh();
}

// Finds a button by its text key, not by the translated label; null when no button has the key.
EventButton* FeedOptions::button(const QString& key) const {
  for (EventButton* b : buttons_)
    if (b->labelKey() == key) return b;
  return nullptr;
}

void FeedOptions::refresh() {
  address_->setText(stringAt(feed_, "url"));
  address_->setAccessibleName(t("calSubscribe"));
  for (EventButton* b : buttons_) b->setEnabled(!busy_);
}

// `key` names the member of the feed that holds the link, such as "google_subscribe".
QCoro::Task<void> FeedOptions::launch(QString key) {
  if (busy_) co_return;
  const QString address = stringAt(feed_, key.toUtf8().constData());
  QPointer<QWidget> view(this);
  // The action works on copies and a guarded pointer, so it reads no member of the panel once it
  // has started.
  EventsDeps deps = deps_;
  KAction opening = [view, deps, address]() { return launchEventAddress(view, deps, address); };
  QCoro::Task<void> performing = perform(this, std::move(opening));
  co_await std::move(performing);
}

QCoro::Task<void> FeedOptions::copy() {
  if (busy_) co_return;
  const QString address = stringAt(feed_, "url");
  std::function<void(QString)> copyText = deps_.copyText;
  // The outer lambda is no coroutine; it starts an inner one without captures and passes the
  // values as parameters. Parameters are copied into the coroutine's frame, whereas captures would
  // be lost with the closure while the coroutine is suspended.
  KAction copying = [copyText, address]() -> QCoro::Task<void> {
    return [](std::function<void(QString)> put, QString text) -> QCoro::Task<void> {
      if (put) put(text);
      co_return;
    }(copyText, address);
  };
  QCoro::Task<void> performing = perform(this, std::move(copying), true);
  co_await std::move(performing);
}

QCoro::Task<void> FeedOptions::rotate() {
  QCoro::Task<void> changing = change(QStringLiteral("calRotateLink"), false);
  co_await std::move(changing);
}

QCoro::Task<void> FeedOptions::stop() {
  QCoro::Task<void> changing = change(QStringLiteral("calStopSubscription"), true);
  co_await std::move(changing);
}

// Works in three steps: ask, send the request with busy_ up, then release the panel. The panel may
// vanish during each await, so `self` is tested after both the question and the request.
QCoro::Task<void> FeedOptions::change(QString confirmKey, bool end) {
  if (busy_) co_return;
  QPointer<FeedOptions> self(this);
  QCoro::Task<bool> asking = askEventQuestion(this, deps_.texts.t, confirmKey, QStringLiteral("calFeedStopsUpdating"),
                                              QStringLiteral("confirm"));
  const bool yes = co_await std::move(asking);
  // A refusal leaves the panel untouched, since busy_ is raised only after this point.
  if (!yes || !self) co_return;
  self->busy_ = true;
  self->refresh();
  const auto request = self->deps_.request;
  const QString path = apiPath({QStringLiteral("guilds"), self->guildId_, QStringLiteral("calendar-feed")});
  // A new address replaces the shown one; an ended feed closes the panel.
  KAction changed = [self, request, path, end]() -> QCoro::Task<void> {
    return [](QPointer<FeedOptions> panel, decltype(request) send, QString at, bool ending) -> QCoro::Task<void> {
      Json answer;
      if (ending) {
        // Ending and rotating use the same path; DELETE ends the feed, and POST with rotate=1 asks
        // for a new address.
        QCoro::Task<Json> deleting = send(QStringLiteral("DELETE"), at, std::nullopt, std::nullopt);
        answer = co_await std::move(deleting);
      } else {
        QCoro::Task<Json> rotating =
            send(QStringLiteral("POST"), at, std::nullopt, QueryMap{{QStringLiteral("rotate"), QStringLiteral("1")}});
        answer = co_await std::move(rotating);
      }
      // The request has been answered even if the panel closed meanwhile; there is just nothing
      // left to update.
      if (!panel) co_return;
      if (ending)
        closeEnclosingPopup(panel);
      else
        panel->feed_ = std::move(answer);
    }(self, request, path, end);
  };
  QCoro::Task<void> performing = perform(this, std::move(changed));
  co_await std::move(performing);
  // Ending the feed closes the enclosing popup, which can take the panel with it.
  if (!self) co_return;
  // Lowered before refresh(), which reads it to enable the buttons and also shows the address of a
  // rotated feed.
  self->busy_ = false;
  self->refresh();
}

QCoro::Task<void> showFeed(QWidget* context, EventsDeps deps, QString guildId, QRectF anchor, Json feed) {
  // Without a context there is nothing to show the panel on, so the task completes at once.
  if (!context) co_return;
  const KCalendarFeedMetrics& m = kCalendarFeedMetrics;
  if (isMobileTheme(context)) {
    // The builder captures by value, the metrics included, so it depends on no local of this
    // coroutine.
    KMobileSheetBuilder builder = [deps, guildId, feed, m](KDialogHost&) -> QWidget* {
      return paddedSheetBody(new FeedOptions(deps, guildId, feed), m.sheetPadding);
    };
    QCoro::Task<std::optional<std::any>> shown =
        showMobileSheet(context, deps.t(QStringLiteral("calSubscribe")), std::move(builder));
    co_await std::move(shown);
    co_return;
  }
  KMenuBuilder builder = [deps, guildId, feed, m](KMenuHost&) -> QWidget* {
    return new KMenuPanel({new FeedOptions(deps, guildId, feed)}, m.panelWidth, m.panelPadding);
  };
  AnchoredMenuOptions options;
  options.placement = KMenuPlacement::right;
  // The detail it was opened from stays open beneath it.
  options.dismissCurrent = false;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(builder), options);
  co_await std::move(shown);
}

}  // namespace kivora
