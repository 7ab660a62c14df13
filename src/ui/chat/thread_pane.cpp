/*
 * Shows one open thread and the ways into it. ThreadPane displays the community area's active
 * thread while its root matches the pane's id, and rebuilds from that shared state whenever the
 * community or navigation revision changes; replies go out through the messages area. ThreadPage
 * wraps the same pane for narrow windows, and openMessageThread opens the thread first, then adds
 * the page if popovers are not in desktop form. ChannelThreadsButton lists a channel's threads in
 * a panel and passes the chosen root to openMessageThread. Much of the work is in coroutines, so
 * widgets are held by QPointer and checked again after a wait.
 */
#include "ui/chat/thread_pane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <qcoro/qcorosignal.h>

#include "model/async/detach.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/message_tile.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/community_panel.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "ui/layout/async_content.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// An empty result means that the root has no forum title, and callers then fall back to the
// general thread heading.
QString forumTitle(const Message& root) { return stringAt(field(root.json(), "forum"), "title"); }
bool forumClosed(const Message& root) { return stringAt(field(root.json(), "forum"), "status") == u"closed"; }

// `done` is set after the send has been awaited, so an exception leaves it false. It is shared
// because the coroutine may outlive the pane that started it, and it carries the outcome past
// perform, whose task returns no value.
QCoro::Task<void> sendThreadReply(QPointer<MessagesArea> messages, QString text, std::optional<QString> replyTo,
                                  QString rootId, std::shared_ptr<bool> done) {
  if (!messages) co_return;
  MessageDraft draft;
  draft.threadRootId = rootId;
  QCoro::Task<std::optional<Message>> sending = messages->sendMessage(std::move(text), std::move(replyTo), draft);
  co_await std::move(sending);
  *done = true;
}

QLabel* paneLabel(QWidget* parent, const QString& text, bool secondary) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  // Titles and errors may hold characters that look like markup; plain text shows them literally
  // instead of letting QLabel detect rich text.
  label->setTextFormat(Qt::PlainText);
  if (secondary)
    setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  else
    setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurface; });
  return label;
}

// The channel's thread roots; none offered reads as none.
QCoro::Task<QList<Message>> listThreads(QPointer<CommunityArea> community, Channel channel) {
  if (!community) co_return QList<Message>();
  QCoro::Task<std::optional<QList<Message>>> loading = community->loadChannelThreads(std::move(channel));
  const std::optional<QList<Message>> roots = co_await std::move(loading);
  co_return roots.value_or(QList<Message>());
}

}  // namespace

// Builds the reply count and, when the last message's time is known, its age. The divisions drop
// remainders, so the largest whole unit wins: 5400 seconds is 90 minutes and 1 hour, which reads
// as one hour ago, and 47 hours reads as one day. A time slightly in the future gives minutes
// below 1 and so reads as just now.
QString threadLabel(const ThreadSummary& summary, const QDateTime& now,
                    const std::function<QString(const QString&)>& t) {
  const QString n = QString::number(summary.count);
  const QString count =
      communityText(t, summary.count == 1 ? QStringLiteral("threadOneReply") : QStringLiteral("threadReplyCount"),
                    {{QStringLiteral("n"), n}});
  if (!summary.lastMessageAt) return count;
  const qint64 seconds = summary.lastMessageAt->secsTo(now);
  const qint64 minutes = seconds / 60;
  const qint64 hours = seconds / 3600;
  const qint64 days = seconds / 86400;
  QString age;
  if (minutes < 1)
    age = t(QStringLiteral("threadJustNow"));
  else if (days >= 1)
    age = communityText(t, QStringLiteral("threadDaysAgo"), {{QStringLiteral("n"), QString::number(days)}});
  else if (hours >= 1)
    age = communityText(t, QStringLiteral("threadHoursAgo"), {{QStringLiteral("n"), QString::number(hours)}});
  else
    age = communityText(t, QStringLiteral("threadMinutesAgo"), {{QStringLiteral("n"), QString::number(minutes)}});
  return communityText(t, QStringLiteral("threadLastReply"),
                       {{QStringLiteral("replies"), count}, {QStringLiteral("time"), age}});
}

// ---- the reply field -------------------------------------------------------------

