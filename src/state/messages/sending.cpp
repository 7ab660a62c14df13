// The one way a chat message is posted: the composer's drafts, replies in the
// open thread and the reply of a desktop notification all come here, so the
// account, the direct-message send code and the send permission are checked
// for every one of them before anything reaches the service.
#include <stdexcept>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

bool isSendCode(const QString& code) {
  return code == QLatin1String("dm_friends_only") || code == QLatin1String("dm_server_members_only") ||
         code == QLatin1String("dm_blocked") || code == QLatin1String("dm_teen_friends_only");
}

bool isLibraryKind(const std::optional<QString>& kind) {
  return kind &&
         (*kind == QLatin1String("gif") || *kind == QLatin1String("sticker") || *kind == QLatin1String("sound"));
}

}  // namespace

qint64 MessagesArea::nonceMicros() {
  qint64 micros = root().clock().nowMicros();
  if (micros <= _lastNonceMicros_) micros = _lastNonceMicros_ + 1;
  _lastNonceMicros_ = micros;
  return micros;
}

QCoro::Task<std::optional<Message>> MessagesArea::sendMessage(QString content, std::optional<QString> replyTo,
                                                              MessageDraft draft) {
  QCoro::Task<SendOutcome> sending = submitMessage(std::move(content), std::move(replyTo), std::move(draft));
  SendOutcome outcome = co_await std::move(sending);
  co_return std::move(outcome.message);
}

QCoro::Task<SendOutcome> MessagesArea::submitMessage(QString content, std::optional<QString> replyTo,
                                                     MessageDraft draft) {
  QPointer<MessagesArea> self(this);
  KivoraState& state = root();
  CommunityArea& community = state.community();
  const std::optional<User>& user = state.session().user();

  if (draft.expectedUserId && (!user || user->id() != *draft.expectedUserId))
    throw ApiError(QStringLiteral("unauthorized"), QStringLiteral("Message session changed"), 401);
  const std::optional<Channel> channel = draft.target ? draft.target : state.navigation().channel();
  if (draft.threadRootId) {
    if (!channel || channel->guildId().isEmpty()) co_return SendOutcome{};
    const std::shared_ptr<ThreadConversation>& thread = community._activeThread();
    // Only into the thread that is open, in the channel it is sent to.
    if (!thread || thread->root.id() != *draft.threadRootId || thread->root.channelId() != channel->id() ||
        channel->id() != state.navigation().channelId())
      co_return SendOutcome{};
  }
  const QString trimmed = content.trimmed();
  if (!channel || (trimmed.isEmpty() && draft.attachments.isEmpty() && !draft.libraryId)) co_return SendOutcome{};
  if (const std::optional<QString> code = channel->dmSendCode()) throw ApiError(*code, state.t(*code), 403);
  if (draft.libraryId && (!isLibraryKind(draft.libraryKind) || !draft.attachments.isEmpty() || !trimmed.isEmpty()))
    throw std::invalid_argument("Invalid library message");
  const bool open = channel->id() == state.navigation().channelId();
  if (!(open ? community.can(Permissions::kSend) : community.canIn(*channel, Permissions::kSend))) {
    state.session().showFailure(state.t(QStringLiteral("noPermission")));
    state.notifyListeners();
    co_return SendOutcome{};
  }

  // Nobody signed in (the account went while the caller held a channel):
  // nothing is sent, and there is no user id for the nonce.
  if (!user) co_return SendOutcome{};
  const QString userId = user->id();
  const qint64 access = _messageAccessGeneration_;
  const QString channelId = channel->id();
  const bool direct = channel->guildId().isEmpty();

  Json body = Json::object();
  body["content"] = content.toStdString();
  if (draft.nonce) {
    body["nonce"] = draft.nonce->toStdString();
  } else {
    body["nonce"] = (userId + QLatin1Char('-') + QString::number(nonceMicros())).toStdString();
  }
  if (replyTo) body["reply_to"] = replyTo->toStdString();
  if (draft.threadRootId) body["thread_root_id"] = draft.threadRootId->toStdString();
  if (!draft.attachments.isEmpty()) {
    Json ids = Json::array();
    for (const QString& id : draft.attachments) ids.push_back(id.toStdString());
    body["attachment_ids"] = std::move(ids);
  }
  if (draft.libraryId) {
    body["library_id"] = draft.libraryId->toStdString();
    body["type"] = draft.libraryKind->toStdString();
  }

  std::exception_ptr failure;
  Json answer;
  try {
    QCoro::Task<Json> posting = state.api().request(
        QStringLiteral("POST"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages")}), body);
    answer = co_await std::move(posting);
  } catch (...) {
    failure = std::current_exception();
  }

  if (failure) {
    const std::optional<ApiError> refusal = apiErrorIn(failure);
    if (!refusal || !self) std::rethrow_exception(failure);
    const std::optional<User>& now = state.session().user();
    const bool sameAccess = now && now->id() == userId && _messageAccessGeneration_ == access;
    if (isSendCode(refusal->code()) && direct && sameAccess) {
      // The service closed the conversation: every copy says so, and a send
      // state lookup already running would only bring the old answer.
      ++_dmSendStateGeneration_;
      const Json code = refusal->code().toStdString();
      community.editChannel(Json(channelId.toStdString()), [&](Json& c) {
        c["can_send"] = false;
        c["dm_send_code"] = code;
        c["dm_can_request_friend"] = false;
        return true;
      });
      revision().step();
      state.notifyListeners();
      detach(refreshDmSendState(), "dm send state");
    }
    Json details = refusal->body();
    const Json& error = field(refusal->body(), "error");
    if (error.is_object())
      for (auto it = error.begin(); it != error.end(); ++it) details[it.key()] = it.value();
    const bool muted =
        refusal->code() == QLatin1String("chat_silenciado") ||
        (refusal->status() == 403 && !field(details, "until").is_null() && !field(details, "case_id").is_null());
    if (muted) {
      state.session().showFailure(state.t(QStringLiteral("messageMuted")));
      state.navigation().open(QStringLiteral("safety"));
      throw ApiError(QStringLiteral("messageMuted"), state.t(QStringLiteral("messageMuted")), refusal->status(),
                     refusal->body());
    }
    std::rethrow_exception(failure);
  }

  if (!self || state.disposed()) co_return SendOutcome{true, std::nullopt};
  const std::optional<User>& now = state.session().user();
  if (!now || now->id() != userId || _messageAccessGeneration_ != access) co_return SendOutcome{true, std::nullopt};
  const Message stored(object(answer));
  _upsert(stored);
  // The answer may come before the gateway's copy: either one moves the
  // read mark, so the message just sent never stands as unread.
  if (readUpToOwnMessage(stored)) state.unreadSignal()->step();
  if (state.preferences()) state.preferences()->setBool(QStringLiteral("mission:message:") + userId, true);
  _cache(channelId);
  revision().step();
  state.notifyListeners();
  co_return SendOutcome{true, stored};
}

}  // namespace kivora
