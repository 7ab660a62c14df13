/*
 * Turns the navigation, session, community and message state into a row of widgets: the main
 * column first, then a thread pane, member list or profile. Revision signals go through
 * scheduleRefresh, which queues a refresh, while resizes and divider drags call refresh directly.
 * Refresh joins what the page depends on into one key and calls arrange when that key changes.
 * Arrange asks chatPageLayout what fits, then compares smaller keys per part, so a part is rebuilt
 * when its own subject changes and otherwise kept. The parts sit in QPointers, which become null
 * once the widget is deleted.
 */
#include "ui/chat/chat_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/chat/chat_attention_strip.h"
#include "ui/chat/chat_conversation.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/side_views.h"
#include "ui/chat/thread_pane.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// Both parameters are taken by value and live in the coroutine frame until the call has started.
// If start wraps a lambda coroutine, its captures live in that function object, so it must not go
// away while the task is suspended.
QCoro::Task<void> callBack(std::function<QCoro::Task<void>(Channel)> start, Channel channel) {
  if (!start) co_return;
  QCoro::Task<void> starting = start(std::move(channel));
  co_await std::move(starting);
}

}  // namespace

// The row and main column must exist before the refresh at the end, because arrange inserts into
// them.
ChatPage::ChatPage(ChatDeps deps, bool compact, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), compact_(compact), paneWidth_(kChatPageMetrics.threadPaneStart) {
  setObjectName(QStringLiteral("chat-page"));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  main_ = new QWidget(this);
  mainColumn_ = new QVBoxLayout(main_);
  mainColumn_->setContentsMargins(0, 0, 0, 0);
  mainColumn_->setSpacing(0);
  row_->addWidget(main_, 1);
  // Each area's change signal leads to the same queued refresh, with the page as context object so
  // that the connection ends with the page.
  auto listen = [this](ValueSignalBase& signal) {
    connect(&signal, &ValueSignalBase::changed, this, [this] { scheduleRefresh(); });
  };
  listen(deps_.navigation.revision());
  listen(deps_.session.revision());
  listen(deps_.community.revision());
  listen(deps_.messages.revision());
  // This signal repaints the page without reading the state again. It is connected by name at run
  // time, so the notifier's own type is not needed here.
  if (deps_.notifier) connect(deps_.notifier, SIGNAL(notified()), this, SLOT(update()));
  // The first refresh always arranges: pageKey_ starts empty, while a built key holds at least its
  // separators.
  refresh();
}

ChatPage::~ChatPage() = default;

// Null while the part does not exist. A later arrange can delete or replace the widget, so a
// caller must not keep the raw pointer across refreshes.
ChatConversation* ChatPage::conversation() const { return conversation_; }
ThreadPane* ChatPage::threadPane() const { return pane_; }
MemberList* ChatPage::memberList() const { return members_; }
DesktopDmProfile* ChatPage::dmProfile() const { return profile_; }

ChatPageInput ChatPage::input() const {
  ChatPageInput in;
  in.width = width();
  in.desktop = desktopPopovers(this);
  in.compact = compact_;
  const std::optional<Channel> channel = deps_.navigation.channel();
  in.channelOpen = channel.has_value();
  in.channelType = channel ? channel->type() : QString();
  in.guildOpen = deps_.navigation.guild().has_value();
  const ThreadConversation* thread = deps_.community.activeThread();
  // A thread left active from another channel does not count as open here.
  in.threadOpen = thread && channel && thread->root.channelId() == channel->id();
  in.threadFocused = thread && thread->focusedReplyId.has_value();
  in.showMembers = deps_.navigation.showMembers();
  Preferences* prefs = deps_.preferences ? deps_.preferences() : nullptr;
  in.dmProfilePreference = !prefs || prefs->getBool(QStringLiteral("desktop-dm-profile")).value_or(true);
  // The width the user asked for, not the width shown. chatPageLayout limits it to the page, so a
  // pane squeezed by a small window gets its width back when the window grows.
  in.threadPaneWidth = paneWidth_;
  return in;
}

// Several changes in one turn of the event loop end in one refresh: the first sets the flag and
// queues the call, the others return.
void ChatPage::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { refresh(); }, Qt::QueuedConnection);
}

// The key comparison still applies, so this does nothing when the state reads the same as before.
void ChatPage::refreshNow() { refresh(); }

