/*
 * Shows what a channel wants noticed above its history, posts new announcements and draws the
 * receipt under an announcement message. A change of the community's revision leads the strip to
 * rebuild(), which reads the channel's record, sets the refresh timer and remakes the banner and
 * the row when their content differs. When the timer fires, the record is loaded again. The editor
 * derives its controls from text, switches and submitting state in follow(), and submit() posts
 * through a callback bound to the channel the editor was opened for. Asynchronous steps hold
 * widgets through QPointers, since a widget can go away during a wait.
 */
#include "ui/chat/chat_attention_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "data/api_error.h"
#include "model/async/clock.h"
#include "model/async/detach.h"
#include "model/chat/attention_refresh.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/community_panel.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/pending_decision_banner.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// Takes the message by value, so the coroutine owns it whatever happens to the record it came
// from. An area that is already gone ends the task quietly.
QCoro::Task<void> openContext(QPointer<MessagesArea> messages, Json message) {
  if (!messages) co_return;
  QCoro::Task<void> opening = messages->openMessageContext(std::move(message));
  co_await std::move(opening);
}

QCoro::Task<void> reloadAttention(QPointer<CommunityArea> community, QString channelId) {
  if (!community) co_return;
  QCoro::Task<void> loading = community->loadChatAttention(std::move(channelId));
  co_await std::move(loading);
}

// The lambda captures the JSON itself, not the reference `json`, so the record may be replaced
// while the opening still runs.
void openFrom(QWidget* context, MessagesArea& messages, const Message& m) {
  QPointer<MessagesArea> area(&messages);
  const Json& json = m.json();
  detach(perform(context, [area, json] { return openContext(area, json); }), "attention open");
}

// Posts into the channel the editor was opened for; after a switch it fails
// instead of posting into the new one.
QCoro::Task<void> postAnnouncement(QPointer<CommunityArea> community, QPointer<NavigationArea> navigation,
                                   QString channelId, Json body) {
  // The exception travels through the submit callback into AnnouncementEditor::submit(), which
  // shows it as an error and keeps the typed text.
  if (!community || !navigation || navigation->channelId() != channelId) throw std::runtime_error("channel changed");
  QCoro::Task<void> posting = community->createAnnouncement(std::move(body));
  co_await std::move(posting);
}

// Cuts by height, not by characters: with 2 lines and a line spacing of 16 the label is at most 34
// pixels high, and lines below that are clipped. The tooltip carries the whole text. Plain text
// format keeps markup in an announcement from being rendered in the label.
QLabel* elidedLabel(const QString& text, int lines, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setText(text);
  label->setMaximumHeight(lines * label->fontMetrics().lineSpacing() + 2);
  label->setToolTip(text);
  return label;
}

}  // namespace

// Streamer mode outside a guild is decided first, before the content is read, and yields a key
// that previewText() translates. Otherwise "@everyone  Hi ||x|| and ||y||" becomes "Hi … and …":
// the mention goes only at the very start, and the lazy match ends a span at the next pair of
// bars, so the words between two spoilers stay. The character class also matches line breaks, so a
// spoiler over several lines is hidden too.
AnnouncementPreview announcementPreview(const Message& message, bool streamer, bool guildChannel) {
  if (streamer && !guildChannel) return {QStringLiteral("chatAnnouncement"), true};
  static const QRegularExpression everyone(QStringLiteral("^@everyone\\s*"));
  static const QRegularExpression spoiler(QStringLiteral("\\|\\|[\\s\\S]*?\\|\\|"));
  QString text = message.content();
  const QRegularExpressionMatch lead = everyone.match(text);
  if (lead.hasMatch()) text.remove(0, lead.capturedLength());
  text.replace(spoiler, QStringLiteral("…"));
  return {text, false};
}

// Compares the cheap fields first and the JSON of the messages last. Presence of `next` is
// compared before it is read, and the sizes before the loop, which indexes both lists with one
// counter. The order of the announcements counts: the same ones rearranged are a different record.
bool sameAttention(const ChatAttention& a, const ChatAttention& b) {
  if (a.pendingCount != b.pendingCount || a.refreshInterval != b.refreshInterval) return false;
  if (a.next.has_value() != b.next.has_value()) return false;
  if (a.next && a.next->json() != b.next->json()) return false;
  if (a.announcements.size() != b.announcements.size()) return false;
  for (qsizetype i = 0; i < a.announcements.size(); ++i)
    if (a.announcements[i].json() != b.announcements[i].json()) return false;
  return true;
}

