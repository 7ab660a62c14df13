// The loaded messages of this session, one list per channel in time order,
// and the channel's newest 50 in the preference store. Every copy of a
// message the state holds (history, context window, open thread) is kept in
// step here. Each list has an index beside it (the creation instant of every
// position, and of every id), so that finding, replacing or placing one
// message never scans a history of thousands, and no comparison parses a
// time.
#include <algorithm>
#include <iterator>

#include "model/iso_time.h"
#include "model/records/message_ids.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/community/permission_rules.h"
#include "state/desktop/desktop_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"

#include <string_view>
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

bool sameIdValue(const Json& a, const Json& b) {
  if (a.is_string() && b.is_string()) return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
  return string(a) == string(b);
}

bool isThreadReply(const Message& m) { return m.threadReply(); }

struct Timed {
  qint64 time;
  Message message;
};

}  // namespace

qint64 MessagesArea::timeOf(const Message& message) {
  const std::optional<QDateTime> t = parseIsoTime(field(message.json(), "created_at"));
  return t ? t->toMSecsSinceEpoch() : 0;
}

QString MessagesArea::cacheKey(const QString& userId, const QString& channelId) const {
  return QStringLiteral("messages.") + userId + QLatin1Char('.') + channelId;
}

bool MessagesArea::browsingMessageContext() const {
  const QString& open = root().navigation().channelId();
  return messageContext_ && !open.isEmpty() && messageContext_->channelId == open;
}

bool MessagesArea::hasNewerContext() const { return browsingMessageContext() && messageContext_->hasAfter; }

