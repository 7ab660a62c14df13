/*
 * Shows the inbox as a lazily built list: the Json of one tab becomes entries, the entries become
 * header and entry items, and each item becomes a keyed row with a build and an update function.
 * An entry row keeps its labels and buttons in a content widget that a horizontal swipe shifts,
 * and its click, keys, buttons and swipes start coroutines. Those that change something on the
 * service set a shared flag once the request has gone through, and only then call onChanged. A row
 * does not take itself out of the list; that happens when setData() brings fresh data.
 */
#include "ui/chat/slim_inbox_list.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "ui/chat/chat_dates.h"
#include "ui/chat/chat_metrics.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// The task gives its caller no value, so success is reported through done: the line that sets it
// is reached only when the wait ended without an exception. With the area already gone the flag
// stays false and the caller reports no change. It is a shared pointer because this coroutine and
// the one that started it each hold it in their own frame.
QCoro::Task<void> acknowledgeChannel(QPointer<MessagesArea> messages, Channel channel, std::shared_ptr<bool> done) {
  if (!messages) co_return;
  QCoro::Task<void> ack = messages->acknowledge(true, std::move(channel));
  co_await std::move(ack);
  *done = true;
}

// Sets the channel's notification scope to muted with no end, and reports through done in the same
// way as acknowledgeChannel().
QCoro::Task<void> muteChannel(QPointer<DesktopArea> desktop, QString channelId, std::shared_ptr<bool> done) {
  if (!desktop) co_return;
  QCoro::Task<void> muting = desktop->setNotificationScope(std::move(channelId), Json{{"mute_for", "forever"}});
  co_await std::move(muting);
  *done = true;
}

// Because an absent reminder counts as removed, done also becomes true when it was deleted
// elsewhere first, and the owner still gets to refresh its list.
QCoro::Task<void> deleteReminder(QPointer<HttpApi> api, QString reminderId, std::shared_ptr<bool> done) {
  if (!api) co_return;
  // A reminder that is already gone is what was asked for.
  QCoro::Task<void> removing =
      api->deleteIfExists(apiPath({QStringLiteral("inbox"), QStringLiteral("reminders"), reminderId}));
  co_await std::move(removing);
  *done = true;
}

// Wraps a plain callback as a task so that open() can hand it to perform() like the requests. An
// empty callback is allowed and does nothing.
QCoro::Task<void> openEntry(std::function<void(Message)> onOpen, Message message) {
  if (onOpen) onOpen(std::move(message));
  co_return;
}

// A weight of 0 keeps the weight of the base style. The colour goes through setThemedTextColor()
// as a function of the theme, not as a fixed value. Plain text matters here because titles and
// previews carry what people wrote.
QLabel* rowLabel(QWidget* parent, double size, int weight, bool secondary) {
  auto* label = new QLabel(parent);
  const KivoraTheme& theme = KivoraTheme::of(parent);
  KTextStyle style = theme.text.bodyMedium.withSize(size);
  if (weight) style = style.withWeight(weight);
  label->setFont(style.font());
  if (secondary)
    setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  else
    setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurface; });
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The unread mark: a dot in the primary colour, named for assistive
// technology.
class UnreadDot : public QWidget {
 public:
  explicit UnreadDot(QWidget* parent) : QWidget(parent) {
    const int d = int(kInboxListMetrics.unreadDot);
    setFixedSize(d, d);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KivoraTheme::of(this).colors.primary);
    p.drawEllipse(rect());
  }
};

// Elides a one-line label to its width; the full text stays in `full`.
void elideInto(QLabel* label, const QString& full, int lines) {
  // The uncut text is kept on the label because the shown one loses characters: resizeEvent() cuts
  // again from this property, and fill() reads it for the accessible texts.
  label->setProperty("fullText", full);
  if (lines == 1) {
    // A label that has no width yet is treated as very wide, so its text stays practically whole
    // until a resize cuts it.
    const int w = label->width() > 0 ? label->width() : 10000;
    label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, w));
    return;
  }
  // Two lines at most, the second ended by an ellipsis.
  const QFontMetrics fm = label->fontMetrics();
  const int w = label->width() > 0 ? label->width() : 10000;
  QString first;
  QString rest = full;
  int cut = 0;
  // Finds the longest prefix that fits one line by measuring ever longer ones; cut ends as its
  // length in characters.
  for (int i = 1; i <= full.size(); ++i) {
    if (fm.horizontalAdvance(full.left(i)) > w) break;
    cut = i;
  }
  // Everything fits on the first line, so there is no break and no ellipsis.
  if (cut >= full.size()) {
    label->setText(full);
    return;
  }
  // Break at the last space within the first line when there is one.
  const int space = full.left(cut).lastIndexOf(u' ');
  // If 13 characters of "see you at noon tomorrow" fit, cut is 13 and the last space before it is
  // at 10, so cut becomes 11: "see you at" stands on the first line and "noon tomorrow" is elided
  // on the second. A space at 0 is not used, as it would leave the first line blank; without a
  // usable space the word is split where the width ends.
  if (space > 0) cut = space + 1;
  first = full.left(cut);
  rest = full.mid(cut);
  label->setText(first.trimmed() + u'\n' + fm.elidedText(rest, Qt::ElideRight, w));
}

}  // namespace

