/*
 * Builds the card that shows a message's poll, lets the viewer vote or end the poll, and lists who
 * voted. The card is drawn from three inputs: the message it holds, the current time and whether a
 * change is running. Each vote, end or clock tick discards the body and builds a new one instead
 * of patching labels. Votes and ending share one coroutine, which blocks a second change until the
 * first is done. At the end, the message part turns the tile's context into the card's
 * dependencies and measures its height with a throwaway card.
 */
#include "ui/polls/poll_card.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/links/message_links.h"
#include "ui/chat/message_tile_layout.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/community_panel.h"
#include "ui/kit/k_button.h"
#include "ui/kit/perform.h"
#include "ui/kit/poll_choice.h"
#include "ui/layout/async_content.h"
#include "ui/layout/layout_controls.h"
#include "ui/polls/poll_metrics.h"

namespace kivora {

namespace {

// A text without a number is looked up by its key alone, while one with a number has it filled in
// as "n". Without a translator the plain lookup yields the key itself.
QString pollCardText(const std::function<QString(const QString&)>& t, const PollText& text) {
  if (!text.n) return t ? t(text.key) : text.key;
  return communityText(t, text.key, {{QStringLiteral("n"), QString::number(*text.n)}});
}

// Plain text format matters because questions, options and voter names are written by users:
// markup in them shows as typed. The colour is passed as a function of the theme, not as a fixed
// value.
QLabel* pollCardLabel(const QString& text, const KTextStyle& style, bool muted, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(style.font());
  setThemedTextColor(
      label, [muted](const KivoraTheme& th) { return muted ? th.colors.onSurfaceVariant : th.colors.onSurface; });
  return label;
}

}  // namespace

// One voter has a text of its own; other totals, zero included, go through the counted text. The
// remaining time is joined on only while the poll runs and has an expiry that yields a text, so an
// ended poll shows just the count.
QString pollVoteLine(const MessagePoll& poll, const QDateTime& now, const std::function<QString(const QString&)>& t) {
  const QString count = poll.totalVoters == 1
                            ? (t ? t(QStringLiteral("pollOneVote")) : QStringLiteral("pollOneVote"))
                            : pollCardText(t, PollText{QStringLiteral("pollVoteCount"), poll.totalVoters});
  const PollText left = poll.expiresAt ? pollTimeLeft(*poll.expiresAt, now) : PollText{};
  if (poll.ended(now) || left.key.isEmpty()) return count;
  return communityText(t, QStringLiteral("pollVoteSummary"),
                       {{QStringLiteral("votes"), count}, {QStringLiteral("time"), pollCardText(t, left)}});
}

// Returns the voter's title and the chosen option texts. The texts follow the poll's option order,
// not the voter's: with options A, B, C at indexes 0, 1, 2, a voter with [2, 0] gives "A, C".
// Entries that aren't integers or match no option are dropped, and the title is empty when both
// names are missing.
std::pair<QString, QString> pollVoterRow(const MessagePoll& poll, const Json& voter) {
  const Json& user = field(voter, "user");
  QString title = stringAt(user, "display_name");
  if (title.isEmpty()) title = stringAt(user, "username");
  QList<qint64> chosen;
  for (const Json& o : field(voter, "options"))
    if (o.is_number_integer()) chosen << o.get<qint64>();
  QStringList texts;
  for (const PollOption& option : poll.options)
    if (chosen.contains(option.index)) texts << option.text;
  return {title, texts.join(QStringLiteral(", "))};
}

MessagePollCard::MessagePollCard(Message message, PollCardDeps deps, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("poll-card"));
  setMaximumWidth(kPollCardMetrics.maxWidth);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  column_ = new QVBoxLayout(this);
  const int pad = kPollCardMetrics.padding;
  column_->setContentsMargins(pad, pad, pad, pad);
  column_->setSpacing(0);
  // Must come last, since it adds the body to the column created above.
  rebuild();
}

// Cancels the periodic callback, which would otherwise stay registered with the clock after the
// card is gone.
MessagePollCard::~MessagePollCard() { stopClock(); }

QString MessagePollCard::t(const char* key) const {
  const QString k = QString::fromLatin1(key);
  return deps_.t ? deps_.t(k) : k;
}

