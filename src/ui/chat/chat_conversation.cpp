/*
 * Shows one channel's message history with the composer, notices and typing line under it, and
 * turns mouse, touch, keyboard and drop input into actions on its messages. Revision signals from
 * the state areas queue one refresh, which compares two joined keys to decide whether to rebuild
 * the tile context, update the view's own message list, or both. The history view asks for rows by
 * index through buildItem: row 0 is the header, messages follow, and a last row for newer messages
 * exists while browsing. updateHistory changes the list first and then tells the view and the
 * selection how rows moved, since both count by that numbering. Asynchronous steps hold QPointers
 * and look again after a wait.
 */
#include "ui/chat/chat_conversation.h"

#include <QContextMenuEvent>
#include "ui/chat/tile_regions.h"
#include "ui/kit/context_region.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <optional>

#include "model/async/detach.h"
#include "model/records/message_ids.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/app_context_interface.h"
#include "ui/chat/chat_dates.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/dm_privacy_notice.h"
#include "ui/chat/emoji_pictures.h"
#include "model/links/link_preview_urls.h"
#include "ui/chat/history_rules.h"
#include "ui/chat/link_preview_cards.h"
#include "ui/chat/markdown_rules.h"
#include "ui/chat/message_actions.h"
#include "ui/chat/selection_toolbar.h"
#include "ui/chat/thread_pane.h"
#include "ui/chat/side_views.h"
#include "ui/chat/tile_context.h"
#include "ui/chat/tile_rules.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_field.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/typing/typing_line.h"

namespace kivora {

namespace {

// Hands the application's mouse events to the conversation, which keeps
// only the presses on its rows' part widgets.
class PartPressFilter final : public QObject {
 public:
  explicit PartPressFilter(ChatConversation* owner) : QObject(owner), owner_(owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override { return owner_->partPressFilter(watched, event); }

 private:
  ChatConversation* owner_;
};


// A 2-pixel border in the secondary colour over the whole conversation,
// letting every click and drop through.
class DropHoverFrame final : public QWidget {
 public:
  explicit DropHoverFrame(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("drop-hover"));
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const qreal width = kChatPageMetrics.dropBorder;
    p.setPen(QPen(KivoraTheme::of(this).colors.secondary, width));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the rectangle is drawn half a pen width inside the widget.
    // With a width of 2 the path lies 1 pixel in and the whole border shows; on the bare edge its
    // outer half would be clipped.
    p.drawRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
  }
};

// The local files of a drop; links to anything else are not files.
QList<PickedFile> droppedFiles(const QMimeData* mime) {
  QList<PickedFile> files;
  // No mime data or no addresses gives an empty list, which dragEnterEvent and dropEvent both take
  // as a refusal.
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    // Folders and paths that do not exist are left out here, so a drop of folders alone counts as
    // no files.
    if (!info.isFile()) continue;
    files.append(describeLocalFile(info.absoluteFilePath()));
  }
  return files;
}

// Asks before a typing style is reported, then tells the service.
QCoro::Task<void> reportTypingStyleConfirmed(QPointer<QWidget> ctx, QPointer<CommunityArea> community,
                                             QString styleId) {
  if (!ctx) co_return;
  QCoro::Task<bool> asking = confirmAction(ctx, QStringLiteral("report"));
  const bool sure = co_await std::move(asking);
  // The community area may have gone while the question was open, so it is looked at again after
  // the wait and not only before it.
  if (!sure || !community) co_return;
  QCoro::Task<Json> sending = community->reportTypingStyle(styleId, QStringLiteral("inappropriate"), QString());
  co_await std::move(sending);
}

}  // namespace

namespace {

// Layouts no built row holds, kept for a row that comes back at once (a
// rebuild in place, the selection reading a row just out of reach). The
// built rows, the build range and its keep margin, hold their own.
constexpr int kSpareLayouts = 32;

QCoro::Task<std::optional<Json>> previewOf(QPointer<CommunityArea> community, QString url) {
  if (!community) co_return std::nullopt;
  QCoro::Task<std::optional<Json>> asking = community->linkPreview(std::move(url));
  std::optional<Json> preview = co_await std::move(asking);
  co_return preview;
}

// A message's id as the service sent it, without making a text of it.
const std::string* idOf(const Message& m) {
  // The pointer leads into the message's own record and is valid only while that record lives. An
  // id that is not a string gives null, and callers then fall back to comparing id().
  const Json& id = field(m.json(), "id");
  return id.is_string() ? &id.get_ref<const std::string&>() : nullptr;
}

// Where the message with the id `wanted` stands, if halving over the
// history finds it: the history runs oldest first and the service's ids
// grow with time. Nothing where a step meets an id that is no number, or
// the id is not where that order puts it.
std::optional<qsizetype> searchOrderedId(const QList<Message>& messages, const QString& wanted) {
  // The range is half open, from lo up to but not including hi. With the ids 10, 20, 30, 40 and 20
  // wanted, the first middle is position 2 (30, too large), hi becomes 2, and the next middle is
  // position 1, the match. An empty history never enters the loop.
  qsizetype lo = 0, hi = messages.size();
  while (lo < hi) {
    const qsizetype mid = lo + (hi - lo) / 2;
    const std::optional<int> order = compareDecimalIds(messages[mid].id(), wanted);
    if (!order) return std::nullopt;
    // Ids that compare equal as numbers must also match as text. If they do not, the answer is
    // nothing and rowOfMessage goes on to its walk.
    if (*order == 0) return messages[mid].id() == wanted ? std::optional<qsizetype>(mid) : std::nullopt;
    if (*order < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return std::nullopt;
}

// Tries the cheapest test first: the same record, then the raw id strings, then id() as a text. An
// edited copy has another record but the same id, so it still counts as the same message here.
bool sameMessage(const Message& a, const Message& b) {
  if (&a.json() == &b.json()) return true;
  const std::string* x = idOf(a);
  const std::string* y = idOf(b);
  if (x && y) return *x == *y;
  return a.id() == b.id();
}

// Where each message of `next` stood in `previous` (-1: new). The common
// changes cost a walk from each end: a page above, messages below, an edit.
std::vector<int> matchMessages(const QList<Message>& previous, const QList<Message>& next) {
  // With previous A, B, C and next X, A, B, C the head walk stops at once, the tail walk matches
  // three, and the result is -1, 0, 1, 2. The hash below is not needed then, because no old
  // message is left over.
  const qsizetype o = previous.size();
  const qsizetype n = next.size();
  std::vector<int> out(std::size_t(n), -1);
  qsizetype head = 0;
  while (head < o && head < n && sameMessage(previous[head], next[head])) {
    out[std::size_t(head)] = int(head);
    ++head;
  }
  qsizetype tail = 0;
  // The tail stops where the head ended in either list, so no position is matched twice when the
  // lists overlap completely.
  while (tail < o - head && tail < n - head && sameMessage(previous[o - 1 - tail], next[n - 1 - tail])) {
    out[std::size_t(n - 1 - tail)] = int(o - 1 - tail);
    ++tail;
  }
  // Only when both lists have an unmatched middle can a message have moved, so only then is a hash
  // built. If an id stands twice in the old middle, its later position wins; an id not found stays
  // -1.
  if (head + tail < n && head + tail < o) {
    QHash<QString, int> at;
    for (qsizetype i = head; i < o - tail; ++i) at.insert(previous[i].id(), int(i));
    for (qsizetype i = head; i < n - tail; ++i) out[std::size_t(i)] = at.value(next[i].id(), -1);
  }
  return out;
}

// How the history changed between two looks: `count` messages inserted or
// removed at position `at`, the same messages (some of them replaced by
// newer copies), or anything else. The walk compares the lists' records by
// identity from each end and stops at the first difference; a newer copy
// of a message it passes (an edit) replaces the one `mine` holds, so one
// walk both finds the change and brings the unchanged places up to date.
struct HistoryChange {
  enum class Kind { remap, inserted, removed, inPlace };
  Kind kind = Kind::remap;
  qsizetype at = 0;
  qsizetype count = 0;
};

// From A, B, C to A, B, C, D the head is 3 and the tail 0: one inserted at 3. From A, B, C to A, C
// the head is 1 and the tail 1: one removed at 1. If the two walks together do not cover the
// shorter list, the kind stays remap. Two empty lists count as inPlace.
HistoryChange historyChange(QList<Message>& mine, const QList<Message>& next) {
  const qsizetype o = mine.size();
  const qsizetype n = next.size();
  const qsizetype shortest = std::min(o, n);
  auto same = [&](qsizetype i, qsizetype j) {
    const Message& held = mine.at(i);
    const Message& now = next.at(j);
    if (&held.json() == &now.json()) return true;
    if (!sameMessage(held, now)) return false;
    // `held` refers into `mine`, so it must not be read as the old copy after this. An edit taken
    // here before the walk ends in a remap does no harm, because followHistory then replaces the
    // whole list.
    mine[i] = now;
    return true;
  };
  qsizetype head = 0;
  while (head < shortest && same(head, head)) ++head;
  qsizetype tail = 0;
  while (tail < o - head && tail < n - head && same(o - 1 - tail, n - 1 - tail)) ++tail;
  HistoryChange c;
  c.at = head;
  if (o == n && head + tail == o) {
    c.kind = HistoryChange::Kind::inPlace;
  } else if (n > o && head + tail == o) {
    c.kind = HistoryChange::Kind::inserted;
    c.count = n - o;
  } else if (o > n && head + tail == n) {
    c.kind = HistoryChange::Kind::removed;
    c.count = o - n;
  }
  return c;
}

// A copy of `from` that shares none of its storage.
QList<Message> ownCopy(const QList<Message>& from) {
  // Returning `from` itself would share its storage, since QList copies only on write. Appending
  // the range to a new list gives it storage of its own.
  QList<Message> out;
  out.reserve(from.size());
  out.append(from.cbegin(), from.cend());
  return out;
}

// Brings the view's own list to `next` after `change` (whose walk already
// took the edits), copying only the messages that came. The view never
// shares the store's list: the store changes its history in place while
// nobody else holds it, and a shared copy here would make every arrival
// copy the whole history there.
void followHistory(QList<Message>& mine, const QList<Message>& next, const HistoryChange& change) {
  switch (change.kind) {
    case HistoryChange::Kind::remap:
      mine = ownCopy(next);
      return;
    case HistoryChange::Kind::inserted:
      // The position is compared with the size before anything is added, so a first page into an
      // empty list also takes the append path. In the other branch, three messages at 0 are
      // inserted as 2, 1, 0, each at position 0, and end up in the order 0, 1, 2.
      if (change.at == mine.size()) {
        for (qsizetype i = change.at; i < change.at + change.count; ++i) mine.append(next[i]);
      } else {
        // Newest first, so a page above everything goes in at the front a
        // message at a time without moving the rest.
        for (qsizetype i = change.at + change.count - 1; i >= change.at; --i) mine.insert(change.at, next[i]);
      }
      break;
    case HistoryChange::Kind::removed:
      mine.remove(change.at, change.count);
      break;
    case HistoryChange::Kind::inPlace:
      break;
  }
}

QCoro::Task<void> loadPage(QPointer<ChatConversation> view, QPointer<MessagesArea> messages, bool newer) {
  if (!messages) co_return;
  QCoro::Task<void> loading = messages->history(newer);
  co_await std::move(loading);
}

QCoro::Task<void> reselect(QPointer<NavigationArea> navigation, Channel channel, bool stayInChat) {
  if (!navigation) co_return;
  ChannelSelection options;
  options.stayInChat = stayInChat;
  QCoro::Task<void> selecting = navigation->selectChannel(std::move(channel), options);
  co_await std::move(selecting);
}

QWidget* hoverButtons(QWidget* parent, QList<KIcon*>& icons) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("message-hover-bar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  setThemedStyleSheet(bar, [](const KivoraTheme& t) {
    return QStringLiteral("#message-hover-bar { background: %1; border-radius: 8px; }")
        .arg(cssColor(t.colors.surfaceContainerHighest));
  });
  auto* row = new QHBoxLayout(bar);
  const double pad = kMessageTileMetrics.hoverBarPadding;
  row->setContentsMargins(int(pad), int(pad), int(pad), int(pad));
  row->setSpacing(0);
  // The icons arrive without a parent. Adding them to the bar's layout makes the bar their parent,
  // which then owns and deletes them.
  for (KIcon* icon : icons) row->addWidget(icon);
  bar->hide();
  return bar;
}

}  // namespace

