// Older pages of a channel's history, and pages of a context window in either
// direction. Two pages may overlap; each is applied only while the user is
// still where it was asked for (same account, channel, selection, window and
// access), and merges by id, so nothing is held twice.
#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

// Arguments are taken by value because the coroutine outlives the call: a reference could dangle
// once the request suspends. Nothing is stored here and a failed request throws, so the caller
// decides whether the window still applies.
QCoro::Task<MessageContextWindow> MessagesArea::_fetchMessageContext(QString channelId, QString messageId,
                                                                     std::optional<QString> direction) {
  KivoraState& state = root();
  std::optional<QueryMap> query;
  // Without a direction no query is sent at all.
  if (direction) query = QueryMap{{QStringLiteral("direction"), *direction}};
  QCoro::Task<Json> fetch =
      state.api().request(QStringLiteral("GET"),
                          apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages"), messageId,
                                   QStringLiteral("context")}),
                          std::nullopt, query);
  const Json answer = co_await std::move(fetch);
  co_return MessageContextWindow(channelId, object(answer));
}

// Loads one page beyond the edge of what is shown and merges it, or returns without a request when
// that edge has nothing more. Outside a window only older pages exist, so `newer` ends at once.
QCoro::Task<void> MessagesArea::history(bool newer) {
  QPointer<MessagesArea> self(this);
  KivoraState& state = root();
  const std::optional<Channel> channel = state.navigation().channel();
  const QList<Message> shown = messages();
  if (!channel || shown.isEmpty()) co_return;
  const QString channelId = channel->id();
  const bool window = browsingMessageContext();
  if (!window && (newer || _historyComplete_.contains(channelId))) co_return;
  if (window && !(newer ? messageContext_->hasAfter : messageContext_->hasBefore)) co_return;

  const QString userId = state.session().user() ? state.session().user()->id() : QString();
  const qint64 ticket = state.navigation().selectionTicket();
  const qint64 navigation = state.navigation().navigationGeneration();
  const qint64 access = _messageAccessGeneration_;
  // No value stands for "no window", so opening, closing or replacing one during the request makes
  // the comparison in `current` fail.
  const std::optional<qint64> serial = window ? std::optional<qint64>(_messageContextSerial_) : std::nullopt;
  // Run after each wait, before any member is touched. The captured references stay valid because
  // the locals live in the coroutine frame, and `self` is tested first because the remaining
  // checks read members of this object.
  auto current = [&] {
    if (!self || state.disposed()) return false;
    const std::optional<User>& user = state.session().user();
    if (!user || user->id() != userId) return false;
    if (state.navigation().selectionTicket() != ticket || state.navigation().navigationGeneration() != navigation ||
        _messageAccessGeneration_ != access || state.navigation().channelId() != channelId)
      return false;
    const std::optional<qint64> now = messageContext_ ? std::optional<qint64>(_messageContextSerial_) : std::nullopt;
    return now == serial && _readableChannel(channelId).has_value();
  };

  std::exception_ptr failure;
  try {
    if (!window) {
      QCoro::Task<Json> fetch = state.api().request(
          QStringLiteral("GET"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages")}),
          std::nullopt,
          QueryMap{{QStringLiteral("before"), shown.constFirst().id()},
                   {QStringLiteral("limit"), QString::number(kPageSize)}});
      const Json answer = co_await std::move(fetch);
      // A stale page is dropped before it can mark the history complete or be merged.
      if (!current()) co_return;
      const QList<Message> page = topLevelPage(answer);
      // Only an empty page says the start is reached: the service may
      // answer short pages before it.
      if (page.isEmpty()) _historyComplete_.insert(channelId);
      mergeOlderPage(channelId, page);
    } else {
      // The anchor is the outermost message on the side being extended: with messages A, B, C
      // shown oldest first, newer asks after C and older asks before A.
      const QString anchor = newer ? shown.constLast().id() : shown.constFirst().id();
      QCoro::Task<Json> fetch = state.api().request(
          QStringLiteral("GET"),
          apiPath(
              {QStringLiteral("channels"), channelId, QStringLiteral("messages"), anchor, QStringLiteral("context")}),
          std::nullopt,
          QueryMap{{QStringLiteral("direction"), newer ? QStringLiteral("after") : QStringLiteral("before")}});
      const Json answer = co_await std::move(fetch);
      if (!current()) co_return;
      messageContext_->extend(object(answer), newer);
    }
    _messageChanged(channelId);
    revision().step();
    state.notifyListeners();
  } catch (...) {
    // A catch block cannot contain co_await, so the exception is kept and handled below, where the
    // discard can be awaited.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Once the user has moved on, an error of any kind is dropped silently.
  if (!current()) co_return;
  const std::optional<ApiError> refusal = apiErrorIn(failure);
  // Only 403 and 404 count as the channel being refused; a 500, or an exception that holds no
  // ApiError, goes to the caller and the held history stays.
  if (!refusal || (refusal->status() != 403 && refusal->status() != 404)) std::rethrow_exception(failure);
  state.session().showFailure(state.errorMessage(*refusal));
  QCoro::Task<void> discarding = _discardChannelHistory(channelId);
  co_await std::move(discarding);
}

}  // namespace kivora
