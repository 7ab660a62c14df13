// The loaded messages of this session, one list per channel in time order,
// and the channel's newest 50 in the preference store. Every copy of a
// message the state holds (history, context window, open thread) is kept in
// step here.
#include <algorithm>

#include "model/permissions.h"
#include "model/records/message_ids.h"
#include "platform/preferences.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"

namespace kivora {

namespace {

constexpr qsizetype kCachedMessages = 50;

// Two text ids are compared in place, without building a QString for either. Other values are
// compared by what string() makes of them.
bool sameIdValue(const Json& a, const Json& b) {
  if (a.is_string() && b.is_string()) return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
  return string(a) == string(b);
}

}  // namespace

// The held thread counts as active only while its root's channel is the open one. _activeThread
// itself stays set when the user moves to another channel.
ThreadConversation* KivoraState::activeThread() const {
  if (!_activeThread || !channel) return nullptr;
  return _activeThread->root.channelId() == channel->id() ? _activeThread.get() : nullptr;
}

bool KivoraState::browsingMessageContext() const {
  return messageContext && channel && messageContext->channelId == channel->id();
}

// Counters per channel: the first change creates the entry and makes it 1. The readers below use
// value(), which gives 0 for an untouched channel without adding an entry.
void KivoraState::_messageChanged(const QString& channelId) { ++_messageRevisions[channelId]; }

void KivoraState::_channelChanged(const QString& channelId) { ++_channelRevisions[channelId]; }

qint64 KivoraState::messageRevision() const { return channel ? _messageRevisions.value(channel->id()) : 0; }

qint64 KivoraState::channelRevision() const { return channel ? _channelRevisions.value(channel->id()) : 0; }

// Equal texts are settled before the comparison, so they count even when compareDecimalIds gives
// no order. An empty id, or two different ids without an order, gives false.
bool KivoraState::_atOrBefore(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  if (a == b) return true;
  const std::optional<int> order = compareDecimalIds(a, b);
  return order && *order <= 0;
}

// A message with a thread root goes to the open thread or nowhere; any other replaces the copy in
// the thread root and the context window and is then placed in its channel's list.
void KivoraState::_upsert(const Message& message) {
  const Json& json = message.json();
  const Json& rootId = field(json, "thread_root_id");
  if (!string(rootId).isEmpty()) {
    ThreadConversation* thread = activeThread();
    if (thread && sameIdValue(field(thread->root.json(), "id"), rootId) &&
        sameIdValue(field(thread->root.json(), "channel_id"), field(json, "channel_id")) &&
        thread->acceptsLive(message))
      thread->upsert(message);
    // A reply leaves here whether or not a thread took it, so it touches neither the channel's
    // list nor its revision.
    return;
  }
  thread_local QString channelKey;
  const QString& channelId = dispatch::textInto(channelKey, field(json, "channel_id"));
  const Json& id = field(json, "id");
  // Reads _activeThread rather than activeThread(), so the root is refreshed even while another
  // channel is open.
  if (_activeThread && sameIdValue(field(_activeThread->root.json(), "id"), id) &&
      sameIdValue(field(_activeThread->root.json(), "channel_id"), field(json, "channel_id")))
    _activeThread->root = message;
  if (messageContext && messageContext->channelId == channelId) messageContext->update(message);
  knownMessageIds.insert(string(id));
  _messageChanged(channelId);

  QList<Message>& list = messageCache[channelId];
  // Live messages are mostly new and newest: look from the end, and keep
  // the list in time order by placing the message instead of re-sorting.
  for (qsizetype i = list.size() - 1; i >= 0; --i) {
    // The old copy is taken out rather than overwritten, because the new one may carry another
    // time and belong elsewhere in the list.
    if (!sameIdValue(field(list[i].json(), "id"), id)) continue;
    list.removeAt(i);
    break;
  }
  const QDateTime time = message.time();
  if (list.isEmpty() || list.constLast().time() <= time) {
    list.append(message);
    return;
  }
  // Finds the first message later than this one, so equal times keep their order of arrival. With
  // 10:00, 10:05 and 10:09 held, a second 10:05 goes in at index 2.
  const auto at = std::upper_bound(list.begin(), list.end(), time,
                                   [](const QDateTime& t, const Message& m) { return t < m.time(); });
  list.insert(at, message);
}

QCoro::Task<void> KivoraState::_cache(QString channelId) {
  if (!user || streamer() || !preferences) co_return;
  const QList<Message> list = messageCache.value(channelId);
  Json array = Json::array();
  // With 120 messages the loop starts at 70 and stores 70 to 119, oldest first. With 30 the start
  // would be -20 and is raised to 0.
  for (qsizetype i = std::max<qsizetype>(0, list.size() - kCachedMessages); i < list.size(); ++i)
    array.push_back(list[i].json());
  preferences->setJson(QStringLiteral("messages.") + user->id() + QLatin1Char('.') + channelId, array);
}

// Drops what is held of one channel, in memory and in the preference store. The generation steps
// first, so work that noted the earlier number can tell that it is stale.
QCoro::Task<void> KivoraState::_discardChannelHistory(QString channelId) {
  ++_messageAccessGeneration;
  chatAttention.remove(channelId);
  _attentionGenerations.remove(channelId);
  if (_activeThread && _activeThread->root.channelId() == channelId) _activeThread.reset();
  messageCache.remove(channelId);
  _historyComplete.remove(channelId);
  _historyDiscarded.insert(channelId);
  if (messageContext && messageContext->channelId == channelId) {
    loadingMessageContext = false;
    // An empty window of the same channel takes the old one's place, so browsingMessageContext()
    // stays true while that channel is open. Both of its flags are false, as the empty page has
    // neither.
    messageContext = MessageContextWindow(channelId, Json::object());
    jumpMessageId.reset();
  }
  _messageChanged(channelId);
  if (!_disposed) notifyListeners();
  // The key must match the one _cache() writes, or the stored messages would remain.
  if (user && preferences) preferences->remove(QStringLiteral("messages.") + user->id() + QLatin1Char('.') + channelId);
  co_return;
}

// Looks through the guilds' channels first, then the direct ones, and takes the first match. A
// locked, restricted or sanctioned account gets none before any search, and a channel found must
// still pass the permission check.
std::optional<Channel> KivoraState::_readableChannel(const QString& channelId) const {
  if (!user || guardianLocked() || restricted || sanction) return std::nullopt;
  std::optional<Channel> found;
  for (const Guild& g : guilds) {
    for (const SharedJson& c : g.shared().members("channels")) {
      if (stringAt(c.get(), "id") == channelId) {
        found = Channel(c);
        break;
      }
    }
    if (found) break;
  }
  if (!found) {
    for (const Channel& c : dms) {
      if (c.id() == channelId) {
        found = c;
        break;
      }
    }
  }
  if (!found || !Permissions::accessible(*user, found->json())) return std::nullopt;
  return found;
}

}  // namespace kivora