// Builds the column from top to bottom, then the hover bar, then the connections, and fills
// everything with one direct refresh. The refresh uses the view, composer, notices and typing line
// without null checks, so all of them have to exist before it runs.
ChatConversation::ChatConversation(ChatDeps deps, bool compact, bool narrow, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), compact_(compact), narrow_(narrow), selection_(*this) {
  setObjectName(QStringLiteral("chat-conversation"));
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Made before the history: the rows it still holds when the view goes
  // delete their parts themselves.
  keeper_ = new PartKeeper(this);
  auto* history = new QWidget(this);
  stack_ = new QStackedLayout(history);
  view_ = new HistoryView(this, history);
  view_->setObjectName(QStringLiteral("conversation-history"));
  // Two filters with different uses: mouse events arrive at the viewport, while the copy key can
  // arrive at either the viewport or the view.
  view_->viewport()->installEventFilter(this);
  view_->installEventFilter(this);
  // A message's parts (pictures, players) are widgets of their own over the
  // rows: a touch press on them is seen here too, for the long press.
  partPresses_ = new PartPressFilter(this);
  // Installed on the application, so it sees the events of widgets all over the program;
  // partPressFilter has to turn away foreign ones early. The destructor must remove it before the
  // members go.
  qApp->installEventFilter(partPresses_);
  view_->viewport()->setFocusPolicy(Qt::ClickFocus);
  stack_->addWidget(view_);
  block_ = new QWidget(history);
  block_->setObjectName(QStringLiteral("history-block"));
  auto* blockColumn = new QVBoxLayout(block_);
  blockColumn->addStretch(1);
  blockText_ = new QLabel(block_);
  blockText_->setAlignment(Qt::AlignCenter);
  blockText_->setWordWrap(true);
  blockColumn->addWidget(blockText_);
  blockLatest_ = new KButton(
      QStringLiteral("historyLatest"), [this] { showLatest(); }, KButton::Options{std::nullopt, true}, block_);
  auto* latestRow = new QHBoxLayout;
  latestRow->addStretch(1);
  latestRow->addWidget(blockLatest_);
  latestRow->addStretch(1);
  blockColumn->addLayout(latestRow);
  blockColumn->addStretch(1);
  stack_->addWidget(block_);
  welcomeHolder_ = new QWidget(history);
  new QVBoxLayout(welcomeHolder_);
  welcomeHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(welcomeHolder_);
  column->addWidget(history, 1);

  // Made first: its failed-draft banner stands above the notices.
  composer_ = new Composer(deps_, compact_, narrow_, this);
  connect(composer_, &Composer::sent, this, [this] { jumpToNewest(); });
  column->addWidget(composer_->failedBanner());
  privacy_ = new DmPrivacyNotice(
      deps_, [this] { return composer_ ? composer_->field()->text() : QString(); }, this);
  connect(composer_->field(), &QPlainTextEdit::textChanged, privacy_, [this] { privacy_->refresh(); });
  column->addWidget(privacy_);
  ageButton_ = new KButton(
      QStringLiteral("ageVerifyNow"), [this] { deps_.session.verifyAge(); }, KButton::Options{}, this);
  ageRow_ = new QHBoxLayout;
  ageRow_->addWidget(ageButton_);
  ageRow_->addStretch(1);
  column->addLayout(ageRow_);
  failure_ = new QLabel(this);
  failure_->setObjectName(QStringLiteral("chat-failure"));
  failure_->setWordWrap(true);
  setThemedTextColor(failure_, [](const KivoraTheme& t) { return t.colors.error; });
  {
    QFont f = failure_->font();
    f.setPixelSize(12);
    failure_->setFont(f);
  }
  column->addWidget(failure_);
  column->addWidget(composer_);
  // Reads the composer's margin and sets it on failure_ and ageRow_, so it can only run once these
  // three exist.
  alignWithComposer();
  {
    QPointer<ChatConversation> self(this);
    typing_ = new ChatTypingIndicator(
        deps_, !desktopPopovers(this),
        [self](QString styleId) {
          if (!self) return;
          QPointer<CommunityArea> community(&self->deps_.community);
          QPointer<QWidget> ctx(self.data());
          // The lambda is no coroutine itself: it passes its captures as arguments to one, whose
          // frame then owns copies. A coroutine lambda would read captures from the closure, which
          // may be gone by the time it resumes. The other actions in this class follow the same
          // pattern.
          KAction step = [ctx, community, styleId]() -> QCoro::Task<void> {
            return reportTypingStyleConfirmed(ctx, community, styleId);
          };
          detach(perform(self, std::move(step), true), "typing style report");
        },
        this);
    column->addWidget(typing_);
  }
  setAcceptDrops(true);
  dropFrame_ = new DropHoverFrame(this);

  QList<KIcon*> icons;
  // The icons are made without a handler and get theirs below, because the reaction and more
  // handlers need the pointer to their own button for the anchor.
  KIcon::Options small;
  small.size = kMessageTileMetrics.hoverBarIcon;
  auto* react = new KIcon(lineIcon(KLineGlyph::emoji), QStringLiteral("reaction"), nullptr, small);
  react->setObjectName(QStringLiteral("hover-reaction"));
  hoverThread_ = new KIcon(lineIcon(KLineGlyph::forum), QStringLiteral("threadRespond"), nullptr, small);
  hoverThread_->setObjectName(QStringLiteral("hover-thread"));
  hoverReply_ = new KIcon(lineIcon(KLineGlyph::chat), QStringLiteral("reply"), nullptr, small);
  hoverReply_->setObjectName(QStringLiteral("hover-reply"));
  auto* more = new KIcon(lineIcon(KLineGlyph::more), QStringLiteral("message"), nullptr, small);
  more->setObjectName(QStringLiteral("hover-more"));
  icons << react << hoverThread_ << hoverReply_ << more;
  hoverBar_ = hoverButtons(view_->viewport(), icons);
  // The message and the anchor are copied at the press. hovered_ and the bar's place can change
  // while the picker is open, and the reaction has to go to the message that was pressed.
  react->setOnPressed([this, react] {
    const std::optional<qsizetype> at = positionOfRow(hovered_);
    if (!at) return;
    const QPointer<QWidget> ctx(this);
    const MessageActionHandles h = MessageActionHandles::of(deps_);
    const Message m = messages_[*at];
    const QRectF anchor = anchorRectOf(react);
    KAction step = [ctx, h, m, anchor] { return pickReaction(ctx, h, m, anchor); };
    detach(perform(this, std::move(step)), "reaction");
  });
  hoverThread_->setOnPressed([this] {
    if (const std::optional<qsizetype> at = positionOfRow(hovered_))
      detach(openMessageThread(this, deps_, messages_[*at]), "thread");
  });
  hoverReply_->setOnPressed([this] {
    if (const std::optional<qsizetype> at = positionOfRow(hovered_)) setReplyTo(messages_[*at]);
  });
  more->setOnPressed([this, more] {
    openActions(hovered_, desktopPopovers(this) ? std::optional<QRectF>(anchorRectOf(more)) : std::nullopt);
  });

  // Built rows get a pointer to rowPaint_ and ask it for hover and selection by row number. A
  // change of either therefore needs only a repaint, not a new row, as long as each row's index is
  // kept current in updateHistory.
  rowPaint_.hovered = [this](int row) { return row == hovered_; };
  rowPaint_.selection = [this](int row) { return selection_.rangeOf(row); };
  connect(view_, &HistoryView::nearOldestEnd, this, [this] { loadOlder(); });
  connect(view_, &HistoryView::scrolled, this, [this] {
    placeHoverBar();
    // Rows the scroll left behind gave their layouts back.
    trimLayouts();
  });

  // The areas' revisions all lead to the same queued refresh, so changes in several areas at once
  // cost one pass.
  auto listen = [this](ValueSignalBase& signal) {
    connect(&signal, &ValueSignalBase::changed, this, [this] { scheduleRefresh(); });
  };
  listen(deps_.messages.revision());
  listen(deps_.navigation.revision());
  listen(deps_.session.revision());
  listen(deps_.community.revision());
  listen(deps_.desktop.revision());
  if (deps_.notifier) connect(deps_.notifier, SIGNAL(notified()), this, SLOT(update()));
  // deps_ holds a plain pointer, so it is cleared when the notifier goes and nobody reads a stale
  // address from it.
  if (deps_.notifier) connect(deps_.notifier, &QObject::destroyed, this, [this] { deps_.notifier = nullptr; });
  refreshNow();
  // After the first frame the list opens at its newest end.
  QPointer<ChatConversation> self(this);
  KivoraContext(this).clock().singleShot(0, [self] {
    if (self && self->view_->hasPosition()) self->view_->scrollToBottom();
    if (self) self->pageWhileTopShows();
  });
}