// Voting, the closed state and the time left all read the time here, so they follow the same clock
// as the ticks when one is given.
QDateTime MessagePollCard::now() const { return deps_.clock ? deps_.clock->now() : QDateTime::currentDateTimeUtc(); }

// A message without a poll counts as ended, which also keeps the clock from starting for it.
bool MessagePollCard::ended() const {
  const std::optional<MessagePoll> poll = message_.poll();
  return !poll || poll->ended(now());
}

void MessagePollCard::rebuild() {
  if (body_) {
    // The old rows may be inside their own click: they go on the next turn.
    column_->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  // These point at children of the body just discarded.
  choices_.clear();
  body_ = new QWidget(this);
  auto* v = new QVBoxLayout(body_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  column_->addWidget(body_);
  const std::optional<MessagePoll> poll = message_.poll();
  if (!poll) return;
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KPollCardMetrics& m = kPollCardMetrics;
  const QDateTime at = now();
  const bool over = poll->ended(at);

  auto* title = pollCardLabel(t(poll->isDecision ? "chatDecision" : "chatPoll"), theme.text.labelLarge, false, body_);
  title->setObjectName(QStringLiteral("poll-card-title"));
  v->addWidget(title);
  if (poll->anonymous) {
    auto* anonymous = pollCardLabel(t("chatAnonymousPoll"), theme.text.bodySmall, true, body_);
    anonymous->setObjectName(QStringLiteral("poll-card-anonymous"));
    v->addWidget(anonymous);
  }
  auto* question = pollCardLabel(poll->question, theme.text.titleSmall, false, body_);
  question->setObjectName(QStringLiteral("poll-card-question"));
  question->setWordWrap(true);
  v->addWidget(question);
  v->addSpacing(m.gap);

  const bool closedOrPast = poll->closed || (poll->expiresAt && *poll->expiresAt < at);
  QPointer<MessagePollCard> self(this);
  for (const PollOption& option : poll->options) {
    // An option with an emoji reads as emoji, space, text; without one, the text stands alone with
    // no leading space.
    const QString label = option.emoji.isEmpty() ? option.text : option.emoji + QLatin1Char(' ') + option.text;
    std::function<void()> onTap;
    // No tap handler is given while a change runs or once voting is over. The card can still go
    // stale between two rebuilds, so vote() checks again on the tap.
    if (!closedOrPast && !busy_) {
      const qint64 index = option.index;
      onTap = [self, index] {
        if (self) self->vote(index);
      };
    }
    auto* choice = new PollChoice(label, option.votes, poll->totalVoters, poll->myVotes.contains(option.index),
                                  std::move(onTap), body_);
    choices_ << choice;
    v->addWidget(choice);
    v->addSpacing(m.choiceSpacing);
  }

  auto* info = new QHBoxLayout;
  info->setSpacing(m.wrapSpacing);
  voteLine_ = pollCardLabel(pollVoteLine(*poll, at, deps_.t), theme.text.bodySmall, true, body_);
  voteLine_->setObjectName(QStringLiteral("poll-card-votes"));
  info->addWidget(voteLine_);
  // Reset on each build, because the previous label goes away with the old body; it stays null
  // while the poll runs.
  closed_ = nullptr;
  if (over) {
    closed_ = pollCardLabel(t("pollClosed"), theme.text.bodySmall, true, body_);
    closed_->setObjectName(QStringLiteral("poll-card-closed"));
    info->addWidget(closed_);
  }
  info->addStretch(1);
  v->addSpacing(m.gap / 2);
  v->addLayout(info);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(m.wrapSpacing);
  const QString channelId = message_.channelId();
  const QString messageId = message_.id();
  copy_ = new KButton(
      QStringLiteral("copyLink"),
      [channelId, messageId] { QApplication::clipboard()->setText(messageLink(channelId, messageId)); },
      KButton::Options{std::nullopt, true}, body_);
  copy_->setObjectName(QStringLiteral("poll-card-copy"));
  actions->addWidget(copy_);
  voters_ = nullptr;
  if (!poll->anonymous) {
    voters_ = new KButton(
        QStringLiteral("chatViewVotes"),
        [self] {
          if (self) self->showVoters();
        },
        KButton::Options{std::nullopt, true}, body_);
    voters_->setObjectName(QStringLiteral("poll-card-voters"));
    actions->addWidget(voters_);
  }
  close_ = nullptr;
  const QString viewer = deps_.viewerId ? deps_.viewerId() : QString();
  // Only the author may end a running poll. The empty check keeps an unknown viewer from matching
  // a message whose author id is empty too. During a change the button stays in place but has no
  // action.
  if (!over && !viewer.isEmpty() && message_.author().id() == viewer) {
    close_ =
        new KButton(QStringLiteral("pollCloseNow"), busy_ ? std::function<void()>() : std::function<void()>([self] {
                      if (self) detach(self->change(std::nullopt), "poll end");
                    }),
                    KButton::Options{std::nullopt, true}, body_);
    close_->setObjectName(QStringLiteral("poll-card-close"));
    actions->addWidget(close_);
  }
  actions->addStretch(1);
  v->addSpacing(m.gap / 2);
  v->addLayout(actions);
  updateGeometry();
}

void MessagePollCard::vote(qint64 index) {
  const std::optional<MessagePoll> poll = message_.poll();
  if (!poll || busy_ || poll->ended(now())) return;
  // Sends the whole new selection, worked out from the viewer's present votes and the tapped
  // option, not just the tapped index.
  detach(change(pollVoteAfterTap(poll->myVotes, poll->allowMultiple, index)), "poll vote");
}

// A list sets the viewer's votes; no list ends the poll. The busy flag is set before the first
// rebuild so that the new rows come without handlers, and cleared before the second so that they
// get them back. The message itself is not changed here.
QCoro::Task<void> MessagePollCard::change(std::optional<QList<int>> options) {
  if (busy_ || !deps_.changePoll) co_return;
  QPointer<MessagePollCard> self(this);
  busy_ = true;
  rebuild();
  auto changePoll = deps_.changePoll;
  const Message message = message_;
  // Holds copies, not the card, because the card may be destroyed while the change is still
  // running; the guard after the wait covers the same case.
  KAction step = [changePoll, message, options]() { return changePoll(message, options); };
  QCoro::Task<void> performing = perform(this, std::move(step));
  co_await std::move(performing);
  if (!self) co_return;
  self->busy_ = false;
  self->rebuild();
}

void MessagePollCard::startClock() {
  // A handle of zero means no clock is running, so showing the card again doesn't register a
  // second callback.
  if (clock_ != 0 || !deps_.clock || ended()) return;
  QPointer<MessagePollCard> self(this);
  clock_ = deps_.clock->periodic(kPollCardMetrics.clockMs, [self] {
    if (self) self->tick();
  });
}

void MessagePollCard::stopClock() {
  if (clock_ != 0 && deps_.clock) deps_.clock->cancel(clock_);
  clock_ = 0;
}

void MessagePollCard::tick() {
  // Stops the clock but still rebuilds once more, so the last tick puts up the closed label.
  if (ended()) stopClock();
  rebuild();
}

void MessagePollCard::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  startClock();
}

int MessagePollCard::heightForWidth(int width) const {
  // Wider offers are cut to the card's maximum first, since text wraps at the width the card
  // really gets.
  return column_->heightForWidth(std::min(width, kPollCardMetrics.maxWidth));
}

QSize MessagePollCard::sizeHint() const {
  const int w = kPollCardMetrics.maxWidth;
  return QSize(w, heightForWidth(w));
}

void MessagePollCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::ofTheme(theme);
  QPainterPath path;
  // The half-pixel inset keeps the one-pixel outline inside the widget: at a width of 300 the path
  // runs from 0.5 to 299.5 and the stroke covers 0 to 300.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.fillPath(path, surfaces.low);
  p.setPen(QPen(surfaces.line, 1));
  p.drawPath(path);
}

