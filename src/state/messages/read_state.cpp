// Read state: marking a channel read on the service, and the account's
// unread summary behind the rail and the badge. Both are quiet: a failure
// leaves the flags and the summary as they were.
#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

QString readerId(const KivoraState& state) { return state.session().user() ? state.session().user()->id() : QString(); }

// A message the service confirmed: not one the composer still waits for.
bool confirmed(const Message& m, const MessageIdSet& known) {
  const Json& json = m.json();
  if (isTrue(json, "pending") || isTrue(json, "failed")) return false;
  const Json& status = field(json, "status");
  if (isText(status, "pending") || isText(status, "failed") || isText(status, "sending")) return false;
  return known.contains(m.id());
}

}  // namespace

QCoro::Task<void> MessagesArea::acknowledge(bool fetchLatest, std::optional<Channel> target) {
  QPointer<MessagesArea> self(this);
  KivoraState& state = root();
  const bool targeted = target.has_value();
  const std::optional<Channel> channel = targeted ? target : state.navigation().channel();
  if (!channel) co_return;
  const QString channelId = channel->id();
  // Reading older history in a window is not reading the channel.
  if (!targeted && !fetchLatest && messageContext_ && messageContext_->channelId == channelId) co_return;
  const QString userId = readerId(state);

  QString candidate;
  const auto held = messageCache_.constFind(channelId);
  if (held != messageCache_.cend())
    for (qsizetype i = held->size() - 1; i >= 0; --i)
      if (confirmed((*held)[i], knownMessageIds_)) {
        candidate = (*held)[i].id();
        break;
      }

  try {
    QString acknowledged = candidate;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt == 1 || fetchLatest || acknowledged.isEmpty()) {
        QCoro::Task<Json> newest = state.api().request(
            QStringLiteral("GET"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages")}),
            std::nullopt, QueryMap{{QStringLiteral("limit"), QStringLiteral("1")}});
        const Json answer = co_await std::move(newest);
        if (!self) co_return;
        const std::vector<Json> latest = objects(answer);
        acknowledged = latest.empty() ? QString() : stringAt(latest.front(), "id");
        if (!acknowledged.isEmpty()) knownMessageIds_.insert(acknowledged);
      }
      if (acknowledged.isEmpty() || readerId(state) != userId) co_return;
      bool gone = false;
      try {
        QCoro::Task<Json> ack = state.api().request(
            QStringLiteral("POST"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages"),
                                             acknowledged, QStringLiteral("ack")}));
        co_await std::move(ack);
      } catch (const ApiError& e) {
        // Deleted meanwhile: the newest message is looked up once more.
        if (!e.notFound() || attempt == 1) throw;
        gone = true;
      }
      if (!self) co_return;
      if (gone) continue;
      if (readerId(state) != userId) co_return;
      const Json id = acknowledged.toStdString();
      state.community().editChannel(Json(channelId.toStdString()), [&](Json& c) {
        c["unread"] = false;
        c["mention_count"] = 0;
        // Two acknowledgements may finish out of order: the marker never
        // moves back.
        const QString before = stringAt(c, "last_read_id");
        if (before.isEmpty() || !_atOrBefore(acknowledged, before) || before == acknowledged) c["last_read_id"] = id;
        return true;
      });
      _channelChanged(channelId);
      state.unreadSignal()->step();
      dropUnreadSummary();
      state.desktop().updateBadge();
      detach(refreshUnreadSummary(), "unread summary");
      revision().step();
      state.notifyListeners();
      co_return;
    }
  } catch (...) {
    // Quiet: the flags stay as they were and the caller sees nothing.
  }
}

bool MessagesArea::readUpToOwnMessage(const Message& message) {
  const QString id = message.id();
  const QString channelId = message.channelId();
  if (id.isEmpty() || channelId.isEmpty() || message.threadReply()) return false;
  const Json idJson = id.toStdString();
  bool moved = false;
  root().community().editChannel(Json(channelId.toStdString()), [&](Json& c) {
    // An older message of one's own coming back says nothing about what
    // was read since.
    const QString before = stringAt(c, "last_read_id");
    if (!before.isEmpty() && _atOrBefore(id, before)) return false;
    c["last_read_id"] = idJson;
    if (isTrue(c, "unread")) c["unread"] = false;
    if (whole(field(c, "mention_count")) != 0) c["mention_count"] = 0;
    moved = true;
    return true;
  });
  if (moved) _channelChanged(channelId);
  return moved;
}

QCoro::Task<void> MessagesArea::refreshUnreadSummary() {
  const SessionArea& session = root().session();
  if (session.restricted() || session.sanction() || !session.user() || session.guardianLocked()) co_return;
  ++_unreadSummaryGeneration_;
  // One loop at a time: a running one sees the new generation and asks
  // again, and a caller that arrives meanwhile awaits that loop, so it
  // returns with the summary its call asked for, not before it exists.
  QCoro::Task<void> loop = _unreadSummaryLoop_.run([this] { return _loadUnreadSummary(); });
  co_await std::move(loop);
}

QCoro::Task<void> MessagesArea::_loadUnreadSummary() {
  QPointer<MessagesArea> self(this);
  KivoraState& state = root();
  const SessionArea& session = state.session();
  _loadingUnreadSummary_ = true;
  for (;;) {
    const QString userId = readerId(state);
    for (;;) {
      if (!self || state.disposed() || readerId(state) != userId || session.restricted() || session.sanction()) break;
      const qint64 generation = _unreadSummaryGeneration_;
      Json answer;
      bool failed = false;
      try {
        QCoro::Task<Json> fetch = state.api().request(
            QStringLiteral("GET"),
            apiPath({QStringLiteral("users"), QStringLiteral("@me"), QStringLiteral("unread-summary")}));
        answer = co_await std::move(fetch);
      } catch (...) {
        failed = true;
      }
      if (!self) co_return;
      if (failed) {
        if (_unreadSummaryGeneration_ == generation) break;
        continue;
      }
      if (state.disposed() || readerId(state) != userId) break;
      if (_unreadSummaryGeneration_ != generation) continue;
      setUnreadSummary(answer.is_object() ? std::move(answer) : Json::object());
      state.unreadSignal()->step();
      state.desktop().updateBadge();
      break;
    }
    if (!self) co_return;
    // An account that signed in while the loop ran gets a summary of its own.
    const QString now = readerId(state);
    if (state.disposed() || now.isEmpty() || now == userId) break;
    if (session.restricted() || session.sanction() || session.guardianLocked()) break;
    ++_unreadSummaryGeneration_;
  }
  _loadingUnreadSummary_ = false;
}

}  // namespace kivora