ChatConversation::~ChatConversation() {
  // Deleted by hand because, as a child, it would go only in the base class destructor, after this
  // class's members. Until then an application event could still reach partPressFilter and read
  // them. The two filters below are removed for the same reason: tearing down the view can still
  // send events.
  delete partPresses_;
  view_->viewport()->removeEventFilter(this);
  view_->removeEventFilter(this);
}

double ChatConversation::sideMargin() const {
  return compact_ ? kHistoryMetrics.compactSideMargin : kHistoryMetrics.sideMargin;
}

// The header row always counts, even without messages. Three messages give 4 rows, or 5 while
// browsing, where row 4 is the one for newer messages.
int ChatConversation::itemCount() const { return int(messages_.size()) + 1 + (browsing_ ? 1 : 0); }

// Row 1 is position 0. The header, the row for newer messages and -1 for no row all give nothing,
// so callers can pass hovered_ or the result of itemAt without a check of their own.
std::optional<qsizetype> ChatConversation::positionOfRow(int row) const {
  if (row < 1 || row > messages_.size()) return std::nullopt;
  return qsizetype(row - 1);
}

// Gives a row, not a position in messages_, hence the + 1. The result is -1 when the message is
// not in the loaded history.
int ChatConversation::rowOfMessage(const QString& id) const {
  const std::string wanted = id.toStdString();
  // Most ids are found by halving; anything else (a local id, a history
  // out of order) is looked for by the walk from the newest end.
  if (const std::optional<qsizetype> at = searchOrderedId(messages_, id)) return int(*at) + 1;
  for (qsizetype i = messages_.size() - 1; i >= 0; --i) {
    const std::string* have = idOf(messages_[i]);
    if (have ? *have == wanted : messages_[i].id() == id) return int(i) + 1;
  }
  return -1;
}

// Null for a row that is not built and for the two kinds of row that are no message, so each
// caller has to check it.
MessageRow* ChatConversation::messageRow(int row) const { return dynamic_cast<MessageRow*>(view_->builtItem(row)); }

TileOptions ChatConversation::optionsFor(qsizetype position) const {
  const HistoryRowFacts facts = historyRowFacts(messages_, position, readMark_);
  TileOptions o;
  o.grouped = facts.grouped;
  o.daySeparator = facts.daySeparator;
  o.newMarker = facts.newMarker;
  o.compact = compact_;
  o.showThreads = true;
  o.sideMargin = sideMargin();
  const Message& m = messages_[position];
  // The key holds the edit time besides the id, so a message edited after its spoilers were
  // revealed hides them again.
  o.revealSpoilers = revealed_.contains(m.id() + QLatin1Char('|') + stringAt(m.json(), "edited_at"));
  return o;
}

// Finds a layout by record address, whole-pixel width, a bit set of options, theme and language,
// or makes one. Grouped with a new marker, for example, gives 1 | 4 = 5. The side margin is left
// out because it follows compact, and showThreads because it is fixed; any other option that
// starts to vary has to join the key, or a stale layout would be found.
std::shared_ptr<MessageTileLayout> ChatConversation::layoutFor(qsizetype position, double width) {
  const Message& m = messages_[position];
  const TileOptions o = optionsFor(position);
  const LayoutKey key{&m.json(), int(width),
                      (o.grouped ? 1 : 0) | (o.daySeparator ? 2 : 0) | (o.newMarker ? 4 : 0) |
                          (o.revealSpoilers ? 8 : 0) | (o.compact ? 16 : 0),
                      context_.theme, context_.language};
  if (const auto it = layouts_.constFind(key); it != layouts_.cend()) return *it;
  auto layout = std::make_shared<MessageTileLayout>(m, o, context_, width);
  ++layoutsMade_;
  layouts_.insert(key, layout);
  layoutOrder_.push_back(key);
  trimLayouts();
  return layout;
}