void ChatPage::refresh() {
  // Cleared before the work, so a change signalled while arranging queues another pass instead of
  // being lost.
  refreshQueued_ = false;
  const std::optional<Channel> channel = deps_.navigation.channel();
  const std::optional<User>& user = deps_.session.user();
  const ThreadConversation* thread = deps_.community.activeThread();
  const bool desktop = desktopPopovers(this);
  // Outside the desktop layout a thread without a focused reply is not shown by this page, so it
  // adds nothing to the key. Root 10 with reply 12 gives "10/12", and without a reply "10/" on the
  // desktop.
  const QString threadKey = thread && (desktop || thread->focusedReplyId)
                                ? thread->root.id() + QLatin1Char('/') + thread->focusedReplyId.value_or(QString())
                                : QString();
  Preferences* prefs = deps_.preferences ? deps_.preferences() : nullptr;
  const QString key =
      QStringList{QString::number(deps_.languageRevision ? deps_.languageRevision() : 0),
                  channel ? channel->id() : QString(),
                  user ? user->id() : QString(),
                  QString::number(deps_.messages.drafts().generation()),
                  QString::number(deps_.navigation.showMembers()),
                  threadKey,
                  deps_.navigation.guildId(),
                  QString::number(!prefs || prefs->getBool(QStringLiteral("desktop-dm-profile")).value_or(true)),
                  deps_.navigation.pendingThread().value_or(QString()),
                  QString::number(width()),
                  QString::number(desktop)}
          .join(QLatin1Char('\x1f'));
  // Whatever should cause a new arrangement has to be part of the key, or clear pageKey_ as the
  // divider drag does.
  if (key == pageKey_) return;
  pageKey_ = key;
  arrange();
}

void ChatPage::arrange() {
  layout_ = chatPageLayout(input());
  const std::optional<Channel> channel = deps_.navigation.channel();
  const std::optional<User>& user = deps_.session.user();
  const ThreadConversation* thread = deps_.community.activeThread();

  // The missed-call banner, while the missed call is this channel's.
  const std::optional<QString>& missed = deps_.navigation.pendingThread();
  // The banner is left out while the thread pane fills the page, since the main column is hidden
  // then.
  const bool showBanner = channel && missed && *missed == channel->id() && !layout_.paneOnly;
  if (showBanner && !banner_) {
    auto* banner = new QWidget(main_);
    banner->setObjectName(QStringLiteral("missed-call-banner"));
    auto* h = new QHBoxLayout(banner);
    h->setContentsMargins(kChatPageMetrics.bannerPadding);
    h->setSpacing(kChatPageMetrics.bannerGap);
    auto* text = new QLabel(deps_.texts.t(QStringLiteral("missedCall")), banner);
    setThemedTextColor(text, [](const KivoraTheme& t) { return t.colors.onSurface; });
    h->addWidget(text, 1);
    std::function<void()> call;
    if (deps_.startCall) {
      call = [this] {
        // The channel is read at the click, not when the banner was built. The step below holds
        // copies of it and of the start function, so it does not depend on the navigation state
        // afterwards.
        const std::optional<Channel> open = deps_.navigation.channel();
        if (!open) return;
        auto start = deps_.startCall;
        const Channel target = *open;
        KAction step = [start, target] { return callBack(start, target); };
        detach(perform(this, std::move(step)), "call back");
      };
    }
    h->addWidget(new KButton(QStringLiteral("callBack"), std::move(call), KButton::Options{}, banner));
    // The click handler checks this guarded pointer, so a click after the area is destroyed does
    // nothing.
    QPointer<NavigationArea> navigation(&deps_.navigation);
    auto* close = new KIcon(
        lineIcon(KLineGlyph::close), QStringLiteral("close"),
        [navigation] {
          if (navigation) navigation->setPendingThread(std::nullopt);
        },
        banner);
    close->setObjectName(QStringLiteral("missed-call-close"));
    h->addWidget(close);
    mainColumn_->insertWidget(0, banner);
    banner_ = banner;
  } else if (!showBanner && banner_) {
    // Deleting the widget also nulls banner_, which lets a later pass build it again.
    delete banner_.data();
  }

  const QString conversationKey = (user ? user->id() : QString()) + QLatin1Char('|') +
                                  QString::number(deps_.messages.drafts().generation()) + QLatin1Char('|') +
                                  (channel ? channel->id() : QString());
  // The second test covers the first pass and a conversation that was destroyed elsewhere.
  if (conversationKey != conversationKey_ || !conversation_) {
    conversationKey_ = conversationKey;
    if (conversation_) {
      // deleteLater leaves the old conversation alive until control is back in the event loop, so
      // it is hidden first to keep it from showing beside its replacement.
      conversation_->hide();
      conversation_->deleteLater();
    }
    conversation_ = new ChatConversation(deps_, compact_, layout_.narrow, main_);
    mainColumn_->addWidget(conversation_, 1);
    stripKey_.clear();
  } else {
    conversation_->setNarrow(layout_.narrow);
  }
  // The channel's attention strip above its history, one per account and
  // channel.
  const QString stripKey = channel ? (user ? user->id() : QString()) + QLatin1Char('|') + channel->id() : QString();
  if (stripKey != stripKey_) {
    stripKey_ = stripKey;
    delete strip_.data();
    if (channel) {
      strip_ = new ChatAttentionStrip(deps_, channel->id(), main_);
      mainColumn_->insertWidget(mainColumn_->indexOf(conversation_), strip_);
    }
  }
  // Top to bottom: the attention strip, the missed-call banner, the
  // conversation.
  int slot = 0;
  // Slots count only the parts that exist. With the strip at 0, a new banner inserted at 0 pushes
  // it to 1; this loop moves the strip back to 0 and leaves the banner at 1. Parts already in
  // place are not touched.
  for (QWidget* part : {static_cast<QWidget*>(strip_.data()), static_cast<QWidget*>(banner_.data())}) {
    if (!part) continue;
    if (mainColumn_->indexOf(part) != slot) {
      mainColumn_->removeWidget(part);
      mainColumn_->insertWidget(slot, part);
    }
    ++slot;
  }
  main_->setVisible(!layout_.paneOnly);

  // The thread is tested again because its root is read through this flag below.
  const bool wantPane = (layout_.pane || layout_.paneOnly) && thread;
  const QString paneKey =
      wantPane ? thread->root.id() + QLatin1Char('/') + thread->focusedReplyId.value_or(QString()) : QString();
  // A change of width alone keeps the pane and its divider. A drag depends on this, because
  // replacing the divider would destroy the widget that is receiving the mouse events.
  if (paneKey != paneKey_) {
    paneKey_ = paneKey;
    delete pane_.data();
    delete divider_.data();
    if (wantPane) {
      auto* divider = new QWidget(this);
      divider->setObjectName(QStringLiteral("thread-divider"));
      divider->setFixedWidth(int(kChatPageMetrics.dividerHandle));
      divider->setCursor(Qt::SplitHCursor);
      // The divider has no mouse handling of its own; eventFilter below does the dragging.
      divider->installEventFilter(this);
      row_->addWidget(divider);
      divider_ = divider;
      pane_ = new ThreadPane(deps_, thread->root.id(), false, this);
      row_->addWidget(pane_, layout_.paneOnly ? 1 : 0);
    }
  }
  if (divider_) divider_->setVisible(layout_.pane);
  if (pane_) {
    // setFixedWidth in an earlier pass set both limits, so both must be lifted before the pane can
    // fill the page.
    if (layout_.paneOnly) {
      pane_->setMinimumWidth(0);
      pane_->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
      pane_->setFixedWidth(int(layout_.paneWidth));
    }
  }

  // The member list has no key and stays when the channel changes; only the layout decides whether
  // it exists.
  if (layout_.memberList && !members_) {
    members_ = new MemberList(deps_, this);
    row_->addWidget(members_);
  } else if (!layout_.memberList && members_) {
    delete members_.data();
  }
  const QString profileKey = layout_.dmProfile && channel ? channel->id() : QString();
  // The profile is bound to one channel, so moving between two direct messages replaces it.
  if (profileKey != profileKey_) {
    profileKey_ = profileKey;
    delete profile_.data();
    if (!profileKey.isEmpty()) {
      profile_ = new DesktopDmProfile(deps_, this);
      row_->addWidget(profile_);
    }
  }
}