// ---- one row -------------------------------------------------------------------

SlimInboxRow::SlimInboxRow(ChatDeps& deps, Clock* clock, InboxEntry entry, std::function<void()> onChanged,
                           std::function<void(Message)> onOpen, QWidget* parent)
    : QWidget(parent),
      deps_(deps),
      clock_(clock),
      entry_(std::move(entry)),
      onChanged_(std::move(onChanged)),
      onOpen_(std::move(onOpen)) {
  // The row itself has no layout. content_ is placed by hand in resizeEvent(), event() and
  // setOffset(), because a layout on the row would pull it back to its place during a swipe. The
  // constructor builds the empty parts, and fill() puts the entry into them.
  const InboxListMetrics& m = kInboxListMetrics;
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("inbox-row-content"));
  content_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(m.rowPadding);
  row->setSpacing(m.gap);
  // A fixed empty slot: fill() puts a new avatar into it for each entry without touching the
  // layout around it.
  avatarSlot_ = new QWidget(content_);
  avatarSlot_->setFixedSize(int(m.avatar), int(m.avatar));
  row->addWidget(avatarSlot_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(m.lineGap);
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  title_ = rowLabel(content_, m.nameSize, QFont::DemiBold, false);
  title_->setObjectName(QStringLiteral("inbox-row-title"));
  // Ignoring the label's own width lets the layout give it what is left beside the time and the
  // dot; the text is then elided to that width instead of stretching the row.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line->addWidget(title_, 1);
  time_ = rowLabel(content_, m.timeSize, 0, true);
  time_->setObjectName(QStringLiteral("inbox-row-time"));
  line->addWidget(time_);
  dot_ = new UnreadDot(content_);
  dot_->setObjectName(QStringLiteral("inbox-row-unread"));
  dot_->setAccessibleName(deps_.texts.t(QStringLiteral("unread")));
  line->addWidget(dot_, 0, Qt::AlignVCenter);
  column->addLayout(line);
  preview_ = rowLabel(content_, m.nameSize + 1, 0, true);
  preview_->setObjectName(QStringLiteral("inbox-row-preview"));
  preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->addWidget(preview_);
  row->addLayout(column, 1);
  actions_ = new QWidget(content_);
  auto* buttons = new QHBoxLayout(actions_);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  row->addWidget(actions_, 0, Qt::AlignVCenter);
  // Has to come last, since it writes to every label, the dot and the action area made above.
  fill();
}

// Gives an existing row another entry without building a new widget. The flag is cleared because
// the buttons depend on the entry as well as on the width; otherwise placeActions() would keep the
// old entry's buttons while the width class stays the same.
void SlimInboxRow::setEntry(InboxEntry entry) {
  entry_ = std::move(entry);
  actionsPlaced_ = false;
  fill();
}

// Goes by the width of the whole window and not of the row, so a narrow inbox column in a wide
// window still gets the wide set of actions.
bool SlimInboxRow::wide() const {
  const QWidget* w = window();
  return w && w->width() >= kInboxListMetrics.actionsFrom;
}