// layoutOrder_ lists keys by age, so the walk meets the oldest first. With 20 built rows the limit
// is 52 keys. If all remaining layouts are in use, the walk ends above the limit rather than drop
// one.
void ChatConversation::trimLayouts() {
  // The cache keeps the records it lays out alive, so an address is never
  // reused for another message while its key is held. Off screen, beyond
  // the rows the view keeps built, a message costs its height entry only:
  // the oldest layouts no row holds go.
  const int limit = view_->builtCount() + kSpareLayouts;
  if (int(layoutOrder_.size()) <= limit) return;
  for (auto it = layoutOrder_.begin(); it != layoutOrder_.end() && int(layoutOrder_.size()) > limit;) {
    const auto found = layouts_.constFind(*it);
    // The cache itself holds one reference, so more than one means that somebody else uses the
    // layout. This also protects the one layoutFor has just inserted, which its local pointer
    // still holds. A key whose layout was already dropped by an arrived picture or preview is
    // simply removed from the order.
    if (found != layouts_.cend() && found.value().use_count() > 1) {
      ++it;
      continue;
    }
    layouts_.remove(*it);
    it = layoutOrder_.erase(it);
  }
}

// Makes the row for an index. The header and the row for newer messages are handled first, as
// positionOfRow knows neither, and an index beyond the list gives null. The callbacks of the newer
// row hold a QPointer because they run later.
std::unique_ptr<HistoryItem> ChatConversation::buildItem(int index, double width, QWidget* viewport) {
  ++rowsBuilt_;
  if (index == 0) {
    const std::optional<Channel> channel = deps_.navigation.channel();
    const QString oldest = messages_.isEmpty() ? QString() : messageDate(messages_.first().time(), context_.language);
    // Until the history reached its first message the header would stand
    // over a gap of messages still to come.
    if (!browsing_ && !(channel && deps_.messages.historyComplete(channel->id())))
      return std::make_unique<PendingStartRow>(KivoraTheme::of(this), deps_.texts.t(QStringLiteral("historyLoading")));
    std::optional<User> person;
    // Only a direct message has a person to show in the header; in other channels it stays empty.
    if (channel && channel->type() == QLatin1String("dm"))
      if (const std::optional<SharedJson> r = channel->recipient()) person = User(*r);
    return std::make_unique<WelcomeRow>(KivoraTheme::of(this), channel ? channel->name() : QString(),
                                        channel ? channel->topic() : QString(), oldest, width, sideMargin(), browsing_,
                                        std::move(person), viewport);
  }
  if (browsing_ && index == itemCount() - 1) {
    QPointer<ChatConversation> self(this);
    return std::make_unique<NewerRow>(
        viewport, hasNewer_, loadingHistory_,
        [self] {
          if (self) self->loadNewer();
        },
        [self] {
          if (self) self->showLatest();
        });
  }
  const std::optional<qsizetype> position = positionOfRow(index);
  if (!position) return nullptr;
  std::shared_ptr<MessageTileLayout> layout = layoutFor(*position, width);
  const bool entrance = arrivals_.take(messages_[*position].id());
  // make_unique takes its arguments by reference, so `layout` still holds its object while
  // mentionsViewer() is read in the same call. Passed straight to a constructor that takes it by
  // value, it could already be empty at that point.
  return std::make_unique<MessageRow>(index, std::move(layout), context_, viewport, KivoraContext(this).clock(),
                                      entrance, layout->mentionsViewer(), &rowPaint_);
}

bool ChatConversation::selectable(int row) const {
  const std::optional<qsizetype> at = positionOfRow(row);
  return at.has_value();
}

// The const_cast is there because layoutFor may fill the cache. The viewport's width is used so
// that a built row's layout is found instead of a second one made. Rows that are no message have
// length 0, so a selection across them adds nothing.
int ChatConversation::textLength(int row) const {
  const std::optional<qsizetype> at = positionOfRow(row);
  if (!at) return 0;
  auto layout = const_cast<ChatConversation*>(this)->layoutFor(*at, view_->viewport()->width());
  return layout->body() ? layout->body()->length() : int(layout->text().size());
}

// Takes positions in the same counting as textLength: within the body if there is one, else within
// the layout's plain text.
QString ChatConversation::textOf(int row, int from, int to) const {
  const std::optional<qsizetype> at = positionOfRow(row);
  if (!at) return QString();
  auto layout = const_cast<ChatConversation*>(this)->layoutFor(*at, view_->viewport()->width());
  if (layout->body()) return layout->body()->textBetween(from, to);
  return layout->text().mid(from, to - from);
}

// The flag turns several changes in one turn of the event loop into one refresh. Since the call is
// queued on this object, Qt drops it if the view goes first.
void ChatConversation::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { refresh(); }, Qt::QueuedConnection);
}

void ChatConversation::refreshNow() { refresh(); }

void ChatConversation::refresh() {
  // Cleared before any work, so that a change signalled while the refresh runs queues another one
  // instead of being lost.
  refreshQueued_ = false;
  const std::optional<Channel> channel = deps_.navigation.channel();
  const std::optional<Guild> guild = deps_.navigation.guild();
  const std::optional<User>& user = deps_.session.user();
  // Joins the state that tiles, header and notices are drawn from beyond the messages themselves.
  // A new input to any of them has to be added here, or its change will not show. The separator
  // keeps neighbouring parts apart: without it 1 and 23 would read the same as 12 and 3.
  const QString viewKey =
      QStringList{QString::number(deps_.languageRevision ? deps_.languageRevision() : 0),
                  channel ? channel->id() : QString(),
                  channel ? channel->dmSendCode().value_or(QString()) : QString(),
                  channel ? QString::number(isTrue(channel->json(), "dm_can_request_friend")) : QString(),
                  QString::number(deps_.messages.channelRevision()),
                  deps_.session.failure().value_or(QString()),
                  user ? user->id() : QString(),
                  guild ? stringAt(guild->json(), "owner_id") : QString(),
                  QString::number(deps_.desktop.revision().value()),
                  QString::number(deps_.community.relationshipsRevision()),
                  QString::number(deps_.community.guildsRevision()),
                  QString::number(deps_.community.dmsRevision()),
                  QString::number(deps_.community.membersRevision()),
                  QString::number(deps_.community.guildEmojisRevision()),
                  QString::number(deps_.community.threadsAvailable())}
          .join(QLatin1Char('\x1f'));
  const bool viewChanged = viewKey != viewKey_;
  if (viewChanged) {
    viewKey_ = viewKey;
    rebuildContext();
  }
  const std::optional<QString>& jump = deps_.messages.jumpMessageId();
  // Covers what only the history needs, so an arriving message does not rebuild the context or all
  // rows. The jump target is part of it, which is how a jump within an unchanged history gets to
  // updateHistory.
  const QString historyKey = QStringList{QString::number(deps_.messages.messageRevision()),
                                         jump.value_or(QString()),
                                         channel ? channel->id() : QString(),
                                         QString::number(deps_.messages.browsingMessageContext()),
                                         QString::number(deps_.messages.loadingMessageContext()),
                                         QString::number(deps_.messages.hasNewerContext()),
                                         QString::number(channel && deps_.messages.historyComplete(channel->id()))}
                                 .join(QLatin1Char('\x1f'));
  if (viewChanged || historyKey != historyKey_) {
    historyKey_ = historyKey;
    updateHistory();
  }
  // The order matters: the context is renewed first, the list second and the rows last, so that
  // rebuildAll builds from the new context and the new messages.
  if (viewChanged) {
    updateChrome();
    view_->rebuildAll();
  }
}

