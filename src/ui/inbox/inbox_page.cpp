/*
 * Shows the inbox one tab at a time, either as a page of its own or inside an anchored popup or a
 * dialog. Picking a tab or reloading changes the list key; load() then shows a spinner, fetches
 * the tab and ends in the list or an error with a retry button. An answer counts only while the
 * page still has the key it was fetched for, so one for a tab left behind is dropped. The list
 * widget is made with the first answer and afterwards hidden and refilled, while spinner and error
 * are made anew each time. The invitations tile follows the community's revision signal, apart
 * from these loads.
 */
#include "ui/inbox/inbox_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "ui/chat/slim_inbox_list.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/friends/tab_chip.h"
#include "ui/inbox/inbox_metrics.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/count_badge.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/k_spinner.h"
#include "ui/layout/layout_controls.h"
#include "state/state_area.h"

namespace kivora {

namespace {

// Each key is used as a path segment of the request, as the text key of the chip and as the value
// compared with `tab_`. The order here is the order of the chips.
const QStringList kInboxTabs{QStringLiteral("all"), QStringLiteral("mentions"), QStringLiteral("unread"),
                             QStringLiteral("favorites"), QStringLiteral("reminders")};

// The arguments are taken by value so that they live in the coroutine across the wait. The tab
// ends the path: "mentions" is read from inbox/mentions.
QCoro::Task<Json> fetchTab(ChatDeps deps, QString tab) {
  QCoro::Task<Json> reading = deps.api.request(QStringLiteral("GET"), apiPath({QStringLiteral("inbox"), tab}));
  Json answer = co_await std::move(reading);
  co_return answer;
}

// Runs one load and reports through exactly one path per outcome. The page is a guarded pointer
// because it can be closed while the request is under way, and it is tested before its key is
// read.
QCoro::Task<void> loadInto(QPointer<InboxPage> page, ChatDeps deps, QString tab, QString key,
                           std::function<void(Json)> done, std::function<void()> failed) {
  try {
    QCoro::Task<Json> reading = fetchTab(deps, tab);
    Json answer = co_await std::move(reading);
    // A tab or reload since then started a load of its own.
    if (!page || page->listKey() != key) co_return;
    done(std::move(answer));
  } catch (...) {
    // Late failures are held to the same test as late answers, so an old request cannot put an
    // error over a newer tab. An exception thrown by `done` also ends up here.
    if (!page || page->listKey() != key) co_return;
    failed();
  }
}

// Nothing is caught here: a failed request leaves through the caller, and the reload is reached
// only after the server has accepted the change.
QCoro::Task<void> postReadAll(QPointer<InboxPage> page, ChatDeps deps) {
  QCoro::Task<Json> posting =
      deps.api.request(QStringLiteral("POST"), apiPath({QStringLiteral("inbox"), QStringLiteral("read-all")}));
  co_await std::move(posting);
  if (page) page->reload();
}

// Needs the community area and not the page, because the popup holding the page may be closed
// before this finishes.
QCoro::Task<void> invitationsOf(QPointer<CommunityArea> community) {
  if (!community) co_return;
  QCoro::Task<void> opening = community->openSocialInvitations();
  co_await std::move(opening);
}

// The popup's header row over the page.
QWidget* inboxPopupContent(ChatDeps deps, QWidget* parent, int height) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("inbox-popup"));
  box->setFixedHeight(height);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(kInbox.popupPadding, kInbox.popupPadding, kInbox.popupPadding, kInbox.popupPadding);
  column->setSpacing(kInbox.gap);
  auto* header = new QHBoxLayout;
  header->addWidget(new KIcon(lineIcon(KLineGlyph::inbox), QString(), {}, KIcon::Options{true, std::nullopt, kIconMetrics.buttonSize}, box));
  auto* title = new QLabel(deps.texts.t(QStringLiteral("inbox")), box);
  title->setFont(KivoraTheme::of(box).text.titleLarge.font());
  setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurface; });
  header->addWidget(title, 1);
  QPointer<QWidget> self(box);
  header->addWidget(new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), [self] {
    if (self) closeEnclosingPopup(self);
  }, box));
  column->addLayout(header);
  // The popup flag makes the page drop its own title and outer margins, which this box already
  // provides. The stretch gives it all the height left under the header.
  column->addWidget(new InboxPage(deps, true, box), 1);
  return box;
}

}  // namespace