// Brings every part of the row in line with entry_. It runs on construction and on each
// setEntry(), so it must not rely on the parts being empty.
void SlimInboxRow::fill() {
  const InboxListMetrics& m = kInboxListMetrics;
  const Message& message = entry_.message;
  setObjectName(entry_.rowKey());
  for (QObject* old : avatarSlot_->children())
    if (old->isWidgetType()) delete old;
  const InboxAvatar picture = inboxAvatar(entry_);
  Avatar::Options o;
  o.image = picture.image;
  auto* avatar = new Avatar(picture.name, m.avatar, o, avatarSlot_);
  avatar->setGeometry(0, 0, int(m.avatar), int(m.avatar));
  // A child added to a parent that is already visible stays hidden until it is shown, which is the
  // case when setEntry() refreshes a row on screen.
  avatar->show();
  elideInto(title_, inboxRowTitle(entry_), 1);
  time_->setText(relativeTime());
  const QString language = deps_.texts.language ? deps_.texts.language() : QStringLiteral("en");
  // The label gives the time relative to now, and the tooltip gives the exact date and time.
  time_->setToolTip(messageDate(message.time(), language) + u' ' + messageTime(message.time(), language));
  dot_->setVisible(entry_.unread);
  const InboxPreview preview = inboxPreview(entry_, deps_.desktop.streamer(), deps_.community.dms());
  // The preview is either a translation key or finished text; the key flag tells which, so that a
  // person's own words are not looked up as a key.
  elideInto(preview_, preview.key ? deps_.texts.t(preview.text) : preview.text, 2);
  // Both accessible texts come from the uncut property and not from the shown text. They have to
  // be read after elideInto() has stored the new entry's text there.
  setAccessibleName(title_->property("fullText").toString());
  setAccessibleDescription(preview_->property("fullText").toString());
  placeActions();
}

// Runs on each fill and each resize but rebuilds the buttons only when the entry was replaced or
// the window crossed the width limit. Without the early return, dragging the window's edge would
// delete and create the buttons at every step.
void SlimInboxRow::placeActions() {
  const bool isWide = wide();
  if (actionsPlaced_ && isWide == shownWide_) return;
  actionsPlaced_ = true;
  shownWide_ = isWide;
  qDeleteAll(buttons_);
  // The pointers were just deleted, so the list has to be emptied before anything, actionButton()
  // included, walks through it.
  buttons_.clear();
  // The buttons' actions reach the row through a guarded pointer, and read entry_ when pressed
  // rather than keeping a copy from now.
  QPointer<SlimInboxRow> self(this);
  // The keys decide which buttons appear and in what order. Any key other than the two named below
  // gets the trash glyph and removes the reminder, so a new kind of action needs its own branch
  // here.
  for (const QString& key : inboxRowActions(entry_, isWide)) {
    KLineGlyph glyph = KLineGlyph::trash;
    std::function<void()> act;
    if (key == u"markRead") {
      glyph = KLineGlyph::checkAll;
      act = [self] {
        if (self) detach(self->markRead(), "inbox mark read");
      };
    } else if (key == u"muteChannel") {
      glyph = KLineGlyph::mute;
      act = [self] {
        if (self) detach(self->mute(), "inbox mute");
      };
    } else {
      act = [self] {
        if (self) detach(self->removeReminder(), "inbox reminder");
      };
    }
    KIcon::Options o;
    o.size = kInboxListMetrics.actionIcon;
    auto* button = new KIcon(lineIcon(glyph), key, std::move(act), o, actions_);
    button->setObjectName(QStringLiteral("inbox-row-") + key);
    actions_->layout()->addWidget(button);
    buttons_ << button;
  }
}

// Finds the button by the object name placeActions() gave it, so both have to build that name
// alike. The result is null when the entry or the width does not offer the action, and the pointer
// is good only until the buttons are placed again.
KIcon* SlimInboxRow::actionButton(const QString& key) const {
  for (KIcon* b : buttons_)
    if (b->objectName() == QStringLiteral("inbox-row-") + key) return b;
  return nullptr;
}

QString SlimInboxRow::relativeTime() const {
  // A clock passed to the constructor goes first; without one the context's clock is used.
  const QDateTime now = clock_ ? clock_->now() : KivoraContext(this).clock().now();
  return inboxRelativeTime(entry_.message.time(), now, deps_.texts.t);
}

// A widget without a layout has no useful hint of its own, so the size is taken from the content.
QSize SlimInboxRow::sizeHint() const { return content_->sizeHint(); }

int SlimInboxRow::heightForWidth(int width) const {
  // The preview can take two lines, so the height is asked of the content's layout for the given
  // width where it supports that, with the plain hint as the fallback.
  QLayout* l = content_->layout();
  if (l && l->hasHeightForWidth()) return l->totalHeightForWidth(width);
  return content_->sizeHint().height();
}