QList<Message> MessagesArea::messages() const {
  if (browsingMessageContext()) {
    const QList<Message>& held = messageContext_->messages;
    // Windows rarely hold thread replies: the window's own list is then
    // shared, not copied, on every refresh of the view.
    const auto reply = std::find_if(held.cbegin(), held.cend(), isThreadReply);
    if (reply == held.cend()) return held;
    QList<Message> out;
    out.reserve(held.size());
    out.append(held.cbegin(), reply);
    std::copy_if(reply, held.cend(), std::back_inserter(out), [](const Message& m) { return !isThreadReply(m); });
    return out;
  }
  const QString& open = root().navigation().channelId();
  if (open.isEmpty()) return {};
  return messageCache_.value(open);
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

bool MessagesArea::_sameJson(const Json& a, const Json& b) {
  if (&a == &b) return true;
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!_sameJson(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !_sameJson(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

// ---- the index ---------------------------------------------------------------------

std::size_t MessagesArea::HistoryIndex::personKey(std::string_view userId) {
  return std::hash<std::string_view>{}(userId);
}

void MessagesArea::HistoryIndex::notePeople(const Message& message) {
  auto note = [this](const Json& user) {
    const Json& id = field(user, "id");
    if (id.is_string()) {
      people.insert(personKey(id.get_ref<const std::string&>()));
    } else if (!id.is_null()) {
      people.insert(personKey(string(id).toStdString()));
    }
  };
  const Json& json = message.json();
  note(field(json, "author"));
  note(field(field(json, "reply_to"), "author"));
}

qint64 MessagesArea::HistoryIndex::timeAt(const QList<Message>& list, qsizetype i) const {
  return timeById.value(field(list[i].json(), "id")).value_or(0);
}

qsizetype MessagesArea::HistoryIndex::upper(const QList<Message>& list, qint64 time) const {
  qsizetype low = 0;
  qsizetype high = list.size();
  while (low < high) {
    const qsizetype mid = low + (high - low) / 2;
    if (timeAt(list, mid) <= time)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

qsizetype MessagesArea::HistoryIndex::lower(const QList<Message>& list, qint64 time) const {
  qsizetype low = 0;
  qsizetype high = list.size();
  while (low < high) {
    const qsizetype mid = low + (high - low) / 2;
    if (timeAt(list, mid) < time)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

qsizetype MessagesArea::heldAt(const QString& channelId, const QString& messageId) const {
  const auto index = historyIndex_.constFind(channelId);
  if (index == historyIndex_.cend()) return -1;
  const std::optional<qint64> held = index->timeById.value(messageId);
  if (!held) return -1;
  const QList<Message>& list = *messageCache_.constFind(channelId);
  const Json id(messageId.toStdString());
  for (qsizetype i = index->lower(list, *held); i < list.size() && index->timeAt(list, i) == *held; ++i)
    if (sameIdValue(field(list[i].json(), "id"), id)) return i;
  return -1;
}

void MessagesArea::placeInHistory(const QString& channelId, const Message& message, const QString& messageId) {
  QList<Message>& list = messageCache_[channelId];
  HistoryIndex& index = historyIndex_[channelId];
  const qint64 time = timeOf(message);
  if (const std::optional<qint64> before = index.timeById.value(messageId)) {
    const qsizetype at = heldAt(channelId, messageId);
    if (at >= 0) {
      if (*before == time) {
        list[at] = message;
        index.notePeople(message);
        return;
      }
      list.removeAt(at);
    }
  }
  // Live messages are mostly the newest: they are appended.
  const qsizetype at =
      list.isEmpty() || index.timeAt(list, list.size() - 1) <= time ? list.size() : index.upper(list, time);
  index.timeById.insert(messageId, time);
  index.notePeople(message);
  list.insert(at, message);
}

void MessagesArea::setHistory(const QString& channelId, QList<Message> messages) {
  std::vector<Timed> timed;
  timed.reserve(static_cast<std::size_t>(messages.size()));
  QSet<QString> seen;
  // One copy per id: the last one given wins.
  for (qsizetype i = messages.size() - 1; i >= 0; --i) {
    const QString id = messages[i].id();
    if (seen.contains(id)) continue;
    seen.insert(id);
    timed.push_back({timeOf(messages[i]), std::move(messages[i])});
  }
  std::reverse(timed.begin(), timed.end());
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
  QList<Message> list;
  HistoryIndex index;
  list.reserve(static_cast<qsizetype>(timed.size()));
  index.timeById.reserve(static_cast<qsizetype>(timed.size()));
  for (Timed& t : timed) {
    index.timeById.insert(t.message.id(), t.time);
    index.notePeople(t.message);
    list.push_back(std::move(t.message));
  }
  messageCache_.insert(channelId, std::move(list));
  historyIndex_.insert(channelId, std::move(index));
}

void MessagesArea::removeHeldAt(const QString& channelId, qsizetype at, const QString& messageId) {
  messageCache_[channelId].removeAt(at);
  historyIndex_[channelId].timeById.remove(messageId);
}

void MessagesArea::forgetHistory(const QString& channelId) {
  messageCache_.remove(channelId);
  historyIndex_.remove(channelId);
}

// ---- the copies of a message ---------------------------------------------------------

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
  const QString id = string(field(json, "id"));
  state.community().receiveThreadRoot(message);
  if (messageContext_ && messageContext_->channelId == channelId) messageContext_->update(message);
  knownMessageIds_.insert(id);
  _messageChanged(channelId);
  changedAtFrame();
  placeInHistory(channelId, message, id);
}

QList<Message> MessagesArea::heldCopies(const QString& channelId, const QString& messageId) const {
  QList<Message> out;
  const qsizetype at = heldAt(channelId, messageId);
  if (at >= 0) out.push_back(messageCache_.value(channelId)[at]);
  if (messageContext_)
    for (const Message& m : messageContext_->messages)
      if (m.channelId() == channelId && m.id() == messageId) out.push_back(m);
  return out;
}

int MessagesArea::replaceHeldCopies(const QString& channelId, const QString& messageId,
                                    const std::function<Message(const Message&)>& edit) {
  int replaced = 0;
  const qsizetype at = heldAt(channelId, messageId);
  if (at >= 0) {
    Message next = edit(messageCache_[channelId][at]);
    placeInHistory(channelId, next, messageId);
    ++replaced;
  }
  if (messageContext_ && messageContext_->channelId == channelId) {
    for (Message& m : messageContext_->messages)
      if (m.id() == messageId) {
        m = edit(m);
        ++replaced;
      }
  }
  replaced += root().community().replaceHeldCopies(channelId, messageId, edit);
  if (replaced) revision().step();
  return replaced;
}

void MessagesArea::rewriteHeldMessages(const std::function<std::optional<Json>(const Json&)>& rewrite,
                                       std::optional<QString> person) {
  bool any = false;
  std::vector<std::pair<qsizetype, Json>> changes;
  const bool filtered = person.has_value();
  const std::size_t key = filtered ? HistoryIndex::personKey(person->toStdString()) : 0;
  for (auto it = messageCache_.constBegin(); it != messageCache_.constEnd(); ++it) {
    if (filtered) {
      const auto index = historyIndex_.constFind(it.key());
      if (index != historyIndex_.cend() && !index->people.contains(key)) continue;
    }
    changes.clear();
    // Read through the const list first: taking it for change detaches a
    // list a screen shares, for every channel, changed or not.
    const QList<Message>& list = it.value();
    for (qsizetype i = 0; i < list.size(); ++i)
      if (std::optional<Json> next = rewrite(list[i].json())) changes.emplace_back(i, std::move(*next));
    if (changes.empty()) continue;
    const QString channelId = it.key();
    QList<Message>& held = messageCache_[channelId];
    // The same id and time: the history's index stays as it is.
    for (auto& [at, json] : changes) held[at] = Message(std::move(json));
    _messageChanged(channelId);
    cacheAtFrame(channelId);
    any = true;
  }
  if (messageContext_) {
    for (Message& m : messageContext_->messages) {
      if (std::optional<Json> next = rewrite(m.json())) {
        m = Message(std::move(*next));
        _messageChanged(messageContext_->channelId);
        any = true;
      }
    }
  }
  if (any) {
    revision().step();
    // The caches go out with the next frame.
    root()._scheduleGateway(&revision());
  }
}

QList<Message> MessagesArea::topLevelPage(const Json& answer) {
  QList<Message> page;
  for (Json& m : objects(answer)) {
    Message message(std::move(m));
    if (!isThreadReply(message)) page.push_back(std::move(message));
  }
  std::vector<Timed> timed;
  timed.reserve(static_cast<std::size_t>(page.size()));
  for (Message& m : page) timed.push_back({timeOf(m), std::move(m)});
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
  QList<Message> out;
  out.reserve(page.size());
  for (Timed& t : timed) out.push_back(std::move(t.message));
  return out;
}

// ---- opening a channel ---------------------------------------------------------------

void MessagesArea::restoreCachedHistory(const QString& channelId) {
  KivoraState& state = root();
  const std::optional<User>& user = state.session().user();
  if (messageCache_.contains(channelId) || !user || !state.preferences()) return;
  const QString key = cacheKey(user->id(), channelId);
  if (!state.preferences()->contains(key)) return;
  Json stored = state.preferences()->getJson(key);
  // Written as a JSON array; a text holding one reads the same.
  if (stored.is_string()) stored = parseJson(QByteArray::fromStdString(stored.get<std::string>()));
  if (!stored.is_array()) return;
  QList<Message> list;
  for (Json& m : objects(stored)) {
    Message message(std::move(m));
    if (!isThreadReply(message)) list.push_back(std::move(message));
  }
  setHistory(channelId, std::move(list));
}

bool MessagesArea::applyNewestPage(const QString& channelId, QList<Message> page) {
  for (const Message& m : page) knownMessageIds_.insert(m.id());
  bool changed = _historyDiscarded_.remove(channelId);

  // The page, then whatever arrived meanwhile that is strictly newer than its
  // newest message; an empty page keeps nothing.
  QList<Message> next = std::move(page);
  const auto held = messageCache_.constFind(channelId);
  if (!next.isEmpty() && held != messageCache_.cend()) {
    const qint64 newest = timeOf(next.constLast());
    qsizetype from = historyIndex_[channelId].upper(*held, newest);
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < next.size(); ++i) positions.insert(next[i].id(), i);
    for (; from < held->size(); ++from) {
      const Message& m = (*held)[from];
      const auto same = positions.constFind(m.id());
      if (same != positions.cend())
        next[*same] = m;
      else
        next.push_back(m);
    }
  }
  bool same = held != messageCache_.cend() && held->size() == next.size();
  if (same) {
    for (qsizetype i = 0; i < next.size() && same; ++i) same = _sameJson((*held)[i].json(), next[i].json());
  }
  if (held == messageCache_.cend() || !same) {
    setHistory(channelId, std::move(next));
    changed = true;
  }
  return changed;
}

bool MessagesArea::markHistoryDiscarded(const QString& channelId) {
  if (_historyDiscarded_.contains(channelId)) return false;
  _historyDiscarded_.insert(channelId);
  return true;
}

bool MessagesArea::dropHeldHistory(const QString& channelId) {
  KivoraState& state = root();
  const bool held = messageCache_.contains(channelId);
  forgetHistory(channelId);
  const std::optional<User>& user = state.session().user();
  if (user && state.preferences()) state.preferences()->remove(cacheKey(user->id(), channelId));
  return held;
}

void MessagesArea::mergeOlderPage(const QString& channelId, const QList<Message>& page) {
  QList<Message>& list = messageCache_[channelId];
  HistoryIndex& index = historyIndex_[channelId];
  std::vector<Timed> fresh;
  QSet<QString> taken;
  for (const Message& m : page) {
    const QString id = m.id();
    if (index.timeById.contains(id) || taken.contains(id)) continue;
    taken.insert(id);
    fresh.push_back({timeOf(m), m});
  }
  // Newest first, so that a page older than everything held goes in at the
  // front one message at a time, which the list does without moving the
  // rest.
  std::stable_sort(fresh.begin(), fresh.end(), [](const Timed& a, const Timed& b) { return a.time > b.time; });
  for (Timed& t : fresh) {
    const qsizetype at = list.isEmpty() || t.time < index.timeAt(list, 0) ? 0 : index.upper(list, t.time);
    index.timeById.insert(t.message.id(), t.time);
    index.notePeople(t.message);
    list.insert(at, std::move(t.message));
  }
}

// ---- persistence and discarding -------------------------------------------------------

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
  state.preferences()->setJson(cacheKey(state.session().user()->id(), channelId), array);
}

QCoro::Task<void> MessagesArea::_discardChannelHistory(QString channelId) {
  KivoraState& state = root();
  ++_messageAccessGeneration_;
  state.community().forgetAttention(channelId);
  state.community().closeThreadIn(channelId);
  forgetHistory(channelId);
  _historyComplete_.remove(channelId);
  _historyDiscarded_.insert(channelId);
  if (messageContext_ && messageContext_->channelId == channelId) {
    loadingMessageContext_ = false;
    installContextWindow(MessageContextWindow(channelId, Json::object()));
    jumpMessageId_.reset();
  }
  _messageChanged(channelId);
  revision().step();
  if (!state.disposed()) state.notifyListeners();
  if (state.session().user() && state.preferences())
    state.preferences()->remove(cacheKey(state.session().user()->id(), channelId));
  co_return;
}

std::optional<Channel> MessagesArea::_readableChannel(const QString& channelId) const {
  const KivoraState& state = root();
  const SessionArea& session = state.session();
  const std::optional<User>& user = session.user();
  PermissionRules::Scene scene;
  scene.user = user ? &*user : nullptr;
  scene.locked = session.guardianLocked() || session.restricted() || session.sanction();
  if (!scene.user || scene.locked) return std::nullopt;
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
  if (!found || !PermissionRules::readable(scene, found->json())) return std::nullopt;
  return found;
}

// ---- what the dispatcher changes ---------------------------------------------------------

void MessagesArea::removeMessage(const QString& channelId, const Json& messageId) {
  if (messageContext_) messageContext_->remove(channelId, string(messageId));
  if (jumpMessageId_ && dispatch::sameId(messageId, *jumpMessageId_)) jumpMessageId_.reset();
  _messageChanged(channelId);
  if (messageId.is_string()) {
    const QString id = string(messageId);
    const qsizetype at = heldAt(channelId, id);
    if (at >= 0) removeHeldAt(channelId, at, id);
  }
  changedAtFrame();
}

std::optional<Message> MessagesArea::editHeldMessage(const QString& channelId, const QString& messageId,
                                                     const std::function<Message(const Message&)>& edit) {
  const qsizetype at = heldAt(channelId, messageId);
  if (at >= 0) {
    Message next = edit(messageCache_[channelId][at]);
    placeInHistory(channelId, next, messageId);
    changedAtFrame();
    return next;
  }
  if (messageContext_)
    for (Message& m : messageContext_->messages)
      if (m.channelId() == channelId && m.id() == messageId) {
        m = edit(m);
        changedAtFrame();
        return m;
      }
  return std::nullopt;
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
  // Replaced where they sit: the creation instants do not change.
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