ThreadComposerField::ThreadComposerField(bool sendsOnReturn, std::function<void()> onSend, QWidget* parent)
    : QPlainTextEdit(parent), sendsOnReturn_(sendsOnReturn), onSend_(std::move(onSend)) {
  setObjectName(QStringLiteral("thread-composer"));
  // Tab leaves the field instead of typing a tab, so the send button can be reached from the
  // keyboard.
  setTabChangesFocus(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QPlainTextEdit::textChanged, this, &ThreadComposerField::fitLines);
  // No text change has happened yet, so the starting height has to be set by hand.
  fitLines();
}

// Grows the field with its text between the minimum and maximum line counts. The fixed height is
// made up of the lines, the document's margin, the theme's padding and the border; leaving one out
// would clip the last line.
void ThreadComposerField::fitLines() {
  const ThreadPaneMetrics& m = kThreadPaneMetrics;
  const int lines = std::clamp(document()->lineCount(), m.fieldMinLines, m.fieldMaxLines);
  // The field's sheet pads the text above and below, inside its border.
  const double padding = KivoraTheme::of(this).components.fieldPaddingV;
  const int h = lines * fontMetrics().lineSpacing() + int(document()->documentMargin() * 2) + int(2 * padding) +
                2 * m.fieldBorder;
  setFixedHeight(h);
  // Below the limit the field is as high as its text, so a scroll bar is allowed only once the
  // text has more lines than the maximum.
  setVerticalScrollBarPolicy(document()->lineCount() > m.fieldMaxLines ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
}

void ThreadComposerField::keyPressEvent(QKeyEvent* e) {
  // The keypad's Enter is another key: it makes a new line, as Shift does.
  const bool plainReturn = e->key() == Qt::Key_Return && !(e->modifiers() & (Qt::ShiftModifier | Qt::KeypadModifier));
  // Sending on Return is chosen by the owner. When it is off, a plain Return falls through to the
  // branch below and makes a new line.
  if (sendsOnReturn_ && plainReturn) {
    e->accept();
    if (onSend_) onSend_();
    return;
  }
  if (e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return) {
    // Inserted directly, so Shift+Return gives an ordinary new line here rather than the base
    // class's soft line separator.
    insertPlainText(QStringLiteral("\n"));
    e->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

// ---- the pane --------------------------------------------------------------------

ThreadPane::ThreadPane(ChatDeps& deps, QString rootId, bool inPage, QWidget* parent)
    : QWidget(parent), deps_(deps), rootId_(std::move(rootId)), inPage_(inPage) {
  const ThreadPaneMetrics& m = kThreadPaneMetrics;
  setObjectName(QStringLiteral("thread-pane"));
  auto* column = new QVBoxLayout(this);
  // The left pixel stays free for the divider that paintEvent draws there.
  column->setContentsMargins(1, 0, 0, 0);
  column->setSpacing(0);
  // Inside a page the page's own bar has the title and the back button, so header_ and title_ stay
  // null and later code must test them.
  if (!inPage_) {
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("thread-header"));
    auto* h = new QHBoxLayout(header_);
    h->setContentsMargins(m.headerPadding);
    title_ = paneLabel(header_, QString(), false);
    title_->setWordWrap(false);
    title_->setFont(KivoraTheme::of(parent ? parent : this).text.titleSmall.font());
    h->addWidget(title_, 1);
    QPointer<CommunityArea> community(&deps_.community);
    auto* close = new KIcon(
        lineIcon(KLineGlyph::close), QStringLiteral("close"),
        [community] {
          if (community) community->closeThread();
        },
        header_);
    close->setObjectName(QStringLiteral("thread-close"));
    h->addWidget(close);
    column->addWidget(header_);
  }
  // The empty text and the list share the same place in the column; rebuild shows one and hides
  // the other.
  empty_ = paneLabel(this, deps_.texts.t(QStringLiteral("threadsEmpty")), true);
  empty_->setObjectName(QStringLiteral("thread-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  column->addWidget(empty_, 1);
  list_ = new LazyRows(0, this);
  list_->setObjectName(QStringLiteral("thread-list"));
  list_->setFrameShape(QFrame::NoFrame);
  column->addWidget(list_, 1);
  closed_ = paneLabel(this, deps_.texts.t(QStringLiteral("forumClosed")), true);
  closed_->setObjectName(QStringLiteral("thread-closed"));
  closed_->setContentsMargins(m.boxPadding);
  column->addWidget(closed_);

  replyBox_ = new QWidget(this);
  replyBox_->setObjectName(QStringLiteral("thread-reply-box"));
  auto* box = new QVBoxLayout(replyBox_);
  box->setContentsMargins(m.boxPadding);
  box->setSpacing(m.boxGap);
  replyingRow_ = new QWidget(replyBox_);
  auto* replying = new QHBoxLayout(replyingRow_);
  replying->setContentsMargins(0, 0, 0, 0);
  replyingLabel_ = paneLabel(replyingRow_, QString(), true);
  replyingLabel_->setObjectName(QStringLiteral("thread-replying"));
  replying->addWidget(replyingLabel_, 1);
  QPointer<ThreadPane> self(this);
  auto* cancel = new KIcon(
      lineIcon(KLineGlyph::close), QStringLiteral("cancel"),
      [self] {
        if (self) self->setReplyTarget(std::nullopt);
      },
      replyingRow_);
  cancel->setObjectName(QStringLiteral("thread-reply-cancel"));
  replying->addWidget(cancel);
  box->addWidget(replyingRow_);
  auto* line = new QHBoxLayout;
  line->setSpacing(m.boxGap);
  // In the side pane Return sends; in a page it makes a new line and the send button does the
  // sending.
  field_ = new ThreadComposerField(
      !inPage_,
      [self] {
        if (self) detach(self->send(), "thread reply");
      },
      replyBox_);
  field_->setPlaceholderText(deps_.texts.t(QStringLiteral("threadRespond")));
  connect(field_, &QPlainTextEdit::textChanged, this, &ThreadPane::followText);
  line->addWidget(field_, 1);
  send_ = new KIcon(
      lineIcon(KLineGlyph::send), QStringLiteral("send"),
      [self] {
        if (self) detach(self->send(), "thread reply");
      },
      replyBox_);
  send_->setObjectName(QStringLiteral("thread-send"));
  line->addWidget(send_, 0, Qt::AlignBottom);
  box->addLayout(line);
  column->addWidget(replyBox_);

  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  // The string form of connect needs no knowledge of the notifier's class beyond its notified()
  // signal. It asks for a repaint, not a rebuild.
  if (deps_.notifier) connect(deps_.notifier, SIGNAL(notified()), this, SLOT(update()));
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { rebuild(); });
  // Comes last because it touches the labels, the list, the field and the send button made above.
  rebuild();
}

// Gives null when no thread is active or when another root has been opened since, so the pane
// never shows or answers a thread that is not its own. The conversation belongs to the community
// area; ask again after a wait instead of keeping the pointer.
ThreadConversation* ThreadPane::thread() const {
  ThreadConversation* open = deps_.community.activeThread();
  if (!open || open->root.id() != rootId_) return nullptr;
  return open;
}

bool ThreadPane::canSend() const {
  ThreadConversation* open = thread();
  if (!open || !deps_.community.can(Permissions::kSend)) return false;
  // In a closed forum post only those who manage messages still reply.
  return !forumClosed(open->root) || deps_.community.can(Permissions::kManageMessages);
}

// An empty target ends the reply and hides the row that names its author. The rebuild leaves the
// thread's rows alone when nothing else has changed.
void ThreadPane::setReplyTarget(std::optional<Message> target) {
  replyTarget_ = std::move(target);
  rebuild();
}

// Null when the status row is not built at the moment or has no such button, as during a load or
// when nothing older is left.
KButton* ThreadPane::earlierButton() const {
  QWidget* status = list_->rowWidget(QStringLiteral("status"));
  return status ? status->findChild<KButton*>(QStringLiteral("thread-earlier")) : nullptr;
}

KButton* ThreadPane::newerButton() const {
  QWidget* row = list_->rowWidget(QStringLiteral("newer"));
  return row ? row->findChild<KButton*>(QStringLiteral("thread-newer")) : nullptr;
}

// Text of blanks alone does not count, matching the trim in send(). The button also stays off
// while a reply is on its way.
void ThreadPane::followText() { send_->setEnabled(!sending_ && !field_->text().trimmed().isEmpty()); }

// The row between root and replies, holding the divider, an error if there is one, and either the
// loading text or the button for older replies. During a load the button is missing, so it cannot
// start a second one.
QWidget* ThreadPane::statusRow(ThreadConversation* open) {
  const ThreadPaneMetrics& m = kThreadPaneMetrics;
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("thread-status"));
  auto* v = new QVBoxLayout(row);
  v->setContentsMargins(m.statusPadding);
  v->setSpacing(m.boxGap);
  auto* divider = new QWidget(row);
  divider->setFixedHeight(1);
  divider->setAttribute(Qt::WA_StyledBackground);
  setThemedStyleSheet(divider, [](const KivoraTheme& t) {
    return QStringLiteral("background: %1;").arg(t.dividerColor.name(QColor::HexArgb));
  });
  v->addWidget(divider);
  if (open->error) {
    QLabel* error = paneLabel(row, *open->error, false);
    error->setObjectName(QStringLiteral("thread-error"));
    setThemedTextColor(error, [](const KivoraTheme& t) { return t.colors.error; });
    v->addWidget(error);
  }
  if (open->loading) {
    QLabel* loading = paneLabel(row, deps_.texts.t(QStringLiteral("loading")), true);
    loading->setObjectName(QStringLiteral("thread-loading"));
    v->addWidget(loading);
  } else if (open->hasOlder) {
    QPointer<CommunityArea> community(&deps_.community);
    // The weak reference ties the button to this conversation without keeping it alive: once it
    // has been dropped, a late click does nothing.
    std::weak_ptr<ThreadConversation> weak = deps_.community._activeThread();
    KButton::Options o;
    o.secondary = true;
    // After an error the same load is offered under the retry label.
    auto* earlier = new KButton(
        open->error ? QStringLiteral("retry") : QStringLiteral("threadLoadEarlier"),
        [community, weak] {
          if (std::shared_ptr<ThreadConversation> t = weak.lock(); t && community)
            detach(community->loadThread(t), "thread earlier");
        },
        o, row);
    earlier->setObjectName(QStringLiteral("thread-earlier"));
    v->addWidget(earlier, 0, Qt::AlignLeft);
  }
  return row;
}

// Brings the pane in line with the shared state. The cheap parts, such as title, reply box and
// send button, are refreshed on each pass where the thread is present; the rows are rebuilt only
// when something they show has changed.
void ThreadPane::rebuild() {
  ThreadConversation* open = thread();
  const bool present = open != nullptr;
  empty_->setVisible(!present);
  list_->setVisible(present);
  if (header_) header_->setVisible(true);
  if (!present) {
    closed_->hide();
    replyBox_->hide();
    if (title_) title_->setText(deps_.texts.t(QStringLiteral("chatThread")));
    // Forgetting what was shown makes the next thread build its rows afresh, even if its revision
    // and status happen to equal the old ones.
    shownThread_ = nullptr;
    shownRevision_ = -1;
    keys_.clear();
    list_->setRows({});
    return;
  }
  if (title_) {
    const QString forum = forumTitle(open->root);
    title_->setText(forum.isEmpty() ? deps_.texts.t(QStringLiteral("chatThread")) : forum);
  }
  closed_->setVisible(forumClosed(open->root));
  // A thread with an error hides the reply box even from those who may send.
  const bool box = canSend() && !open->error;
  replyBox_->setVisible(box);
  if (replyTarget_) {
    replyingLabel_->setText(deps_.texts.t(QStringLiteral("replyingTo")) + u' ' + replyTarget_->author().name());
    replyingRow_->show();
  } else {
    replyingRow_->hide();
  }
  field_->setEnabled(!sending_);
  followText();
  // Collects what the rows depend on besides the conversation and its revision. With only older
  // replies left to load, no error and the language "en" it reads "0/1/0//en". Anything new that
  // the rows display has to go in here or into the revision, or the check below will skip the
  // update.
  const QString status = QStringLiteral("%1/%2/%3/%4/%5")
                             .arg(open->loading)
                             .arg(open->hasOlder)
                             .arg(open->hasNewer)
                             .arg(open->error.value_or(QString()))
                             .arg(deps_.texts.language ? deps_.texts.language() : QString());
  // Typing, choosing a reply target or sending ends here, so the list is not given new rows for
  // them.
  if (open == shownThread_ && open->_revision == shownRevision_ && status == shownStatus_) return;
  shownThread_ = open;
  shownRevision_ = open->_revision;
  shownStatus_ = status;
  rebuildRows(open);
}

// Describes the rows in display order: root, status, replies, then the button for newer ones. The
// builders are handed to the list to be called when a row is needed, so the messages are captured
// as copies rather than as references into the conversation.
void ThreadPane::rebuildRows(ThreadConversation* open) {
  ChatDeps* deps = &deps_;
  QPointer<ThreadPane> self(this);
  QList<LazyRow> rows;
  keys_.clear();
  LazyRow root;
  root.key = QStringLiteral("root");
  const Message rootMessage = open->root;
  root.build = [deps, rootMessage]() -> QWidget* {
    MessageTileInputs inputs;
    inputs.compact = true;
    // Without this the root would offer a chip that opens the thread already on display.
    inputs.showThreads = false;
    return new MessageTile(*deps, rootMessage, inputs);
  };
  rows << root;
  LazyRow status;
  status.key = QStringLiteral("status");
  status.build = [self, open]() -> QWidget* { return self ? self->statusRow(open) : new QWidget; };
  rows << status;
  for (const Message& reply : open->replies) {
    LazyRow r;
    // Keys come from the message id, so a reply keeps its key when older ones are loaded above it.
    r.key = QStringLiteral("reply:") + reply.id();
    r.build = [deps, reply, self]() -> QWidget* {
      MessageTileInputs inputs;
      inputs.compact = true;
      inputs.showThreads = false;
      inputs.onReply = [self, reply] {
        if (self) self->setReplyTarget(reply);
      };
      return new MessageTile(*deps, reply, inputs);
    };
    rows << r;
  }
  if (open->hasNewer) {
    LazyRow newer;
    newer.key = QStringLiteral("newer");
    // Fixed at the time the row is described. This works because loading is part of the status
    // string, so a change of it leads to new rows.
    const bool loading = open->loading;
    QPointer<CommunityArea> community(&deps_.community);
    std::weak_ptr<ThreadConversation> weak = deps_.community._activeThread();
    newer.build = [community, weak, loading]() -> QWidget* {
      auto* holder = new QWidget;
      auto* h = new QHBoxLayout(holder);
      h->setContentsMargins(kThreadPaneMetrics.statusPadding);
      KButton::Options o;
      o.secondary = true;
      auto* button = new KButton(
          QStringLiteral("threadLoadNewer"),
          [community, weak] {
            if (std::shared_ptr<ThreadConversation> t = weak.lock(); t && community)
              detach(community->loadThread(t, true), "thread newer");
          },
          o, holder);
      button->setObjectName(QStringLiteral("thread-newer"));
      button->setEnabled(!loading);
      h->addWidget(button, 0, Qt::AlignLeft);
      return holder;
    };
    rows << newer;
  }
  for (const LazyRow& r : rows) keys_ << r.key;
  list_->setRows(std::move(rows));
  // Opened around a reply: that reply stands at the top with what came
  // before it above.
  if (!centred_ && open->focusedReplyId) {
    const QString key = QStringLiteral("reply:") + *open->focusedReplyId;
    if (keys_.contains(key)) {
      centred_ = true;
      list_->ensureRowVisible(key);
      list_->verticalScrollBar()->setValue(list_->rowRect(key).top());
    }
  }
}

// Sends the field's text as a reply to the thread, and to the chosen message if there is one. On
// failure the text and the reply target stay, so the user can try again.
QCoro::Task<void> ThreadPane::send() {
  const QString text = field_->text().trimmed();
  // A second Return or click during a send stops here, so the same text does not go out twice.
  if (text.isEmpty() || sending_ || !thread()) co_return;
  QPointer<ThreadPane> self(this);
  // Set before the first wait, and the rebuild then disables the field, so the text cannot change
  // while it is being sent.
  sending_ = true;
  rebuild();
  auto done = std::make_shared<bool>(false);
  // The lambda gets copies and a guarded pointer instead of the pane's members, since the pane may
  // be gone before the send ends.
  QPointer<MessagesArea> messages(&deps_.messages);
  const std::optional<QString> replyTo = replyTarget_ ? std::optional<QString>(replyTarget_->id()) : std::nullopt;
  const QString rootId = rootId_;
  QCoro::Task<void> running = perform(
      this, [messages, text, replyTo, rootId, done] { return sendThreadReply(messages, text, replyTo, rootId, done); });
  co_await std::move(running);
  // The pane can be destroyed during the wait, so no member may be touched before this check.
  if (!self) co_return;
  if (*done) {
    field_->clear();
    replyTarget_.reset();
    // After the next frame the list ends at its newest reply.
    QTimer::singleShot(0, this, [self] {
      if (self && self->list_) self->list_->verticalScrollBar()->setValue(self->list_->verticalScrollBar()->maximum());
    });
  }
  // Reached after success and failure alike; otherwise the field and the button would stay
  // disabled.
  sending_ = false;
  rebuild();
}

void ThreadPane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).low);
  if (!inPage_) p.fillRect(QRect(0, 0, 1, height()), KivoraTheme::of(this).dividerColor);
}