// Refreshes at once, so the parts follow the new width within the same event. A change of height
// alone stops at the page key.
void ChatPage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  refresh();
}

void ChatPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).base);
  if (divider_ && divider_->isVisible()) {
    const QRect d = divider_->geometry();
    // The line is one pixel wide in the middle of the wider handle: a handle 8 wide at x 100 gets
    // its line at x 103.
    p.fillRect(QRect(d.center().x(), d.top(), 1, d.height()), KivoraTheme::of(this).dividerColor);
  }
}

// Only the divider is filtered. A press is consumed whichever button it is, but only the left one
// starts a drag.
bool ChatPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != divider_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      dragging_ = e->button() == Qt::LeftButton;
      // Global coordinates, because the divider moves along with the drag and a position relative
      // to it would shift too.
      dragFrom_ = e->globalPosition().x();
      // Starts from the width on screen, which may be smaller than paneWidth_. Each move is
      // measured from the press, so a pane 360 wide pressed at x 900 and dragged to 860 becomes
      // 400, if the limits allow it.
      dragWidth_ = layout_.paneWidth;
      return true;
    }
    case QEvent::MouseMove: {
      if (!dragging_) return false;
      auto* e = static_cast<QMouseEvent*>(event);
      // Dragging to the left widens the pane; kept for the page's life only.
      paneWidth_ = draggedThreadPaneWidth(dragWidth_, e->globalPosition().x() - dragFrom_, width());
      // The pane's width is not part of the page key, so without this the refresh would return
      // early.
      pageKey_.clear();
      refresh();
      return true;
    }
    case QEvent::MouseButtonRelease:
      dragging_ = false;
      return true;
    default:
      return false;
  }
}

}  // namespace kivora