void MessagePollCard::showVoters() {
  const std::optional<MessagePoll> poll = message_.poll();
  if (!poll || !deps_.loadVoters) return;
  auto load = deps_.loadVoters;
  const QString channelId = message_.channelId();
  const QString messageId = message_.id();
  const MessagePoll shown = *poll;
  const auto t = deps_.t;
  // Everything the panel needs is captured by value, so its contents don't depend on the card
  // staying alive. The voters are matched against the poll as it was when the panel was opened.
  CommunityPanelBuilder builder = [load, channelId, messageId, shown, t](CommunityPanelClose) -> QWidget* {
    AsyncContent<Json>::Loader loader = [load, channelId, messageId]() -> QCoro::Task<Json> {
      return load(channelId, messageId);
    };
    AsyncContent<Json>::Builder build = [shown, t](QWidget* context, const Json& voters) -> QWidget* {
      auto* list = new QWidget(context);
      list->setObjectName(QStringLiteral("poll-voters"));
      auto* v = new QVBoxLayout(list);
      v->setContentsMargins(0, 0, 0, 0);
      const KivoraTheme& theme = KivoraTheme::of(context);
      v->addWidget(
          pollCardLabel(t ? t(QStringLiteral("chatVotersLimit")) : QString(), theme.text.bodySmall, true, list));
      if (voters.is_array())
        for (const Json& voter : voters) {
          const auto [name, chosen] = pollVoterRow(shown, voter);
          auto* title = pollCardLabel(name, theme.text.bodyMedium, false, nullptr);
          KivoraTile::Options o;
          o.subtitle = pollCardLabel(chosen, theme.text.bodySmall, true, nullptr);
          o.dense = true;
          auto* row = new KivoraTile(title, o, list);
          row->setObjectName(QStringLiteral("poll-voter"));
          v->addWidget(row);
        }
      return list;
    };
    return new AsyncContent<Json>(std::move(loader), std::move(build), true);
  };
  // The button's place in window coordinates; an empty rectangle when there is no such button.
  const QRectF anchor = voters_ ? QRectF(voters_->mapTo(window(), QPoint(0, 0)), QSizeF(voters_->size())) : QRectF();
  // The lambda takes parameters instead of captures because it is a temporary: its captures would
  // be gone after the first suspension, while parameters are kept in the coroutine's frame.
  detach(
      [](QPointer<QWidget> at, CommunityPanelBuilder b, QRectF a) -> QCoro::Task<void> {
        if (!at) co_return;
        QCoro::Task<std::optional<std::any>> panel =
            showCommunityPanel(at, std::move(b), QStringLiteral("chatViewVotes"), a);
        co_await std::move(panel);
      }(QPointer<QWidget>(voters_ ? static_cast<QWidget*>(voters_) : this), std::move(builder), anchor),
      "poll voters");
}