// ---- the strip -------------------------------------------------------------------

ChatAttentionStrip::ChatAttentionStrip(ChatDeps& deps, QString channelId, QWidget* parent)
    : QWidget(parent), deps_(deps), channelId_(std::move(channelId)) {
  setObjectName(QStringLiteral("chat-attention-strip"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kAttentionStripMetrics.gap);
  // The revision stands for the whole community area, so this also runs for changes that have
  // nothing to do with this channel; rebuild() and refreshAtExpiry() both have to cope with an
  // unchanged record.
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  if (deps_.texts.follow)
    deps_.texts.follow(this, [this] {
      // A new language leaves the record as it was. Without clearing the signature rebuild() could
      // find nothing changed and keep the widgets with their old texts.
      built_.clear();
      rebuild();
    });
  // Loaded once after the first frame, while still shown.
  QPointer<ChatAttentionStrip> self(this);
  // Guarded apart from the strip, because the loading task goes on with the community area and
  // does not touch the strip.
  QPointer<CommunityArea> community(&deps_.community);
  const QString id = channelId_;
  KivoraContext(parent ? parent : this).clock().singleShot(0, [self, community, id] {
    if (self) detach(reloadAttention(community, id), "attention");
  });
  // Shows a record the community already holds at once, without waiting for the load started
  // above.
  rebuild();
}

ChatAttentionStrip::~ChatAttentionStrip() { cancelTimer(); }

// A timer id of 0 means that none is armed, so calling this twice is harmless. The delay is
// cleared together with the id to keep armedDelayMs() in step.
void ChatAttentionStrip::cancelTimer() {
  if (timer_) KivoraContext(this).clock().cancel(timer_);
  timer_ = 0;
  armedMs_.reset();
}

// Cancels first, so the strip has at most one timer running and timer_ names the latest.
void ChatAttentionStrip::arm(qint64 ms) {
  cancelTimer();
  QPointer<ChatAttentionStrip> self(this);
  armedMs_ = ms;
  timer_ = KivoraContext(this).clock().singleShot(ms, [self] {
    if (self) self->fired();
  });
}

// Arms the timer for a record that differs from the last one seen. rebuild() calls this on each
// revision change; starting the delay again for an equal record would let unrelated changes push
// the refresh back over and over. seenOnce_ tells the first call from a later one without a
// record, since lastSeen_ is empty in both cases.
void ChatAttentionStrip::refreshAtExpiry(const ChatAttention* record) {
  // Nothing happens for the record already seen.
  if (seenOnce_ && record && lastSeen_ && sameAttention(*record, *lastSeen_)) return;
  if (seenOnce_ && !record && !lastSeen_) return;
  seenOnce_ = true;
  lastSeen_ = record ? std::optional<ChatAttention>(*record) : std::nullopt;
  // The old timer belongs to the old record and goes even when the new one asks for no refresh.
  cancelTimer();
  const std::optional<qint64> delay = attentionRefreshDelayMs(record);
  if (!delay) return;
  arm(*delay);
}

// Runs when the delay is over: loads the record again and afterwards decides whether a new timer
// is needed. loading_ keeps a second load from starting while one is under way.
void ChatAttentionStrip::fired() {
  timer_ = 0;
  armedMs_.reset();
  if (loading_) return;
  // A copy of the record the timer was armed for. lastSeen_ may be replaced by a rebuild() during
  // the load, and the comparison afterwards needs the earlier state.
  const std::optional<ChatAttention> armedFor = lastSeen_;
  QPointer<ChatAttentionStrip> self(this);
  QPointer<CommunityArea> community(&deps_.community);
  const QString id = channelId_;
  loading_ = true;
  auto after = [self, armedFor, id]() {
    if (!self) return;
    self->loading_ = false;
    const auto& records = self->deps_.community.chatAttention();
    const auto it = records.constFind(id);
    // refreshAtExpiry() ignores an equal record, so after a load without news nobody else would
    // arm the timer, and the refreshing would end here. If the stored record or lastSeen_ differs,
    // the change goes through rebuild(), which sets its own delay. A record that is gone is not
    // asked for again from here.
    const bool unchanged = armedFor && it != records.cend() && sameAttention(*it, *armedFor) && self->lastSeen_ &&
                           sameAttention(*self->lastSeen_, *armedFor);
    // The load brought nothing new (it failed, say): ask again in 30 s.
    if (unchanged) self->arm(kAttentionDefaultRefreshSeconds * 1000);
  };
  // Captures nothing and takes all it needs as parameters, which are copied into the coroutine's
  // frame. Captures would live in the lambda object, which is gone once fired() returns, while the
  // task may still be waiting.
  auto run = [](QPointer<CommunityArea> c, QString channel, std::function<void()> done) -> QCoro::Task<void> {
    QCoro::Task<void> loading = reloadAttention(c, channel);
    co_await std::move(loading);
    done();
  };
  detach(run(community, id, after), "attention refresh");
}

// With no channel open `guild` is false, so streamer mode then gives the translated word in place
// of the content.
QString ChatAttentionStrip::previewText(const Message& m) const {
  const std::optional<Channel> open = deps_.navigation.channel();
  const bool guild = open && !open->guildId().isEmpty();
  const AnnouncementPreview p = announcementPreview(m, deps_.desktop.streamer(), guild);
  return p.key ? deps_.texts.t(p.text) : p.text;
}

// Brings the widgets in line with the record. The signature holds what they show, for example
// "2|77|Hi" for two pending decisions, the next one with id 77, and one announcement "Hi"; equal
// signatures leave the widgets alone.
void ChatAttentionStrip::rebuild() {
  const auto& records = deps_.community.chatAttention();
  const auto it = records.constFind(channelId_);
  const ChatAttention* record = it != records.cend() ? &*it : nullptr;
  // Comes before the signature check, because a record can differ in its refresh interval alone:
  // the widgets then stay, but the timer has to follow.
  refreshAtExpiry(record);

  QString signature;
  if (record) {
    signature = QString::number(record->pendingCount) + u'|' + (record->next ? record->next->id() : QString());
    // The shown previews go in, not the raw contents, so a switch of streamer mode counts as a
    // difference at the next rebuild.
    for (const Message& m : record->announcements) signature += u'|' + previewText(m);
  }
  // An equal signature is enough only while a widget stands for it or there is no record to show.
  if (signature == built_ && (banner_ || row_ || !record)) return;
  built_ = signature;
  delete banner_;
  banner_ = nullptr;
  delete row_;
  row_ = nullptr;
  // Both lie inside row_ and were deleted with it; the accessors must not hand out the old
  // pointers.
  preview_ = nullptr;
  count_ = nullptr;
  setVisible(record != nullptr);
  if (!record) return;
  const AttentionStripMetrics& m = kAttentionStripMetrics;
  // Needs the count and the message: a tap on the banner opens `next`, so a count alone gives no
  // banner.
  if (record->pendingCount > 0 && record->next) {
    // One decision has a sentence of its own; from two on the number is put in for "n", so 3
    // pending decisions pass "3".
    const QString text = record->pendingCount == 1
                             ? deps_.texts.t(QStringLiteral("chatPendingDecision"))
                             : communityText(deps_.texts.t, QStringLiteral("chatPendingDecisions"),
                                             {{QStringLiteral("n"), QString::number(record->pendingCount)}});
    // A copy for the tap handler, which can run long after the record in the store was replaced.
    const Message next = *record->next;
    QPointer<ChatAttentionStrip> self(this);
    banner_ = new PendingDecisionBanner(
        text,
        [self, next] {
          if (self) openFrom(self, self->deps_.messages, next);
        },
        this);
    layout()->addWidget(banner_);
  }
  if (!record->announcements.isEmpty()) {
    row_ = new QWidget(this);
    row_->setObjectName(QStringLiteral("chat-announcements"));
    row_->setAttribute(Qt::WA_StyledBackground);
    // The selector names the row's object name, so the background applies to the row and is not
    // inherited by the tile and button inside it.
    setThemedStyleSheet(row_, [](const KivoraTheme& t) {
      return QStringLiteral("#chat-announcements { background: %1; }").arg(KivoraSurfaces::ofTheme(t).container.name());
    });
    auto* h = new QHBoxLayout(row_);
    h->setContentsMargins(m.rowPadding);
    // The row shows the first announcement of the record, and a tap opens that same one, through
    // the copy held in onTap.
    const Message first = record->announcements.first();
    preview_ = elidedLabel(previewText(first), m.previewLines, row_);
    preview_->setObjectName(QStringLiteral("chat-announcement-preview"));
    setThemedTextColor(preview_, [](const KivoraTheme& t) { return t.colors.onSurface; });
    QPointer<ChatAttentionStrip> self(this);
    KivoraTile::Options o;
    KIcon::Options io;
    io.size = m.icon;
    o.leading = new KIcon(lineIcon(KLineGlyph::pin), QStringLiteral("chatAnnouncement"), nullptr, io);
    o.dense = true;
    o.onTap = [self, first] {
      if (self) openFrom(self, self->deps_.messages, first);
    };
    auto* tile = new KivoraTile(preview_, o, row_);
    tile->setObjectName(QStringLiteral("chat-announcement-tile"));
    h->addWidget(tile, 1);
    // A single announcement is already on show in the row. From two on the button carries their
    // total, "3" for three, and opens the panel with all of them; it also serves as the panel's
    // anchor.
    if (record->announcements.size() >= 2) {
      count_ = new KButton(
          QString::number(record->announcements.size()),
          [self] {
            if (self) detach(self->showAnnouncements(), "announcements");
          },
          KButton::Options{std::nullopt, true}, row_);
      count_->setObjectName(QStringLiteral("chat-pinned-announcements"));
      count_->setToolTip(deps_.texts.t(QStringLiteral("chatAnnouncements")));
      h->addWidget(count_, 0, Qt::AlignVCenter);
    }
    layout()->addWidget(row_);
  }
}

// Lists the announcements in a panel and opens the one picked. Without count_ there is nothing to
// anchor the panel to, so it ends at once with fewer than two announcements.
QCoro::Task<void> ChatAttentionStrip::showAnnouncements() {
  const auto& records = deps_.community.chatAttention();
  const auto it = records.constFind(channelId_);
  if (it == records.cend() || !count_) co_return;
  QPointer<ChatAttentionStrip> self(this);
  QList<std::pair<QString, Message>> shown;
  // Texts and messages are copied before the wait: the record, and with it the iterator, may not
  // survive the time the panel is open.
  for (const Message& m : it->announcements) shown.push_back({previewText(m), m});
  const QString openText = deps_.texts.t(QStringLiteral("chatOpenAnnouncement"));
  // The builder captures values and no pointer to the strip, so it can run whether or not the
  // strip still exists. The list is made without a parent and handed back to the panel.
  CommunityPanelBuilder content = [shown, openText](CommunityPanelClose close) -> QWidget* {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("chat-announcements-list"));
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (const auto& [text, message] : shown) {
      KivoraTile::Options o;
      auto* sub = new QLabel(openText);
      setThemedTextColor(sub, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
      o.subtitle = sub;
      const Message chosen = message;
      // A tap ends the panel with the message as its result; the opening itself happens in
      // showAnnouncements() once the wait is over.
      o.onTap = [close, chosen] { close(std::any(chosen)); };
      auto* tile = new KivoraTile(elidedLabel(text, kAttentionStripMetrics.panelPreviewLines, nullptr), o, list);
      tile->setObjectName(QStringLiteral("chat-announcement-") + message.id());
      v->addWidget(tile);
    }
    return list;
  };
  QCoro::Task<std::optional<std::any>> panel =
      showCommunityPanel(count_, std::move(content), QStringLiteral("chatAnnouncements"), anchorRectOf(count_));
  const std::optional<std::any> chosen = co_await std::move(panel);
  // An empty result means the panel ended without a choice. The strip is checked first, since
  // deps_ below is read through it.
  if (!self || !chosen) co_return;
  // The pointer form of any_cast gives null for a value of another type instead of throwing.
  if (const Message* m = std::any_cast<Message>(&*chosen)) openFrom(self, deps_.messages, *m);
}

// ---- the editor ------------------------------------------------------------------

namespace {

// Checks the editor when the task begins; from there submit() guards itself with its own QPointer.
QCoro::Task<void> runSubmit(QPointer<AnnouncementEditor> editor) {
  if (!editor) co_return;
  QCoro::Task<void> submitting = editor->submit();
  co_await std::move(submitting);
}

}  // namespace

AnnouncementEditor::AnnouncementEditor(Submit onSubmit, bool mentionEveryoneAllowed, std::function<void()> onDone,
                                       std::function<QString(const QString&)> t, QWidget* parent)
    : QWidget(parent),
      onSubmit_(std::move(onSubmit)),
      mentionAllowed_(mentionEveryoneAllowed),
      onDone_(std::move(onDone)) {
  const AttentionStripMetrics& m = kAttentionStripMetrics;
  setObjectName(QStringLiteral("announcement-editor"));
  // As wide as the panel allows up to its own width: a narrow window's
  // sheet is narrower than that.
  setMaximumWidth(m.editorWidth);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(m.receiptGap);
  field_ = new QPlainTextEdit(this);
  field_->setObjectName(QStringLiteral("announcement-text"));
  field_->setTabChangesFocus(true);
  // The passed translator wins, because without a parent the editor cannot yet reach the app
  // through its place in the window. Without one the context is asked if it has an app, and
  // failing that the key itself is shown.
  const auto text = [&](const char* key) {
    const QString k = QString::fromLatin1(key);
    if (t) return t(k);
    return KivoraContext(parent ? parent : this).hasApp() ? KivoraContext(parent ? parent : this).t(k) : k;
  };
  const QString label = text("chatAnnouncement");
  field_->setPlaceholderText(label);
  field_->setAccessibleName(label);
  const int line = field_->fontMetrics().lineSpacing();
  // The 16 is added to the height of the text lines: with a line spacing of 18 the field grows
  // from 52 pixels (2 lines) to 124 (6 lines).
  field_->setMinimumHeight(m.editorMinLines * line + 16);
  field_->setMaximumHeight(m.editorMaxLines * line + 16);
  v->addWidget(field_);
  counter_ = new QLabel(this);
  counter_->setObjectName(QStringLiteral("announcement-counter"));
  counter_->setAlignment(Qt::AlignRight);
  setThemedTextColor(counter_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  v->addWidget(counter_);
  // At most 1900 characters: longer input is cut where it goes in.
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = field_->toPlainText();
    if (text.size() > kAttentionStripMetrics.editorMaxLength) {
      QTextCursor cursor = field_->textCursor();
      const int at = cursor.position();
      // setPlainText() would emit textChanged and enter this handler again. The blocker ends with
      // the if block, before follow() runs.
      QSignalBlocker block(field_);
      field_->setPlainText(text.left(kAttentionStripMetrics.editorMaxLength));
      cursor = field_->textCursor();
      // setPlainText() moves the cursor to the start. It goes back to where it was, or to the end
      // of the cut text: from 1950 to 1900.
      cursor.setPosition(std::min(at, kAttentionStripMetrics.editorMaxLength));
      field_->setTextCursor(cursor);
    }
    follow();
  });
  QPointer<AnnouncementEditor> self(this);
  // The rows look their label up again; a translated label stays as it is.
  auto* pinRow = new ToggleRow(
      text("chatPinAnnouncement"), true, mentionAllowed_,
      [self](bool) {
        if (self) self->follow();
      },
      std::nullopt, this);
  pin_ = pinRow->toggle();
  v->addWidget(pinRow);
  // Without the right no switch is made and mention_ stays null, which follow() and submit() check
  // before reading it.
  if (mentionAllowed_) {
    auto* mentionRow = new ToggleRow(
        text("chatMentionEveryone"), false, true,
        [self](bool) {
          if (self) self->follow();
        },
        std::nullopt, this);
    mention_ = mentionRow->toggle();
    v->addWidget(mentionRow);
  }
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("announcement-error"));
  error_->setWordWrap(true);
  setThemedTextColor(error_, [](const KivoraTheme& t) { return t.colors.error; });
  error_->hide();
  v->addWidget(error_);
  publish_ = new KButton(
      QStringLiteral("pollPublish"),
      [self] {
        if (self) detach(runSubmit(self), "announcement");
      },
      this);
  publish_->setObjectName(QStringLiteral("announcement-publish"));
  v->addWidget(publish_, 0, Qt::AlignRight);
  // Reads the counter, the switches and the button, so this first call has to come after all of
  // them are made.
  follow();
}