// Everything needed later is copied before the wait, and no member is read after it: the row may
// have been deleted or given another entry by then. The owner is called only when done was set, so
// a failed request causes no refresh.
QCoro::Task<void> SlimInboxRow::markRead() {
  // The list's owner is told even when this row went meanwhile.
  const std::function<void()> changed = onChanged_;
  auto done = std::make_shared<bool>(false);
  QPointer<MessagesArea> messages(&deps_.messages);
  const Channel channel = entry_.channel;
  QCoro::Task<void> running =
      perform(this, [messages, channel, done] { return acknowledgeChannel(messages, channel, done); });
  co_await std::move(running);
  if (*done && changed) changed();
}

// Here onChanged_ is read from the row after the wait, which is why self is checked first; a row
// deleted in the meantime makes no call.
QCoro::Task<void> SlimInboxRow::mute() {
  QPointer<SlimInboxRow> self(this);
  auto done = std::make_shared<bool>(false);
  QPointer<DesktopArea> desktop(&deps_.desktop);
  const QString channelId = entry_.channel.id();
  QCoro::Task<void> running =
      perform(this, [desktop, channelId, done] { return muteChannel(desktop, channelId, done); });
  co_await std::move(running);
  if (*done && self && self->onChanged_) self->onChanged_();
}

QCoro::Task<void> SlimInboxRow::removeReminder() {
  // Entries that do not stem from a reminder have no id, and the task ends before anything is
  // sent.
  if (!entry_.reminderId) co_return;
  const std::function<void()> changed = onChanged_;
  auto done = std::make_shared<bool>(false);
  QPointer<HttpApi> api(&deps_.api);
  // The id is copied out now, because setEntry() may replace entry_ while the request is under
  // way.
  const QString id = *entry_.reminderId;
  QCoro::Task<void> running = perform(this, [api, id, done] { return deleteReminder(api, id, done); });
  co_await std::move(running);
  if (*done && changed) changed();
}

void SlimInboxRow::open() {
  // Both are copied because opening a message may close the inbox and delete this row while the
  // callback is still running.
  const std::function<void(Message)> onOpen = onOpen_;
  const Message message = entry_.message;
  detach(perform(this, [onOpen, message] { return openEntry(onOpen, message); }), "inbox open");
}

void SlimInboxRow::resizeEvent(QResizeEvent*) {
  // Keeps the current offset, so a resize in the middle of a swipe does not snap the content back.
  // It comes first because the labels below are cut to the widths that the content's layout gives
  // them.
  content_->setGeometry(offset_, 0, width(), height());
  // The one-line texts are cut to the new width.
  if (title_->width() > 0) {
    // Cuts again from the stored full text; starting from the shown text, a row made wider could
    // not get its lost words back.
    elideInto(title_, title_->property("fullText").toString(), 1);
    elideInto(preview_, preview_->property("fullText").toString(), 2);
  }
  // A resize may also have carried the window over the limit that decides between the wide and the
  // narrow actions.
  placeActions();
}

bool SlimInboxRow::event(QEvent* e) {
  // With no layout on the row, nothing else places content_ when its size needs change or when the
  // row is first shown. The event still goes on to QWidget.
  if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show) {
    content_->setGeometry(offset_, 0, width(), height());
  }
  return QWidget::event(e);
}

// Moves the labels and buttons, and repaints, since the background and the row's body are painted
// from offset_ and have to follow.
void SlimInboxRow::setOffset(int offset) {
  if (offset == offset_) return;
  offset_ = offset;
  content_->move(offset_, 0);
  update();
}