// ---- the part under a message --------------------------------------------------

namespace {

PollCardDeps pollCardDeps(const TileContext& context) {
  PollCardDeps deps;
  deps.t = context.t;
  // Prefers the function, which is asked at each rebuild, and falls back to a copy of the fixed
  // id.
  deps.viewerId =
      context.currentUserId ? context.currentUserId : std::function<QString()>([v = context.viewerId] { return v; });
  deps.clock = context.clock;
  deps.changePoll = context.changePoll;
  QPointer<HttpApi> api(context.api);
  deps.loadVoters = [api](QString channelId, QString messageId) -> QCoro::Task<Json> {
    // The inner coroutine again gets its values as parameters, so they outlive the outer call. A
    // missing api surfaces as an exception from the awaited task, and a reply that is no array
    // becomes an empty one.
    return [](QPointer<HttpApi> http, QString channel, QString message) -> QCoro::Task<Json> {
      if (!http) throw std::runtime_error("offline");
      QCoro::Task<Json> loading = http->request(
          QStringLiteral("GET"),
          apiPath({QStringLiteral("channels"), channel, QStringLiteral("polls"), message, QStringLiteral("voters")}));
      Json voters = co_await std::move(loading);
      co_return voters.is_array() ? voters : Json::array();
    }(api, std::move(channelId), std::move(messageId));
  };
  return deps;
}

}  // namespace

bool PollCardPart::applies(const Message& message, const TileContext&) const { return message.poll().has_value(); }

double PollCardPart::height(const Message& message, double width, const TileContext& context) const {
  // The card measured as it will be built: the same rows, the same fonts.
  MessagePollCard probe(message, pollCardDeps(context));
  // Style and fonts are normally settled on first show, so they are applied by hand before
  // measuring.
  probe.ensurePolished();
  return probe.heightForWidth(int(width));
}

QWidget* PollCardPart::create(const Message& message, const TileContext& context, QWidget* parent) const {
  return new MessagePollCard(message, pollCardDeps(context), parent);
}

}  // namespace kivora