// ---- the page of a narrow window ------------------------------------------------

ThreadPage::ThreadPage(ChatDeps deps, Message root, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), root_(std::move(root)) {
  const ThreadPaneMetrics& m = kThreadPaneMetrics;
  setObjectName(QStringLiteral("thread-page"));
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("thread-page-bar"));
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(m.headerPadding);
  QPointer<ThreadPage> self(this);
  auto* back = new KIcon(
      lineIcon(KLineGlyph::back), QStringLiteral("back"),
      [self] {
        if (self) self->back();
      },
      bar);
  back->setObjectName(QStringLiteral("thread-page-back"));
  h->addWidget(back);
  const QString forum = forumTitle(root_);
  QLabel* title = paneLabel(bar, forum.isEmpty() ? deps_.texts.t(QStringLiteral("chatThread")) : forum, false);
  title->setWordWrap(false);
  title->setFont(KivoraTheme::of(parent ? parent : this).text.titleMedium.font());
  h->addWidget(title, 1);
  column->addWidget(bar);
  // The arguments were moved from in the initialiser list, so the pane has to be given the page's
  // own members.
  pane_ = new ThreadPane(deps_, root_.id(), true, this);
  column->addWidget(pane_, 1);
  if (parent) {
    // The page lies over its parent without a layout, so it watches the parent's resize events to
    // keep covering it.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
}