// Empties the layout cache and makes the context for new layouts. Rows already built keep their
// old layouts through shared pointers, so a caller has to have the view rebuild them afterwards,
// as refresh and changeEvent do.
void ChatConversation::rebuildContext() {
  layouts_.clear();
  layoutOrder_.clear();
  if (!emoji_) {
    emoji_ = new EmojiPictures(KivoraContext::find(this), int(kMessageTileMetrics.emoji * devicePixelRatioF()), this);
    connect(emoji_, &EmojiPictures::arrived, this, [this](const QString& address) {
      for (int row : view_->builtIndexes())
        if (MessageRow* r = messageRow(row); r && r->layout()->pictures().contains(address)) {
          // The layout keeps its size; only the picture inside changes.
          for (auto it = layouts_.begin(); it != layouts_.end();) {
            if (it.value() == r->layout())
              it = layouts_.erase(it);
            else
              ++it;
          }
          view_->itemChanged(row);
        }
    });
  }
  const std::optional<User>& user = deps_.session.user();
  const QString userId = user ? user->id() : QString();
  // The cards belong to one account. Another user gets a new set, so previews fetched for one are
  // not shown to the other, and deleting the old set also ends its connection.
  if (!previews_ || previews_->userId() != userId) {
    delete previews_;
    const QPointer<CommunityArea> community(&deps_.community);
    previews_ = new LinkPreviewCards(
        userId, [community](QString url) { return previewOf(community, url); }, this);
    connect(previews_, &LinkPreviewCards::arrived, this, [this](const QString& url) {
      for (int row : view_->builtIndexes()) {
        MessageRow* r = messageRow(row);
        if (!r || !messagePreviewUrls(r->layout()->message().content()).contains(url)) continue;
        // The cached layout was measured without the preview. It has to leave the cache before
        // itemChanged, or the rebuilt row would find the same layout again.
        for (auto it = layouts_.begin(); it != layouts_.end();) {
          if (it.value() == r->layout())
            it = layouts_.erase(it);
          else
            ++it;
        }
        view_->itemChanged(row);
      }
    });
  }
  context_ = makeTileContext(deps_, this, emoji_, previews_);
  context_.threadChips = true;
  context_.keeper = keeper_;
}

// Works in a fixed order: find the change against the old list, take the new list and flags,
// choose the page to show, tell the view and the selection how rows moved, then rebuild the rows
// whose look changed. The old row count and browsing flag are read first because the steps after
// overwrite what they come from.
void ChatConversation::updateHistory() {
  const std::optional<Channel> channel = deps_.navigation.channel();
  const std::optional<QString> channelId = channel ? std::optional<QString>(channel->id()) : std::nullopt;
  QList<Message> next = deps_.messages.messages();
  const bool browsing = deps_.messages.browsingMessageContext();
  const int oldCount = itemCount();
  const bool oldBrowsing = browsing_;
  // The common changes touch one place of the history: messages that
  // arrived at the bottom, an older page at the top, a deletion, edits in
  // place. Those move the view's rows by a count; anything else maps every
  // row anew.
  const bool sameRows = channelId == channelId_ && browsing == oldBrowsing && view_->itemCount() == oldCount;
  HistoryChange change = sameRows ? historyChange(messages_, next) : HistoryChange{};
  std::vector<int> rows;
  if (change.kind == HistoryChange::Kind::remap) {
    // Holds for each new row the old row it was, or -1 for a new one. Messages A, B turning into
    // B, C give 0, 2, -1: the header stays, B was row 2, C is new. In another channel everything
    // stays -1, so nothing is carried over.
    rows.assign(std::size_t(next.size() + 1 + (browsing ? 1 : 0)), -1);
    if (channelId == channelId_) {
      rows[0] = 0;
      const std::vector<int> positions = matchMessages(messages_, next);
      for (std::size_t i = 0; i < positions.size(); ++i) rows[i + 1] = positions[i] < 0 ? -1 : positions[i] + 1;
      if (browsing && oldBrowsing) rows.back() = oldCount - 1;
    }
  }
  arrivals_.update(channelId, next);
  channelId_ = channelId;
  followHistory(messages_, next, change);
  browsing_ = browsing;
  const bool hadNewer = hasNewer_;
  hasNewer_ = deps_.messages.hasNewerContext();
  loadingContext_ = deps_.messages.loadingMessageContext();
  const std::optional<User>& viewer = deps_.session.user();
  // Set before the rows are compared below, because optionsFor uses it through historyRowFacts,
  // which decides where the new marker stands.
  readMark_ = HistoryReadMark{channel && channel->unread(), viewer ? viewer->id() : QString(),
                              channel ? stringAt(channel->json(), "last_read_id") : QString()};

  if (messages_.isEmpty() && browsing_) {
    blockText_->setText(
        deps_.texts.t(loadingContext_ ? QStringLiteral("historyLoading") : QStringLiteral("historyUnavailable")));
    blockLatest_->setVisible(!loadingContext_);
    stack_->setCurrentWidget(block_);
  } else if (messages_.isEmpty()) {
    // A fresh welcome each time: it reads the state once per build. With no
    // channel open it still stands there, untitled, so the pane is never bare.
    delete welcome_;
    welcome_ = new ChannelWelcome(deps_, welcomeHolder_);
    welcomeHolder_->layout()->addWidget(welcome_);
    stack_->setCurrentWidget(welcomeHolder_);
  } else {
    stack_->setCurrentWidget(view_);
  }
  // The + 1 turns a message position into a row, past the header. A message arriving below 100
  // others has position 100 and becomes row 101. The selection must hear of the same move as the
  // view, or it would mark other messages.
  switch (change.kind) {
    case HistoryChange::Kind::remap:
      view_->itemsChanged(rows);
      selection_.renumber(rows);
      break;
    case HistoryChange::Kind::inserted:
      view_->itemsInserted(int(change.at) + 1, int(change.count));
      selection_.rowsInserted(int(change.at) + 1, int(change.count));
      break;
    case HistoryChange::Kind::removed:
      view_->itemsRemoved(int(change.at) + 1, int(change.count));
      selection_.rowsRemoved(int(change.at) + 1, int(change.count));
      break;
    case HistoryChange::Kind::inPlace:
      break;
  }
  // Rows whose message or look changed are built again; the others keep
  // their layouts and child views.
  for (int row : view_->builtIndexes()) {
    // The index is set even when the row is kept: after an insertion above it, the row would
    // otherwise ask rowPaint_ about its old number and paint another row's hover or selection.
    if (MessageRow* r = messageRow(row)) {
      const std::optional<qsizetype> at = positionOfRow(row);
      r->setIndex(row);
      if (!at || !r->shows(&messages_[*at].json(), optionsFor(*at), view_->viewport()->width()))
        view_->itemChanged(row);
    } else if (row == 0 || (browsing_ && row == itemCount() - 1 && hadNewer != hasNewer_)) {
      // The header is renewed each time, as its text depends on the oldest message and on whether
      // the start is reached. The last row changes only with hasNewer_; loadNewer renews it itself
      // when loading starts and ends.
      view_->itemChanged(row);
    }
  }
  if (hovered_ >= itemCount()) hovered_ = -1;
  placeHoverBar();
  const std::optional<QString>& jump = deps_.messages.jumpMessageId();
  // revealedJump_ remembers the jump already under way, so that further history changes do not
  // start a second one for the same message. revealMessage resets it when it gives up, which lets
  // the next change try again.
  if (jump && jump != revealedJump_) {
    revealedJump_ = jump;
    jumpSteps_ = 0;
    revealMessage(*jump, 0);
  }
  pageWhileTopShows();
}

// Fills a history too short to scroll, one page at a time: each page that arrives changes the
// history, and updateHistory calls this again. It ends when the view can scroll, the start is
// reached or the oldest message stays the same. The check waits a turn so that the view can take
// up the new rows first.
void ChatConversation::pageWhileTopShows() {
  QPointer<ChatConversation> self(this);
  KivoraContext(this).clock().singleShot(0, [self] {
    if (!self) return;
    ChatConversation& c = *self;
    // A history shorter than the view never scrolls, so nothing else would
    // ask for the page that tells whether the channel's start is reached.
    if (c.browsing_ || !c.channelId_ || c.messages_.isEmpty() || !c.isVisible()) return;
    if (c.deps_.messages.historyComplete(*c.channelId_) || !c.view_->hasPosition()) return;
    if (c.view_->maxScrollTop() > 0) return;
    // Once per oldest message: a failed page is not asked for again and
    // again, only after the history moved.
    const QString oldest = *c.channelId_ + QLatin1Char('|') + c.messages_.constFirst().id();
    if (oldest == c.autoPagedFrom_) return;
    c.autoPagedFrom_ = oldest;
    c.loadOlder();
  });
}

void ChatConversation::updateChrome() {
  const std::optional<QString>& failure = deps_.session.failure();
  failure_->setText(failure.value_or(QString()));
  failure_->setVisible(failure.has_value());
  const std::optional<User>& user = deps_.session.user();
  // The button shows only for a signed-in user for whom teen() is false, and only while the
  // failure is exactly this text in the current language. The failure is recognised by its
  // wording, so both must come from the same text key.
  ageButton_->setVisible(user && !user->teen() && failure &&
                         *failure == deps_.texts.t(QStringLiteral("ageVerificationRequired")));
  privacy_->refresh();
  composer_->refresh();
  {
    const std::optional<Channel> open = deps_.navigation.channel();
    typing_->setSuppressed(open && open->dmSendCode().has_value());
    typing_->setCompact(!desktopPopovers(this));
  }
  blockLatest_->retranslate();
}