// The one place that derives the controls from the state; whoever changes the text, a switch or
// submitting_ calls it afterwards. Publishing needs text other than white space and at least one
// of pin and mention.
void AnnouncementEditor::follow() {
  const QString text = field_->toPlainText();
  counter_->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kAttentionStripMetrics.editorMaxLength));
  field_->setReadOnly(submitting_);
  // Without the right to mention everyone the switch keeps its value.
  pin_->setEnabled(mentionAllowed_ && !submitting_);
  // With the pin held on, `any` below is true for a user without the right, and the text alone
  // decides whether they can publish.
  if (!mentionAllowed_ && !pin_->value()) pin_->setValue(true);
  if (mention_) mention_->setEnabled(!submitting_);
  const bool any = pin_->value() || (mention_ && mention_->value());
  publish_->setEnabled(!submitting_ && any && !text.trimmed().isEmpty());
}

// Made at the first submission and kept as long as the editor lives, so a retry after an error
// carries the same value. A clock reading of 5000000 gives "announcement-5000000".
QString AnnouncementEditor::nonce() {
  if (nonce_.isEmpty())
    nonce_ = QStringLiteral("announcement-") + QString::number(KivoraContext(this).clock().nowMicros());
  return nonce_;
}

// Repeats the button's conditions, since it can be called without the button. submitting_ is set
// before the first wait, so a second call in the meantime returns at once.
QCoro::Task<void> AnnouncementEditor::submit() {
  const QString text = field_->toPlainText().trimmed();
  const bool any = pin_->value() || (mention_ && mention_->value());
  if (submitting_ || text.isEmpty() || !any) co_return;
  QPointer<AnnouncementEditor> self(this);
  submitting_ = true;
  error_->hide();
  follow();
  const Json body{{"content", text.toStdString()},
                  {"pinned", pin_->value()},
                  {"mention_everyone", mention_ ? mention_->value() : false},
                  {"nonce", nonce().toStdString()}};
  // Having a value marks a failure, even with empty text. A missing submit action is thrown inside
  // the try and so reported like a failed post.
  std::optional<QString> failure;
  try {
    if (!onSubmit_) throw std::runtime_error("no submit action");
    QCoro::Task<void> posting = onSubmit_(body);
    co_await std::move(posting);
  } catch (...) {
    // The message is worked out with the editor as its context, hence the check; with the editor
    // gone the text is never shown.
    failure = self ? failureToast(self, std::current_exception()).text : QString();
  }
  if (!self) co_return;
  if (!failure) {
    // Submitting stays set: the panel closes.
    if (onDone_) onDone_();
    co_return;
  }
  // Unlocks the field and, through follow(), the button, with text and nonce still in place for
  // another try.
  submitting_ = false;
  error_->setText(*failure);
  error_->show();
  follow();
}

