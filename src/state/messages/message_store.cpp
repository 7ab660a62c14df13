// The loaded messages of this session, one list per channel in time order,
// and the channel's newest 50 in the preference store. Every copy of a
// message the state holds (history, context window, open thread) is kept in
// step here.
#include <algorithm>

#include "model/permissions.h"
#include "model/records/message_ids.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

constexpr qsizetype kCachedMessages = 50;

bool sameIdValue(const Json& a, const Json& b) {
  if (a.is_string() && b.is_string()) return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
  return string(a) == string(b);
}

}  // namespace

bool MessagesArea::browsingMessageContext() const {
  const QString& open = root().navigation().channelId();
  return messageContext_ && !open.isEmpty() && messageContext_->channelId == open;
}

void MessagesArea::_messageChanged(const QString& channelId) { ++_messageRevisions_[channelId]; }

void MessagesArea::_channelChanged(const QString& channelId) { ++_channelRevisions_[channelId]; }

qint64 MessagesArea::messageRevision() const {
  const QString& open = root().navigation().channelId();
  return open.isEmpty() ? 0 : _messageRevisions_.value(open);
}

qint64 MessagesArea::channelRevision() const {
  const QString& open = root().navigation().channelId();
  return open.isEmpty() ? 0 : _channelRevisions_.value(open);
}

bool MessagesArea::_atOrBefore(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  if (a == b) return true;
  const std::optional<int> order = compareDecimalIds(a, b);
  return order && *order <= 0;
}

void MessagesArea::_upsert(const Message& message) {
  KivoraState& state = root();
  const Json& json = message.json();
  const Json& rootId = field(json, "thread_root_id");
  if (!string(rootId).isEmpty()) {
    state.community().receiveThreadReply(message);
    return;
  }
  thread_local QString channelKey;
  const QString& channelId = dispatch::textInto(channelKey, field(json, "channel_id"));
  const Json& id = field(json, "id");
  state.community().receiveThreadRoot(message);
  if (messageContext_ && messageContext_->channelId == channelId) messageContext_->update(message);
  const qsizetype knownBefore = knownMessageIds_.size();
  knownMessageIds_.insert(string(id));
  const bool seenBefore = knownMessageIds_.size() == knownBefore;
  _messageChanged(channelId);
  changedAtFrame();

  QList<Message>& list = messageCache_[channelId];
  // Every held message went through here, so its id's text is among the
  // known ids: an id seen for the first time has no copy to replace, and a
  // long history is not searched for it. Otherwise look from the end (live
  // messages are mostly the newest), and keep the list in time order by
  // placing the message instead of re-sorting.
  if (seenBefore) {
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
      if (!sameIdValue(field(list[i].json(), "id"), id)) continue;
      list.removeAt(i);
      break;
    }
  }
  const QDateTime time = message.time();
  if (list.isEmpty() || list.constLast().time() <= time) {
    list.append(message);
    return;
  }
  const auto at = std::upper_bound(list.begin(), list.end(), time,
                                   [](const QDateTime& t, const Message& m) { return t < m.time(); });
  list.insert(at, message);
}

void MessagesArea::_cache(const QString& channelId) {
  KivoraState& state = root();
  if (!state.session().user() || state.desktop().streamer() || !state.preferences()) return;
  const auto held = messageCache_.constFind(channelId);
  Json array = Json::array();
  if (held != messageCache_.cend()) {
    const QList<Message>& list = *held;
    for (qsizetype i = std::max<qsizetype>(0, list.size() - kCachedMessages); i < list.size(); ++i)
      array.push_back(list[i].json());
  }
  state.preferences()->setJson(QStringLiteral("messages.") + state.session().user()->id() + QLatin1Char('.') + channelId, array);
}

QCoro::Task<void> MessagesArea::_discardChannelHistory(QString channelId) {
  KivoraState& state = root();
  ++_messageAccessGeneration_;
  state.community().forgetAttention(channelId);
  state.community().closeThreadIn(channelId);
  messageCache_.remove(channelId);
  _historyDiscarded_.insert(channelId);
  if (messageContext_ && messageContext_->channelId == channelId) {
    loadingMessageContext_ = false;
    messageContext_ = MessageContextWindow(channelId, Json::object());
    jumpMessageId_.reset();
  }
  _messageChanged(channelId);
  revision().step();
  if (!state.disposed()) state.notifyListeners();
  if (state.session().user() && state.preferences())
    state.preferences()->remove(QStringLiteral("messages.") + state.session().user()->id() + QLatin1Char('.') + channelId);
  co_return;
}

std::optional<Channel> MessagesArea::_readableChannel(const QString& channelId) const {
  const KivoraState& state = root();
  if (!state.session().user() || state.session().guardianLocked() || state.session().restricted() || state.session().sanction()) return std::nullopt;
  std::optional<Channel> found;
  for (const Guild& g : state.community().guilds()) {
    for (const SharedJson& c : g.shared().members("channels")) {
      if (stringAt(c.get(), "id") == channelId) {
        found = Channel(c);
        break;
      }
    }
    if (found) break;
  }
  if (!found) {
    for (const Channel& c : state.community().dms()) {
      if (c.id() == channelId) {
        found = c;
        break;
      }
    }
  }
  if (!found || !Permissions::accessible(*state.session().user(), found->json())) return std::nullopt;
  return found;
}

void MessagesArea::removeMessage(const QString& channelId, const Json& messageId) {
  if (messageContext_) messageContext_->remove(channelId, string(messageId));
  if (jumpMessageId_ && dispatch::sameId(messageId, *jumpMessageId_)) jumpMessageId_.reset();
  _messageChanged(channelId);
  const auto list = messageCache_.find(channelId);
  if (list != messageCache_.end() && messageId.is_string())
    list->removeIf([&](const Message& m) { return dispatch::sameId(messageId, m.id()); });
  changedAtFrame();
}

std::optional<Message> MessagesArea::editHeldMessage(const QString& channelId, const QString& messageId,
                                                     const std::function<Message(const Message&)>& edit) {
  auto matches = [&](const Message& m) { return m.channelId() == channelId && m.id() == messageId; };
  Message* held = nullptr;
  const auto list = messageCache_.find(channelId);
  if (list != messageCache_.end())
    for (Message& m : *list)
      if (!held && matches(m)) held = &m;
  if (!held && messageContext_)
    for (Message& m : messageContext_->messages)
      if (!held && matches(m)) held = &m;
  if (!held) return std::nullopt;
  *held = edit(*held);
  changedAtFrame();
  return *held;
}

void MessagesArea::refreshLibraryItem(const Json& channelId, const Json& libraryId, const Json& library) {
  auto refresh = [&](Message& m) {
    const Json& held = m.json();
    if (!dispatch::sameId(channelId, field(held, "channel_id")) ||
        !dispatch::sameId(libraryId, field(field(held, "library"), "id")))
      return;
    Json next = held;
    if (!library.is_null()) {
      next["library"] = object(library);
    } else {
      Json withdrawn = object(field(held, "library"));
      withdrawn["unavailable"] = true;
      next["library"] = std::move(withdrawn);
    }
    m = Message(std::move(next));
  };
  for (auto it = messageCache_.begin(); it != messageCache_.end(); ++it)
    for (Message& m : *it) refresh(m);
  if (messageContext_)
    for (Message& m : messageContext_->messages) refresh(m);
  const QString channelText = string(channelId);
  _messageChanged(channelText);
  _historyToCache_.insert(channelText);
  changedAtFrame();
}

}  // namespace kivora
