// What a user does to one message: delete, edit, pin, favourite, react,
// remind. The request goes first; the held copies change only once the
// service took the action, so a refusal leaves nothing to roll back. Records
// are never changed under a holder: a new copy replaces every held one.
#include <QDateTime>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/format_error.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"

namespace kivora {

namespace {

// "2024-05-01T09:00:00.000Z": UTC with milliseconds (the clock has no finer
// part, so the microsecond digits would always be zero and are left out).
QString reminderInstant(const QDateTime& at) {
  return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

}  // namespace

QCoro::Task<void> MessagesArea::messageAction(Message message, QString action, QVariant value) {
  QPointer<MessagesArea> self(this);
  KivoraState& state = root();
  HttpApi& api = state.api();
  const QString channelId = message.channelId();
  const QString id = message.id();

  if (action == QLatin1String("delete")) {
    try {
      QCoro::Task<Json> deleting = api.request(
          QStringLiteral("DELETE"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages"), id}));
      co_await std::move(deleting);
    } catch (const ApiError& e) {
      // Deleted elsewhere already: done all the same.
      if (!e.notFound()) throw;
    }
    if (!self) co_return;
    ++_messageAccessGeneration_;
    if (messageContext_) messageContext_->remove(channelId, id);
    const qsizetype at = heldAt(channelId, id);
    if (at >= 0) removeHeldAt(channelId, at, id);
    CommunityArea& community = state.community();
    if (ThreadConversation* thread = community.activeThread()) {
      if (thread->root.id() == id && thread->root.channelId() == channelId)
        community.setActiveThread(nullptr);
      else if (thread->removeReply(id))
        community.threadMessageChanged(message);
    }
  } else if (action == QLatin1String("edit")) {
    QCoro::Task<Json> editing = api.request(
        QStringLiteral("PATCH"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages"), id}),
        Json{{"content", value.toString().toStdString()}});
    const Json answer = co_await std::move(editing);
    if (!self) co_return;
    _upsert(Message(object(answer)));
  } else if (action == QLatin1String("pin")) {
    const bool pinned = isTrue(message.json(), "pinned");
    const QString pin = apiPath({QStringLiteral("channels"), channelId, QStringLiteral("pins"), id});
    if (pinned) {
      try {
        QCoro::Task<Json> unpinning = api.request(QStringLiteral("DELETE"), pin);
        co_await std::move(unpinning);
      } catch (const ApiError& e) {
        // An unpin of what the service no longer has pinned is done.
        if (!e.notFound()) throw;
      }
    } else {
      QCoro::Task<Json> pinning = api.request(QStringLiteral("PUT"), pin);
      co_await std::move(pinning);
    }
    if (!self) co_return;
    replaceHeldCopies(channelId, id, [pinned](const Message& held) {
      Json next = held.json();
      next["pinned"] = !pinned;
      return Message(std::move(next));
    });
  } else if (action == QLatin1String("favorite")) {
    QCoro::Task<Json> favouring =
        api.request(QStringLiteral("PUT"), apiPath({QStringLiteral("inbox"), QStringLiteral("favorites"), id}));
    co_await std::move(favouring);
  } else if (action == QLatin1String("reaction")) {
    QCoro::Task<Json> reacting = api.request(
        QStringLiteral("PUT"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages"), id,
                                        QStringLiteral("reactions"), value.toString(), QStringLiteral("@me")}));
    co_await std::move(reacting);
  } else if (action == QLatin1String("removeReaction")) {
    // Taking one's own reaction back: the counts still change only through
    // the gateway's reaction events. Gone already is done.
    try {
      QCoro::Task<Json> removing = api.request(
          QStringLiteral("DELETE"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages"), id,
                                             QStringLiteral("reactions"), value.toString(), QStringLiteral("@me")}));
      co_await std::move(removing);
    } catch (const ApiError& e) {
      if (!e.notFound()) throw;
    }
  } else if (action == QLatin1String("remind")) {
    const QDateTime at = value.toDateTime();
    if (value.metaType().id() != QMetaType::QDateTime || !at.isValid()) throw FormatError("reminder instant");
    QCoro::Task<Json> reminding =
        api.request(QStringLiteral("POST"), apiPath({QStringLiteral("inbox"), QStringLiteral("reminders")}),
                    Json{{"message_id", id.toStdString()}, {"remind_at", reminderInstant(at).toStdString()}});
    co_await std::move(reminding);
  } else {
    co_return;
  }
  if (!self || state.disposed()) co_return;
  if (stringAt(message.json(), "thread_root_id").isEmpty()) _messageChanged(channelId);
  revision().step();
  state.notifyListeners();
}

}  // namespace kivora