InboxPage::InboxPage(ChatDeps deps, bool popup, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), popup_(popup) {
  setObjectName(QStringLiteral("inbox-page"));
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(popup_ ? 0 : kInbox.padding, popup_ ? 0 : kInbox.padding, popup_ ? 0 : kInbox.padding, 0);
  outer->setSpacing(kInbox.gap);
  auto* header = new QHBoxLayout;
  if (!popup_) {
    auto* title = new QLabel(deps_.texts.t(QStringLiteral("inbox")), this);
    title->setObjectName(QStringLiteral("inbox-title"));
    title->setFont(theme.text.headlineSmall.font());
    setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurface; });
    header->addWidget(title);
  }
  header->addStretch(1);
  QPointer<InboxPage> self(this);
  header->addWidget(new KButton(QStringLiteral("markAllRead"), [self] {
    if (self) detach(self->markAllRead(), "mark all read");
  }, KButton::Options{lineIcon(KLineGlyph::checkAll), true}, this));
  outer->addLayout(header);
  // An empty slot that holds the place between header and chips, so a tile rebuilt later lands in
  // the same spot.
  invitationsSlot_ = new QVBoxLayout;
  outer->addLayout(invitationsSlot_);
  chips_ = new QWidget(this);
  chipsRow_ = new QHBoxLayout(chips_);
  chipsRow_->setContentsMargins(0, 0, 0, 0);
  chipsRow_->setSpacing(kInbox.chipGap);
  outer->addWidget(chips_);
  content_ = new QVBoxLayout;
  outer->addLayout(content_, 1);
  // The revision can change for reasons other than invitations; buildInvitations() compares the
  // count and leaves early then. The connection ends with the page.
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] { buildInvitations(); });
  buildInvitations();
  buildChips();
  load();
}

// Names a load by tab and reload count, for example "mentions-2". Either part changing makes a
// different key, which both starts a new load and makes running ones out of date.
QString InboxPage::listKey() const { return tab_ + QLatin1Char('-') + QString::number(counter_); }

void InboxPage::buildInvitations() {
  const qint64 count = deps_.community.invitationCount();
  // The second test lets the first call through even if the count equals the starting value, so
  // that there is a tile at all.
  if (count == invitationsShown_ && invitations_) return;
  invitationsShown_ = count;
  if (invitations_) {
    // deleteLater() waits for the event loop, so the old tile is hidden first and does not appear
    // next to its replacement.
    invitations_->hide();
    invitations_->deleteLater();
  }
  auto* title = new QLabel(deps_.texts.t(QStringLiteral("invitations")));
  title->setTextFormat(Qt::PlainText);
  KivoraTile::Options options;
  options.leading = new KIcon(lineIcon(KLineGlyph::invite), QString(), {});
  // The icon is only decoration inside the tile, so it is kept out of the keyboard order.
  options.leading->setFocusPolicy(Qt::NoFocus);
  if (count >= 1) options.trailing = new MentionBadge(count);
  QPointer<InboxPage> self(this);
  options.onTap = [self] {
    if (self) self->openInvitations();
  };
  invitations_ = new KivoraTile(title, options, this);
  invitations_->setObjectName(QStringLiteral("inbox-invitations"));
  invitationsSlot_->addWidget(invitations_);
}