// Brings a message into view in steps, each in its own turn of the event loop. A step scrolls to
// where the row should stand, which lets the view build rows there, and the next one checks
// whether the target is among them. Once it is, the jump is cleared and the rest of the way is
// animated; the attempts are limited by jumpSteps.
void ChatConversation::revealMessage(QString id, int attempt) {
  QPointer<ChatConversation> self(this);
  KivoraContext(this).clock().singleShot(0, [self, id, attempt] {
    if (!self) return;
    ChatConversation& c = *self;
    // A newer jump, or none, ends this one.
    if (c.deps_.messages.jumpMessageId() != id) return;
    // No position yet: the jump waits for the next change of its target.
    if (!c.view_->hasPosition()) return;
    ++c.jumpSteps_;
    const int row = c.rowOfMessage(id);
    if (row >= 0 && c.view_->builtItem(row)) {
      c.deps_.messages._clearJumpMessageId();
      c.revealedJump_.reset();
      c.lastJumpSteps_ = c.jumpSteps_;
      c.view_->animateToRow(row, kHistoryMetrics.jumpAlignment, KMotion::of(&c, kHistoryMetrics.jumpMs));
      return;
    }
    if (row < 0 || attempt >= kHistoryMetrics.jumpSteps) {
      // jumpMessageId stays: the next change of the history tries again.
      c.revealedJump_.reset();
      c.lastJumpSteps_ = c.jumpSteps_;
      return;
    }
    c.view_->setScrollTop(c.view_->alignedTop(row, kHistoryMetrics.jumpAlignment));
    c.revealMessage(id, attempt + 1);
  });
}

// Waits one turn before scrolling, so that row changes already under way can reach the view first.
void ChatConversation::jumpToNewest() {
  QPointer<ChatConversation> self(this);
  KivoraContext(this).clock().singleShot(0, [self] {
    if (self && self->view_->hasPosition()) self->view_->scrollToBottom();
  });
}

void ChatConversation::loadOlder() {
  // One flag serves both directions, so an older and a newer page are never loaded at the same
  // time.
  if (loadingHistory_) return;
  // Set without a rebuild: the scroll listener only needs to see it.
  loadingHistory_ = true;
  QPointer<ChatConversation> self(this);
  QPointer<MessagesArea> messages(&deps_.messages);
  KAction step = [self, messages] { return loadPage(self, messages, false); };
  QCoro::Task<void> running = perform(this, std::move(step));
  // Task and view are parameters and not captures, so the coroutine's frame owns them. Captures
  // would live in `finish`, which is gone when this method returns, while the page may still be
  // loading.
  auto finish = [](QCoro::Task<void> task, QPointer<ChatConversation> view) -> QCoro::Task<void> {
    co_await std::move(task);
    if (view) view->loadingHistory_ = false;
  };
  detach(finish(std::move(running), self), "older page");
}

void ChatConversation::loadNewer() {
  if (loadingHistory_) return;
  loadingHistory_ = true;
  // Built anew to show the loading state, and once more after the page came, since the row takes
  // its flags only when it is made.
  if (browsing_) view_->itemChanged(itemCount() - 1);
  QPointer<ChatConversation> self(this);
  QPointer<MessagesArea> messages(&deps_.messages);
  KAction step = [self, messages] { return loadPage(self, messages, true); };
  QCoro::Task<void> running = perform(this, std::move(step));
  auto finish = [](QCoro::Task<void> task, QPointer<ChatConversation> view) -> QCoro::Task<void> {
    co_await std::move(task);
    if (!view) co_return;
    view->loadingHistory_ = false;
    if (view->browsing_) view->view_->itemChanged(view->itemCount() - 1);
  };
  detach(finish(std::move(running), self), "newer page");
}

// Leaves the browsed context by selecting the open channel again. Except in the compact form, the
// selection is asked to stay in the chat.
void ChatConversation::showLatest() {
  const std::optional<Channel> channel = deps_.navigation.channel();
  if (!channel) return;
  QPointer<NavigationArea> navigation(&deps_.navigation);
  // Only a reference here, but the lambda below captures it by value, so the action carries its
  // own copy of the channel.
  const Channel& target = *channel;
  const bool stay = !compact_;
  KAction step = [navigation, target, stay] { return reselect(navigation, target, stay); };
  detach(perform(this, std::move(step)), "latest messages");
}

// Opens the actions for a message row; the header and the row for newer messages have none. The
// message is copied for the reply callback, as the list can change while the menu is open. Without
// an anchor the menu goes to the message's box in window coordinates.
void ChatConversation::openActions(int row, std::optional<QRectF> anchor) {
  const std::optional<qsizetype> at = positionOfRow(row);
  if (!at) return;
  MessageActionTarget target;
  target.message = messages_[*at];
  target.showThreads = true;
  const Message m = messages_[*at];
  QPointer<ChatConversation> self(this);
  target.onReply = [self, m] {
    if (self) self->setReplyTo(m);
  };
  target.context = this;
  const QRectF rect = view_->itemRect(row);
  if (MessageRow* r = messageRow(row)) {
    const QRectF box = r->layout()->box().translated(rect.topLeft());
    const QPointF topLeft = view_->viewport()->mapTo(window(), box.topLeft().toPoint());
    target.tileRect = QRectF(topLeft, box.size());
  }
  const std::vector<MenuAction> base = messageActions(deps_, target);
  const std::vector<MenuAction> desktop = desktopMessageActions(deps_, target, base);
  detach(showMessageActions(this, base, desktop, anchor ? anchor : target.tileRect), "message actions");
}

void ChatConversation::setReplyTo(std::optional<Message> message) { composer_->setReplyTo(std::move(message)); }

void ChatConversation::setNarrow(bool narrow) {
  narrow_ = narrow;
  composer_->setNarrow(narrow);
  // The composer's margin is read after it was told the new width, so that the lines above it
  // follow.
  alignWithComposer();
}

void ChatConversation::alignWithComposer() {
  // The failure line and the age button start where the composer's row
  // does, not at the column's edge.
  const int side = int(composer_->sideMargin());
  failure_->setContentsMargins(side, 0, side, 0);
  ageRow_->setContentsMargins(side, 0, side, 0);
}

const std::optional<Message>& ChatConversation::replyTo() const { return composer_->replyTo(); }

ComposerField* ChatConversation::composer() const { return composer_->field(); }

// Turns a viewport point into a row and a text position. The x value is pulled into the viewport,
// so a drag past the side still meets its row; above the rows it counts as the first, below them
// as the last. A row that is not built or is no message gives position 0.
ConversationSelection::Point ChatConversation::selectionPoint(QPointF at) const {
  int row = view_->itemAt(QPointF(std::clamp(at.x(), 0.0, double(view_->viewport()->width() - 1)), at.y()));
  if (row < 0) row = at.y() < 0 ? 0 : itemCount() - 1;
  ConversationSelection::Point p{row, 0};
  MessageRow* r = messageRow(row);
  const QRectF rect = view_->itemRect(row);
  if (r && !r->layout()->body()) {
    // A notice's text is taken whole: from its start above the middle of
    // the row, to its end below.
    p.position = at.y() >= rect.center().y() ? textLength(row) : 0;
    return p;
  }
  if (!r) return p;
  const QRectF body = r->layout()->bodyRect().translated(rect.topLeft());
  if (at.y() < body.top())
    p.position = 0;
  else if (at.y() >= body.bottom())
    p.position = r->layout()->body()->length();
  else
    p.position = r->layout()->body()->cursorAt(at - body.topLeft());
  return p;
}