// Paints from back to front: the swipe's tint with its icon and text over the whole row, then the
// row's body at its shifted place, which covers the part not yet uncovered. The labels and buttons
// are children and come on top.
void SlimInboxRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  if (offset_ != 0) {
    // The swipe's background: start to end marks read, end to start mutes.
    const InboxListMetrics& m = kInboxListMetrics;
    const bool markRead = offset_ > 0;
    QColor tint = theme.colors.primary;
    tint.setAlphaF(m.swipeTint);
    // The tint is translucent, so an opaque base goes under it; otherwise it would mix with
    // whatever lies behind the row.
    p.fillRect(rect(), surfaces.base);
    p.fillRect(rect(), tint);
    const QString key = markRead ? QStringLiteral("markRead") : QStringLiteral("muteChannel");
    const QString text = deps_.texts.t(key);
    QFont iconFont(kLineFont);
    iconFont.setPixelSize(int(m.swipeIcon));
    QFont textFont = theme.text.labelLarge.font();
    const QFontMetrics tm(textFont);
    const int iconW = int(m.swipeIcon);
    const int gap = 8;
    const int blockW = iconW + gap + tm.horizontalAdvance(text);
    // The icon and text stand as one block at the edge the swipe uncovers. With a width of 400, a
    // right padding of 12, an icon of 20, the gap of 8 and a text of 60, the block is 88 wide and
    // starts at 300 when swiped towards the start; the text follows at 328.
    const int x = markRead ? m.rowPadding.left() : width() - m.rowPadding.right() - blockW;
    p.setPen(theme.colors.primary);
    p.setFont(iconFont);
    // The enum's value is the character's code point in the icon font, so the icon is drawn as a
    // text of one character.
    const char32_t glyph = char32_t(markRead ? KLineGlyph::checkAll : KLineGlyph::mute);
    p.drawText(QRect(x, 0, iconW, height()), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    p.setFont(textFont);
    p.setPen(theme.colors.onSurface);
    p.drawText(QRect(x + iconW + gap, 0, blockW - iconW - gap, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
  // The row itself, moved by the swipe.
  const QRect body(offset_, 0, width(), height());
  // At rest, without hover or focus, nothing is filled and the parent's background shows through.
  // During a swipe the body needs an opaque fill, or the tint and its text would show behind the
  // labels.
  if (underMouse() || hasFocus())
    p.fillRect(body, surfaces.highest);
  else if (offset_ != 0)
    p.fillRect(body, surfaces.base);
}

// A press only notes where it began; whether it is a click or a swipe is decided by the moves and
// the release.
void SlimInboxRow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressed_ = true;
  dragging_ = false;
  pressAt_ = e->position().toPoint();
}

void SlimInboxRow::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  // Measured in the row's own coordinates, which hold still during a swipe because only content_
  // moves.
  const int dx = e->position().toPoint().x() - pressAt_.x();
  // Small movements below the slop still count as a click. Once passed, dragging_ stays set until
  // the release, so swiping out and back again does not open the message. With a slop of 10, a
  // move of 9 shifts nothing and one of 10 shifts the row by 10 at once.
  if (!dragging_ && std::abs(dx) >= kInboxListMetrics.swipeSlop) dragging_ = true;
  if (dragging_) setOffset(std::clamp(dx, -width(), width()));
}

void SlimInboxRow::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressed_ || e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  pressed_ = false;
  // Both values are saved first: dragging_ is cleared right below and setOffset(0) wipes offset_,
  // yet the decision after them needs both.
  const int offset = offset_;
  const bool dragged = dragging_;
  dragging_ = false;
  // The row springs back whatever the swipe did: the refreshed data
  // decides whether it stays.
  setOffset(0);
  if (!dragged) {
    // A press that did not become a swipe opens the message, unless the pointer left the row
    // before the release.
    if (rect().contains(e->position().toPoint())) open();
    return;
  }
  // The limit itself counts: with a threshold of 80, an offset of 80 marks read, -80 mutes, and 79
  // in either direction only springs back.
  if (offset >= kInboxListMetrics.swipeThreshold)
    detach(markRead(), "inbox mark read");
  else if (offset <= -kInboxListMetrics.swipeThreshold)
    detach(mute(), "inbox mute");
}

void SlimInboxRow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
    open();
    return;
  }
  QWidget::keyPressEvent(e);
}

// ---- the list ------------------------------------------------------------------

SlimInboxList::SlimInboxList(ChatDeps& deps, Json data, QString tab, std::function<void()> onChanged,
                             std::function<void(Message)> onOpen, QWidget* parent)
    : LazyRows(0, parent),
      deps_(deps),
      data_(std::move(data)),
      tab_(std::move(tab)),
      onChanged_(std::move(onChanged)),
      onOpen_(std::move(onOpen)) {
  setObjectName(QStringLiteral("inbox-list"));
  rebuild();
}

// Replaces data and tab together before rebuilding, so the entries are not worked out from the
// data of one tab under the name of another.
void SlimInboxList::setData(Json data, QString tab) {
  data_ = std::move(data);
  tab_ = std::move(tab);
  rebuild();
}