void InboxPage::buildChips() {
  // Empties the row, trailing stretch included. Deleting a layout item does not delete its widget,
  // and the widget must go by deleteLater() because this can run from the click of one of these
  // very chips.
  while (QLayoutItem* item = chipsRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The chips are made again because the selected state is given at construction. Capturing `this`
  // is fine as they are children of `chips_` and so cannot outlive the page.
  for (const QString& key : kInboxTabs)
    chipsRow_->addWidget(new TabChip(key, deps_.texts.t(key), key == tab_, 0, [this, key] { selectTab(key); }, chips_));
  chipsRow_->addStretch(1);
}

void InboxPage::selectTab(const QString& tab) {
  if (tab == tab_) return;
  tab_ = tab;
  buildChips();
  load();
}

// Without the new count the key would be unchanged and load() would return at once; "all-0"
// becomes "all-1" and is fetched again.
void InboxPage::reload() {
  ++counter_;
  load();
}

void InboxPage::showState(const QString& shown) {
  shown_ = shown;
  // `current_` is the spinner or error on display and is thrown away, whereas the list is only
  // hidden. The deferred delete matters for retry, whose button sits inside the widget being
  // removed.
  if (current_ && current_ != list_) {
    current_->hide();
    current_->deleteLater();
  }
  current_ = nullptr;
  if (list_) list_->setVisible(shown == QLatin1String("list"));
  if (shown == QLatin1String("loading")) {
    current_ = new KSpinner(this);
    content_->addWidget(current_, 1, Qt::AlignCenter);
  } else if (shown == QLatin1String("error")) {
    QPointer<InboxPage> self(this);
    EmptyState::Options options;
    options.action = new KButton(QStringLiteral("retry"), [self] {
      if (self) self->reload();
    });
    current_ = new EmptyState(QStringLiteral("error"), QStringLiteral("emptyBody"), options, this);
    current_->setObjectName(QStringLiteral("inbox-error"));
    content_->addWidget(current_, 1);
  }
}

void InboxPage::load() {
  const QString key = listKey();
  if (key == loadedKey_) return;
  // Set before the request starts, so a second call with the same key does not fetch twice. It
  // stays set after a failure, which is why retry goes through reload().
  loadedKey_ = key;
  showState(QStringLiteral("loading"));
  QPointer<InboxPage> self(this);
  const QString tab = tab_;
  auto done = [self, tab](Json answer) {
    if (!self) return;
    InboxPage* page = self.data();
    // The first answer creates the list and later ones refill it, along with the tab they belong
    // to.
    if (!page->list_) {
      auto changed = [self] {
        if (self) self->reload();
      };
      auto open = [self](Message message) {
        if (!self) return;
        // The copy lets the jump carry on without reading the page's members again.
        ChatDeps d = self->deps_;
        detach(perform(self, [d, message] { return jumpToMessage(d, message); }), "open inbox message");
      };
      page->list_ = new SlimInboxList(page->deps_, std::move(answer), tab, changed, open, page);
      page->list_->setObjectName(QStringLiteral("inbox-list"));
      page->content_->addWidget(page->list_, 1);
    } else {
      page->list_->setData(std::move(answer), tab);
    }
    page->showState(QStringLiteral("list"));
  };
  auto failed = [self] {
    if (self) self->showState(QStringLiteral("error"));
  };
  detach(loadInto(self, deps_, tab, key, done, failed), "inbox tab");
}

QCoro::Task<void> InboxPage::markAllRead() {
  QPointer<InboxPage> self(this);
  ChatDeps deps = deps_;
  QCoro::Task<void> running = perform(this, [self, deps] { return postReadAll(self, deps); });
  co_await std::move(running);
}

void InboxPage::openInvitations() {
  // Taken before the popup closes, since closing it may take this page along; nothing after that
  // call touches a member.
  QPointer<CommunityArea> community(&deps_.community);
  if (popup_) closeEnclosingPopup(this);
  detach(invitationsOf(community), "invitations");
}

QCoro::Task<void> jumpToMessage(ChatDeps deps, Message message) {
  QCoro::Task<void> opening = deps.messages.openMessageContext(message.json());
  co_await std::move(opening);
}

QCoro::Task<void> showInbox(ChatDeps deps, QWidget* context) {
  if (!context) co_return;
  QWidget* window = context->window();
  const int windowHeight = window ? window->height() : 800;
  if (desktopPopovers(context)) {
    // The popup takes 60 percent of the window's height: 540 for a window of 900.
    const int height = int(windowHeight * kInbox.popupHeightShare);
    KMenuBuilder builder = [deps, height](KMenuHost& host) -> QWidget* {
      return new KMenuPanel({inboxPopupContent(deps, &host, height)}, kInbox.popupWidth, 0);
    };
    AnchoredMenuOptions options;
    options.alignEnd = true;
    QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchorRectOf(context), builder, options);
    co_await std::move(shown);
    co_return;
  }
  // The dialog leaves 80 of the window's height free but never goes below 240: a window of 900
  // gives 820, one of 300 gives 240 and not 220.
  const int height = qMax(kInbox.dialogMinHeight, windowHeight - kInbox.dialogHeightMargin);
  KDialogBuilder builder = [deps, height](KDialogHost& host) -> QWidget* {
    QWidget* content = inboxPopupContent(deps, &host, height);
    content->setMaximumWidth(kInbox.dialogMaxWidth);
    return content;
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(builder, context);
  co_await std::move(shown);
}

}  // namespace kivora