// Reads the channel and the right to mention everyone once, at opening. The channel id is what
// postAnnouncement() later compares with the open channel.
QCoro::Task<void> showAnnouncementEditor(QWidget* context, ChatDeps deps, QRectF anchor) {
  if (!context) co_return;
  const QString channelId = deps.navigation.channelId();
  QPointer<CommunityArea> community(&deps.community);
  QPointer<NavigationArea> navigation(&deps.navigation);
  const bool mention = deps.community.canMentionEveryone();
  const std::function<QString(const QString&)> t = deps.texts.t;
  CommunityPanelBuilder content = [community, navigation, channelId, mention,
                                   t](CommunityPanelClose close) -> QWidget* {
    // Not a coroutine itself: it passes copies to postAnnouncement(), whose frame keeps them. The
    // posting therefore does not depend on this lambda, which belongs to the editor.
    AnnouncementEditor::Submit submit = [community, navigation, channelId](Json body) -> QCoro::Task<void> {
      return postAnnouncement(community, navigation, channelId, std::move(body));
    };
    auto* editor = new AnnouncementEditor(
        std::move(submit), mention, [close] { close(std::any(true)); }, t);
    return editor;
  };
  QCoro::Task<std::optional<std::any>> shown =
      showCommunityPanel(context, std::move(content), QStringLiteral("chatAnnouncement"), anchor);
  co_await std::move(shown);
}