// Covers a page destroyed without back(), for instance together with its window. Without the
// signal, openMessageThread would go on waiting.
ThreadPage::~ThreadPage() {
  if (!closing_) emit closed();
}

// Closes the page once: the flag stops a second call and keeps the destructor from sending
// closed() again.
void ThreadPage::back() {
  if (closing_) return;
  closing_ = true;
  // Only this page's own thread closes: another one opened meanwhile stays.
  ThreadConversation* open = deps_.community.activeThread();
  if (open && open->root.id() == root_.id()) deps_.community.closeThread();
  hide();
  emit closed();
  // Deletion waits for the event loop because back() may be running inside a click on the page's
  // own button or inside its key handler.
  deleteLater();
}

bool ThreadPage::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, e);
}

// Keys that a focused child leaves unhandled arrive here too, so Escape can also close the page
// from within the pane.
void ThreadPage::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    back();
    return;
  }
  QWidget::keyPressEvent(e);
}

void ThreadPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).base);
}

// Opens the thread of a message and, where popovers are not in desktop form, covers the window
// with a page. In that case the task lasts until the page closes; otherwise it ends without
// waiting for the thread to load.
QCoro::Task<void> openMessageThread(QWidget* context, ChatDeps deps, Message message) {
  if (!context) co_return;
  QPointer<QWidget> view(context);
  QPointer<CommunityArea> community(&deps.community);
  const QString id = message.id();
  detach(deps.community.openThread(message), "thread");
  if (desktopPopovers(context)) co_return;
  ThreadConversation* open = community ? community->activeThread() : nullptr;
  // The load is still running at this point, so this relies on openThread making the thread active
  // before its first wait. If it was refused or another thread is active, no page appears.
  if (!open || open->root.id() != id || !view) co_return;
  auto* page = new ThreadPage(deps, message, view->window());
  page->show();
  page->raise();
  // Focus on the page lets Escape work before anything in it has been clicked.
  page->setFocus();
  // Completes when the page goes (it tells so also when it goes with its
  // window).
  co_await qCoro(page, &ThreadPage::closed);
}