// Works in two steps that depend on each other: items_ refers to entries_ by index, so both have
// to be renewed together and in this order.
void SlimInboxList::rebuild() {
  entries_ = inboxEntries(data_, tab_, deps_.community.dms(), deps_.community.guilds());
  items_ = inboxListItems(entries_);
  QList<LazyRow> rows;
  // An empty inbox is itself a row, with a key of its own, so the list needs no second widget to
  // switch to.
  if (entries_.isEmpty()) {
    LazyRow empty;
    empty.key = QStringLiteral("inbox-empty");
    empty.build = [] {
      EmptyState::Options o;
      o.scene = QStringLiteral("empty-inbox");
      o.mood = QStringLiteral("thinking");
      o.compact = true;
      auto* state = new EmptyState(QStringLiteral("inboxEmptyTitle"), QStringLiteral("inboxEmptyBody"), o);
      state->setObjectName(QStringLiteral("inbox-empty"));
      return state;
    };
    rows << empty;
    setRows(std::move(rows));
    return;
  }
  // Time and language are read once for the whole pass, so all headers are worded against the same
  // moment even if midnight falls in between.
  const QDateTime now = KivoraContext(this).clock().now();
  const QString language = deps_.texts.language ? deps_.texts.language() : QStringLiteral("en");
  ChatDeps* deps = &deps_;
  // The header's build function may run long after this method, so it has to notice when the list
  // is gone.
  QPointer<SlimInboxList> self(this);
  for (qsizetype i = 0; i < items_.size(); ++i) {
    const InboxListItem& item = items_[i];
    LazyRow row;
    if (item.header) {
      // A header always comes before an entry of its group.
      const InboxEntry& next = entries_[items_[i + 1].entry];
      const QString text = inboxHeaderText(item, now, deps_.texts.t, language);
      // The scope and the day identify the group, while the wording does not: a header that turns
      // from one relative day name to another keeps its key, and its text is renewed through
      // update.
      row.key = QStringLiteral("header:") + next.scope() + u':' + next.day().toString(Qt::ISODate);
      row.estimate = 28;
      row.build = [self, text]() -> QWidget* {
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("inbox-header"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(kInboxListMetrics.headerPadding);
        // The new label has no parent yet and so no themed surroundings; the theme is looked up
        // from the list while that exists.
        const KivoraTheme& theme = KivoraTheme::of(self ? static_cast<QWidget*>(self) : label);
        label->setFont(theme.text.bodyMedium.withSize(kInboxListMetrics.headerSize).withWeight(QFont::DemiBold).font());
        // At most two lines.
        const QMargins pad = kInboxListMetrics.headerPadding;
        // The padding belongs to the label's height, so it is added to the two lines. With a line
        // spacing of 18 and paddings of 6 above and below the limit is 48; a longer text is
        // clipped.
        label->setMaximumHeight(2 * label->fontMetrics().lineSpacing() + pad.top() + pad.bottom());
        setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
        return label;
      };
      row.update = [text](QWidget* w) {
        if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
      };
    } else {
      // The functions below keep their own copy, because entries_ is replaced at the next rebuild
      // while they may still be called.
      const InboxEntry entry = entries_[item.entry];
      row.key = entry.rowKey();
      row.estimate = 60;
      const std::function<void()> changed = onChanged_;
      const std::function<void(Message)> opened = onOpen_;
      Clock* clock = &KivoraContext(this).clock();
      // The deps and the clock are captured as plain pointers and used when the row is built, so
      // both have to outlive the list's rows.
      row.build = [deps, clock, entry, changed, opened]() -> QWidget* {
        return new SlimInboxRow(*deps, clock, entry, changed, opened);
      };
      // Feeds the new entry to a row that already exists. The cast ignores a widget of any other
      // type instead of misreading it.
      row.update = [entry](QWidget* w) {
        if (auto* r = qobject_cast<SlimInboxRow*>(w)) r->setEntry(entry);
      };
    }
    rows << row;
  }
  setRows(std::move(rows));
}

// Worded afresh from items_ and the present time and not read from the labels, so headers whose
// widgets were never built are included.
QStringList SlimInboxList::headerTexts() const {
  QStringList out;
  const QDateTime now = KivoraContext(this).clock().now();
  const QString language = deps_.texts.language ? deps_.texts.language() : QStringLiteral("en");
  for (const InboxListItem& item : items_)
    if (item.header) out << inboxHeaderText(item, now, deps_.texts.t, language);
  return out;
}

// Null when there is no widget for the key, and also when the key belongs to a header or to the
// empty state, since the cast fails for those.
SlimInboxRow* SlimInboxList::row(const QString& key) const { return qobject_cast<SlimInboxRow*>(rowWidget(key)); }

}  // namespace kivora