// Asks for the full editor width and leaves the height to the layout, which knows the rows
// present.
QSize AnnouncementEditor::sizeHint() const {
  return {kAttentionStripMetrics.editorWidth, QWidget::sizeHint().height()};
}

// Allows shrinking to 200 pixels; the std::min keeps the minimum from exceeding the preferred
// width if the metrics change.
QSize AnnouncementEditor::minimumSizeHint() const {
  return {std::min(kAttentionStripMetrics.editorMinWidth, kAttentionStripMetrics.editorWidth),
          QWidget::minimumSizeHint().height()};
}

// ---- the receipt -----------------------------------------------------------------

AnnouncementReceipt::AnnouncementReceipt(Message message, const TileContext& context, QWidget* parent)
    : QWidget(parent), message_(std::move(message)) {
  setObjectName(QStringLiteral("announcement-receipt"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kAttentionStripMetrics.receiptGap);
  // Everything shown is read here, at construction; a click on the button calls markRead and
  // changes neither count nor label in this class.
  const Json announcement = object(field(message_.json(), "announcement"));
  auto* tag = new QLabel(context.text(QStringLiteral("chatAnnouncement")), this);
  setThemedTextColor(tag, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  row->addWidget(tag);
  const Json& readCount = field(announcement, "read_count");
  // The count may arrive as a number or as text; 12 and "12" both give "12", and an empty result
  // becomes "0".
  QString n = readCount.is_number() ? QString::number(whole(readCount)) : stringAt(announcement, "read_count");
  if (n.isEmpty()) n = QStringLiteral("0");
  count_ = new QLabel(context.text(QStringLiteral("chatReadCount")).replace(QStringLiteral("{n}"), n), this);
  count_->setObjectName(QStringLiteral("announcement-read-count"));
  setThemedTextColor(count_, [](const KivoraTheme& t) { return t.colors.onSurface; });
  row->addWidget(count_);
  const bool read = isTrue(announcement, "me");
  // Copied out of the context, which is a reference valid for the constructor call, while the
  // click comes later. It may be empty, so the handler checks it.
  const std::function<void(QWidget*, Message)> markRead = context.readAnnouncement;
  QPointer<AnnouncementReceipt> self(this);
  const Message m = message_;
  button_ = new KButton(
      read ? QStringLiteral("chatRead") : QStringLiteral("chatMarkRead"),
      [self, markRead, m] {
        if (self && markRead) markRead(self, m);
      },
      KButton::Options{std::nullopt, true}, this);
  button_->setObjectName(QStringLiteral("announcement-mark-read"));
  button_->setEnabled(!read);
  row->addWidget(button_);
  row->addStretch(1);
}

// create() relies on this answer: the receipt reads its values from the "announcement" object, so
// a message with null or another type there gets no receipt.
bool AnnouncementReceiptPart::applies(const Message& message, const TileContext&) const {
  return field(message.json(), "announcement").is_object();
}

// The same height for any message and width, so the space can be reserved without building the
// widget.
double AnnouncementReceiptPart::height(const Message&, double, const TileContext&) const {
  return kAttentionStripMetrics.receiptHeight;
}

QWidget* AnnouncementReceiptPart::create(const Message& message, const TileContext& context, QWidget* parent) const {
  return new AnnouncementReceipt(message, context, parent);
}

}  // namespace kivora