// Runs on every move without a drag. Cursor and tooltip can change within one row, so they are set
// before the early return; repainting and moving the bar are needed only when another row is
// hovered.
void ChatConversation::hover(QPointF at) {
  const int row = view_->itemAt(at);
  const int hovered = positionOfRow(row) ? row : -1;
  QCursor cursor = Qt::ArrowCursor;
  if (MessageRow* r = messageRow(hovered)) {
    const TileHit hit = r->layout()->hitAt(at - view_->itemRect(hovered).topLeft());
    if (hit.kind == TileHitKind::link || hit.kind == TileHitKind::reaction || hit.kind == TileHitKind::avatar ||
        hit.kind == TileHitKind::name)
      cursor = Qt::PointingHandCursor;
    else if (hit.kind == TileHitKind::body)
      cursor = Qt::IBeamCursor;
    view_->viewport()->setToolTip(hit.kind == TileHitKind::link ? linkTooltip(hit.href, hit.linkText) : QString());
  }
  view_->viewport()->setCursor(cursor);
  if (hovered == hovered_) return;
  const int before = hovered_;
  hovered_ = hovered;
  // Both rows are painted again, because rowPaint_ now answers differently for the one left and
  // the one entered. The aligned rectangle rounds outwards, so no part of a pixel at the edge is
  // missed.
  if (before >= 0) view_->viewport()->update(view_->itemRect(before).toAlignedRect());
  if (hovered_ >= 0) view_->viewport()->update(view_->itemRect(hovered_).toAlignedRect());
  placeHoverBar();
}

void ChatConversation::placeHoverBar() {
  MessageRow* r = messageRow(hovered_);
  if (!r || r->layout()->form() == MessageTileLayout::Form::groupEvent) {
    hoverBar_->hide();
    return;
  }
  const std::optional<qsizetype> at = positionOfRow(hovered_);
  // Has to be settled before adjustSize, as the bar's width depends on which buttons show.
  hoverThread_->setVisible(at && desktopPopovers(this) && canOpenThread(deps_, messages_[*at], true));
  hoverReply_->setVisible(true);
  hoverBar_->adjustSize();
  const QRectF rect = view_->itemRect(hovered_);
  const QRectF box = r->layout()->box().translated(rect.topLeft());
  const QSize size = hoverBar_->sizeHint();
  const double x = box.right() - size.width() - kMessageTileMetrics.hoverBarOffset;
  // Centres the bar on the box's top edge, lowered by half the top margin, and keeps it inside the
  // viewport. For a box at 100, a bar 32 high and a margin of 8 that gives 100 - 16 + 4 = 88; for
  // a box at 5 it would be -7 and becomes 0.
  const double y = std::max(0.0, box.top() - size.height() / 2.0 + kMessageTileMetrics.topMargin / 2);
  hoverBar_->setGeometry(QRect(QPoint(int(x), int(y)), size));
  hoverBar_->show();
  hoverBar_->raise();
}

// Passes a click on to what lies under it in the tile. The hit is asked for in the row's own
// coordinates and its rectangle turned into the window's for anything that opens beside it. The
// callback marks the message as revealed under the key optionsFor reads, so the rebuilt row gets
// another layout.
void ChatConversation::tap(QPointF at) {
  const int row = view_->itemAt(at);
  MessageRow* r = messageRow(row);
  if (!r) return;
  const MessageTileLayout& layout = *r->layout();
  const QRectF rect = view_->itemRect(row);
  const TileHit hit = layout.hitAt(at - rect.topLeft());
  const Message message = layout.message();
  const QRectF windowRect(view_->viewport()->mapTo(window(), hit.rect.translated(rect.topLeft()).topLeft().toPoint()),
                          hit.rect.size());
  QPointer<ChatConversation> self(this);
  activateTileHit(this, deps_, message, hit, windowRect, [self, message, row] {
    if (!self) return;
    self->revealed_.insert(message.id() + QLatin1Char('|') + stringAt(message.json(), "edited_at"));
    self->view_->itemChanged(row);
  });
}

void ChatConversation::secondary(QPointF at, QPointF windowPosition) {
  const int row = view_->itemAt(at);
  if (!positionOfRow(row)) return;
  // A person or a link has a menu of its own; the rest of the tile opens
  // the message's actions.
  if (MessageRow* r = messageRow(row)) {
    const QRectF rect = view_->itemRect(row);
    const TileHit hit = r->layout()->hitAt(at - rect.topLeft());
    const Message message = r->layout()->message();
    const QRectF windowRect(
        view_->viewport()->mapTo(window(), hit.rect.translated(rect.topLeft()).topLeft().toPoint()), hit.rect.size());
    QPointer<ChatConversation> self(this);
    std::vector<MenuAction> region = tileRegionActions(this, deps_, message, hit, windowRect, [self, message, row] {
      if (!self) return;
      self->revealed_.insert(message.id() + QLatin1Char('|') + stringAt(message.json(), "edited_at"));
      self->view_->itemChanged(row);
    });
    if (!region.empty()) {
      ContextRegion::openMenu(this, windowPosition, std::move(region));
      return;
    }
  }
  // A rectangle without size at the pointer makes the menu open there and not at the tile.
  openActions(row, QRectF(windowPosition, QSizeF(0, 0)));
}

bool ChatConversation::touchMode() const {
  return !desktopPopovers(this) && deps_.community.threadsAvailable();
}

// Starts the wait for a long press, replacing an earlier one. The message's id and the offset
// within its row are kept instead of the row number, since messages arriving during the wait can
// move the row. On the desktop layout nothing is started.
void ChatConversation::startMediaPress(QPointF at) {
  mediaPress_.cancel();
  if (desktopPopovers(this)) return;
  const int row = view_->itemAt(at);
  const std::optional<qsizetype> position = positionOfRow(row);
  if (!position) return;
  // A message with text keeps the press for selecting its text; one without
  // opens its actions, on the touch layout only.
  const bool text = !messages_[*position].content().trimmed().isEmpty();
  if (!text && !touchMode()) return;
  const QString id = messages_[*position].id();
  const QPointF inRow = at - view_->itemRect(row).topLeft();
  mediaPress_.setClock(KivoraContext(this).clock());
  QPointer<ChatConversation> self(this);
  mediaPress_.start(kMessageTileMetrics.mediaLongPressMs, [self, id, text, inRow] {
    // A release clears pressed_ and a drag sets dragging_, so in both cases the press is no longer
    // a long one.
    if (!self || !self->pressed_ || self->dragging_) return;
    const int now = self->rowOfMessage(id);
    if (now < 0) return;
    // Tells the release that follows that the press is used up: eventFilter then does not count it
    // as a click, and partPressFilter keeps it from the part.
    self->longPressed_ = true;
    self->pressed_ = false;
    if (!text) {
      self->openActions(now);
      return;
    }
    self->selectWordAt(self->view_->itemRect(now).topLeft() + inRow);
    self->showSelectionToolbar(id);
  });
}

// Widens the pressed position to both sides over letters, digits and underscores. In "hello world"
// position 7 goes back to 6 and on to 11, which selects "world". Position 5, right behind "hello",
// still selects that word, because the character before it counts.
void ChatConversation::selectWordAt(QPointF at) {
  const ConversationSelection::Point p = selectionPoint(at);
  const QString text = textOf(p.row, 0, textLength(p.row));
  const auto inWord = [&](qsizetype i) { return i >= 0 && i < text.size() && (text[i].isLetterOrNumber() || text[i] == u'_'); };
  qsizetype from = std::clamp<qsizetype>(p.position, 0, text.size());
  qsizetype to = from;
  while (inWord(from - 1)) --from;
  while (inWord(to)) ++to;
  // Pressed between words: the whole text of the message.
  if (from == to) {
    from = 0;
    to = text.size();
  }
  selection_.begin({p.row, int(from)});
  selection_.extend({p.row, int(to)});
  view_->viewport()->update();
}

// Reaches from the header to the end of the last row; the rows that are no message have no text
// and add nothing. The toolbar is shown again because the selected range changed, with the message
// pressed before.
void ChatConversation::selectAllText() {
  const int count = itemCount();
  if (count <= 0) return;
  selection_.begin({0, 0});
  selection_.extend({count - 1, textLength(count - 1)});
  view_->viewport()->update();
  showSelectionToolbar(selectionPressed_);
}