// ---- the channel's threads -------------------------------------------------------

ChannelThreadsButton::ChannelThreadsButton(ChatDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  QPointer<ChannelThreadsButton> self(this);
  KIcon::Options o;
  o.size = kThreadPaneMetrics.threadsIcon;
  button_ = new KIcon(
      lineIcon(KLineGlyph::chat), QStringLiteral("channelThreads"),
      [self] {
        if (self) detach(self->showThreads(), "channel threads");
      },
      o, this);
  button_->setObjectName(QStringLiteral("header-threads"));
  row->addWidget(button_);
  // Whether threads are offered can change with the community's state or with navigation, so the
  // button's visibility follows both.
  auto follow = [this] { setVisible(deps_.community.threadsAvailable()); };
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, follow);
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, follow);
  follow();
}

QCoro::Task<void> ChannelThreadsButton::showThreads() {
  const std::optional<Channel> channel = deps_.navigation.channel();
  if (!channel) co_return;
  QPointer<ChannelThreadsButton> self(this);
  // Remembered so that a choice made after the user has moved to another channel can be recognised
  // and dropped below.
  const QString channelId = channel->id();
  ChatDeps* deps = &deps_;
  QPointer<CommunityArea> community(&deps_.community);
  const Channel listed = *channel;
  CommunityPanelBuilder content = [deps, community, listed](CommunityPanelClose close) -> QWidget* {
    auto* async = new AsyncContent<QList<Message>>(
        [community, listed]() -> QCoro::Task<QList<Message>> { return listThreads(community, listed); },
        [deps, close](QWidget* context, const QList<Message>& roots) -> QWidget* {
          auto* list = new QWidget(context);
          auto* v = new QVBoxLayout(list);
          v->setContentsMargins(0, 0, 0, 0);
          v->setSpacing(0);
          // One time for the whole list, so the ages in its rows are measured from the same
          // moment.
          const QDateTime now = KivoraContext(context).clock().now();
          if (roots.isEmpty()) {
            QLabel* none = paneLabel(list, deps->texts.t(QStringLiteral("threadsEmpty")), true);
            none->setObjectName(QStringLiteral("channel-threads-empty"));
            v->addWidget(none);
          }
          for (const Message& root : roots) {
            QString title;
            // A poll's question comes first, then the message text, then the general word for a
            // thread, so the heading does not stay blank for a message without text.
            if (const std::optional<MessagePoll> poll = root.poll()) title = poll->question;
            if (title.isEmpty()) title = root.content();
            if (title.isEmpty()) title = deps->texts.t(QStringLiteral("chatThread"));
            QLabel* heading = paneLabel(list, title, false);
            // Limits a long root message to about two lines: with a line spacing of 17 the heading
            // is at most 36 high.
            heading->setMaximumHeight(2 * heading->fontMetrics().lineSpacing() + 2);
            KivoraTile::Options o;
            o.dense = true;
            if (field(root.json(), "thread").is_object())
              o.subtitle =
                  paneLabel(list, threadLabel(ThreadSummary(field(root.json(), "thread")), now, deps->texts.t), true);
            const Message chosen = root;
            // The value must be stored as a Message, because the any_cast after the panel closes
            // matches that exact type and gives null for another.
            o.onTap = [close, chosen] { close(std::any(chosen)); };
            auto* tile = new KivoraTile(heading, o, list);
            tile->setObjectName(QStringLiteral("thread-root-") + root.id());
            v->addWidget(tile);
          }
          return list;
        },
        false);
    async->setObjectName(QStringLiteral("channel-threads"));
    return async;
  };
  QCoro::Task<std::optional<std::any>> shown =
      showCommunityPanel(button_, std::move(content), QStringLiteral("channelThreads"), anchorRectOf(button_));
  const std::optional<std::any> chosen = co_await std::move(shown);
  // An empty result means the panel closed without a choice. The button itself may also have gone
  // while the panel was open.
  if (!self || !chosen) co_return;
  const Message* root = std::any_cast<Message>(&*chosen);
  if (!root || deps_.navigation.channelId() != channelId) co_return;
  QCoro::Task<void> opening = openMessageThread(button_, deps_, *root);
  co_await std::move(opening);
}

}  // namespace kivora