void ChatConversation::showSelectionToolbar(const QString& pressedId) {
  if (selection_.empty() || desktopPopovers(this)) {
    hideSelectionToolbar();
    return;
  }
  selectionPressed_ = pressedId;
  if (!selectionBar_) selectionBar_ = new SelectionToolbar(view_->viewport());
  QPointer<ChatConversation> self(this);
  std::vector<SelectionToolbar::Item> items;
  // The way to the pressed message's actions, where that message is still
  // shown and could open a thread.
  const int pressedRow = pressedId.isEmpty() ? -1 : rowOfMessage(pressedId);
  const std::optional<qsizetype> pressed = positionOfRow(pressedRow);
  if (touchMode() && pressed && messageRow(pressedRow) && canOpenThread(deps_, messages_[*pressed], true)) {
    items.push_back({QStringLiteral("message"), [self, pressedId] {
                       if (!self) return;
                       self->hideSelectionToolbar();
                       // The row is looked up again when the item is chosen, since the one found
                       // while building the toolbar may have moved or scrolled away.
                       const int row = self->rowOfMessage(pressedId);
                       if (row >= 0 && self->messageRow(row)) self->openActions(row);
                     }});
  }
  items.push_back({QStringLiteral("copy"), [self] {
                     if (!self) return;
                     self->copySelection();
                     self->hideSelectionToolbar();
                   }});
  items.push_back({QStringLiteral("selectAll"), [self] {
                     if (self) self->selectAllText();
                   }});
  const auto [first, last] = selection_.rows();
  const QRectF top = view_->itemRect(first);
  const QRectF bottom = view_->itemRect(last);
  const int viewportHeight = view_->viewport()->height();
  // Both edges are held within the viewport, so the toolbar stays reachable when the selection
  // runs past it. In a viewport 600 high, a selection from -120 to 900 gives 0 and 600.
  const int y = std::clamp(int(top.top()), 0, viewportHeight);
  const int below = std::clamp(int(bottom.bottom()), 0, viewportHeight);
  selectionBar_->showAt(QPoint(view_->viewport()->width() / 2, y), below, std::move(items));
}

void ChatConversation::hideSelectionToolbar() {
  if (selectionBar_) selectionBar_->hide();
}

void ChatConversation::copySelection() {
  if (selection_.empty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(selection_.text());
}

// Follows presses on the pictures and players lying over the rows, whose events do not reach the
// viewport's filter. It sets the same press state as eventFilter, so one long press logic serves
// both. Press and move go on to the part; only a release after a long press is held back.
bool ChatConversation::partPressFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove) return false;
  // A press already being followed is carried on even if the touch layout ended meanwhile, so that
  // its release still clears the state.
  if (!touchMode() && !mediaPress_.active() && !longPressed_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  QWidget* viewport = view_->viewport();
  if (!widget || widget == viewport || !viewport->isAncestorOf(widget)) return false;
  if (selectionBar_ && (widget == selectionBar_ || selectionBar_->isAncestorOf(widget))) return false;
  auto* e = static_cast<QMouseEvent*>(event);
  // The event's own position is relative to the part, so the global one is mapped to the viewport,
  // the coordinates rows are looked up in.
  const QPointF at = viewport->mapFromGlobal(e->globalPosition());
  if (type == QEvent::MouseButtonPress) {
    if (e->button() != Qt::LeftButton) return false;
    pressed_ = true;
    dragging_ = false;
    longPressed_ = false;
    pressAt_ = at;
    startMediaPress(at);
    return false;
  }
  if (type == QEvent::MouseMove) {
    if (mediaPress_.active() && (at - pressAt_).manhattanLength() >= QApplication::startDragDistance())
      mediaPress_.cancel();
    return false;
  }
  mediaPress_.cancel();
  pressed_ = false;
  // The long press had the press: the part does not take it as a tap.
  const bool taken = longPressed_;
  longPressed_ = false;
  return taken;
}

bool ChatConversation::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ || watched == view_->viewport()) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // The key is consumed here even with nothing selected; copySelection then leaves the
      // clipboard as it is.
      if (key->matches(QKeySequence::Copy)) {
        copySelection();
        return true;
      }
    }
  }
  if (watched != view_->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      const QPointF at = e->position();
      if (pressed_ && (e->buttons() & Qt::LeftButton)) {
        // A drag begins only after the platform's start distance, so a slightly shaky click stays
        // a click. The selection starts at the press and not at the current point, or the first
        // few characters would be missing.
        if (!dragging_ && (at - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
          mediaPress_.cancel();
          dragging_ = true;
          selection_.begin(selectionPoint(pressAt_));
        }
        if (dragging_) {
          selection_.extend(selectionPoint(at));
          view_->viewport()->update();
        }
        return true;
      }
      hover(at);
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      view_->viewport()->setFocus(Qt::MouseFocusReason);
      if (e->button() == Qt::LeftButton) {
        pressed_ = true;
        dragging_ = false;
        longPressed_ = false;
        pressAt_ = e->position();
        startMediaPress(e->position());
        return true;
      }
      if (e->button() == Qt::RightButton) {
        secondary(e->position(), view_->viewport()->mapTo(window(), e->position().toPoint()));
        return true;
      }
      return false;
    }
    case QEvent::ContextMenu: {
      // The menu key: the menu of what the pointer is over.
      auto* e = static_cast<QContextMenuEvent*>(event);
      // A right press has already opened its menu above, so the mouse's own context menu event is
      // swallowed and no second menu appears.
      if (e->reason() != QContextMenuEvent::Keyboard) return true;
      const QPoint at = view_->viewport()->mapFromGlobal(QCursor::pos());
      if (view_->viewport()->rect().contains(at)) secondary(at, view_->viewport()->mapTo(window(), at));
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      mediaPress_.cancel();
      // Both answers are taken before the flags are reset below. After a long press neither is
      // true, so the release keeps the new selection and taps nothing.
      const bool click = pressed_ && !dragging_ && !longPressed_;
      const bool dragged = pressed_ && dragging_;
      pressed_ = false;
      dragging_ = false;
      if (click) {
        // A click first puts an existing selection away and then still acts on what it hit.
        hideSelectionToolbar();
        if (!selection_.empty()) {
          selection_.clear();
          view_->viewport()->update();
        }
        tap(e->position());
      } else if (dragged) {
        // A selection made by dragging gets the toolbar too, with the way
        // to the actions of the message the drag began on.
        const std::optional<qsizetype> from = positionOfRow(view_->itemAt(pressAt_));
        showSelectionToolbar(from ? messages_[*from].id() : QString());
      }
      return true;
    }
    case QEvent::Leave:
      // While the pointer is on the bar its row stays hovered; otherwise the buttons would vanish
      // before they could be pressed, and their handlers would find no message.
      if (!hoverBar_->underMouse()) {
        const int before = hovered_;
        hovered_ = -1;
        hoverBar_->hide();
        if (before >= 0) view_->viewport()->update();
      }
      return false;
    default:
      return false;
  }
}

void ChatConversation::keyPressEvent(QKeyEvent* e) {
  // Without a selection the key goes on to the base class, so a parent can still use it.
  if (e->matches(QKeySequence::Copy) && !selection_.empty()) {
    copySelection();
    return;
  }
  QWidget::keyPressEvent(e);
}

void ChatConversation::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Another theme (a switch between dark and light) paints every row anew.
  if ((e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) && context_.theme &&
      context_.theme != &KivoraTheme::of(this)) {
    rebuildContext();
    view_->rebuildAll();
  }
}

// Accepts a drag only if at least one ordinary local file is in it. The frame is raised each time,
// as widgets such as the selection toolbar or new parts may have been created after it.
void ChatConversation::dragEnterEvent(QDragEnterEvent* e) {
  if (droppedFiles(e->mimeData()).isEmpty()) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
  dropFrame_->setGeometry(rect());
  dropFrame_->raise();
  dropFrame_->show();
}

void ChatConversation::dragLeaveEvent(QDragLeaveEvent* e) {
  dropFrame_->hide();
  e->accept();
}

void ChatConversation::dropEvent(QDropEvent* e) {
  dropFrame_->hide();
  QList<PickedFile> files = droppedFiles(e->mimeData());
  if (files.isEmpty()) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
  QPointer<Composer> composer(composer_);
  KAction step = [composer, files]() -> QCoro::Task<void> {
    // Each path must return a task, so a composer that is gone gives an empty coroutine that ends
    // at once.
    if (!composer) return []() -> QCoro::Task<void> { co_return; }();
    return composer->receiveDropped(files);
  };
  detach(perform(this, std::move(step)), "drop");
}

void ChatConversation::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Guarded because a resize may arrive before the constructor has made the frame and the typing
  // line. The typing line is asked again here, as the popover layout may change with the size.
  if (dropFrame_) dropFrame_->setGeometry(rect());
  if (typing_) typing_->setCompact(!desktopPopovers(this));
}

void ChatConversation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).base);
}

}  // namespace kivora
