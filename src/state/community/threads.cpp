// The open thread and the announcement attention records: the copies of
// messages this area keeps beside the message store.
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"

namespace kivora {

namespace {

// Two JSON strings are compared in place, without conversion; other types are compared through
// string().
bool sameIdText(const Json& a, const Json& b) {
  if (a.is_string() && b.is_string()) return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
  return string(a) == string(b);
}

}  // namespace

// Null when the held thread belongs to a channel other than the open one. The thread itself stays
// held, so returning to its channel makes it active again.
ThreadConversation* CommunityArea::activeThread() const {
  const QString& channelId = root().navigation().channelId();
  if (!_activeThread_ || channelId.isEmpty()) return nullptr;
  return _activeThread_->root.channelId() == channelId ? _activeThread_.get() : nullptr;
}

// Compares pointers, not contents: setting the same thread object again steps nothing.
void CommunityArea::setActiveThread(std::shared_ptr<ThreadConversation> thread) {
  if (thread == _activeThread_) return;
  _activeThread_ = std::move(thread);
  revision().step();
}

// Looks at the held thread directly and not through activeThread(), so it also closes a thread
// whose channel is not open.
void CommunityArea::closeThreadIn(const QString& channelId) {
  if (_activeThread_ && _activeThread_->root.channelId() == channelId) setActiveThread(nullptr);
}

void CommunityArea::forgetAttention() {
  if (chatAttention_.isEmpty()) return;
  chatAttention_.clear();
  revision().step();
}

// Steps the revision only when a record was there, so clearing an unknown channel causes no
// redraw.
void CommunityArea::forgetAttention(const QString& channelId) {
  if (chatAttention_.remove(channelId) > 0) revision().step();
}

// Edits the first copy findHeld() meets and returns the result, or nothing when no copy is held.
// replaceHeldCopies() is the one that reaches all of them.
std::optional<Message> CommunityArea::editHeldMessage(const QString& channelId, const QString& messageId,
                                                      const std::function<Message(const Message&)>& edit) {
  // The pointer leads into the area's own lists, so it must not be kept past a change to them.
  Message* held = findHeld(channelId, messageId);
  if (!held) return std::nullopt;
  *held = edit(*held);
  scheduleRevision();
  return *held;
}

// Marks the active thread as changed when the message is its root or one of its replies. The
// message is not copied in here; only the revisions move.
void CommunityArea::threadMessageChanged(const Message& message) {
  ThreadConversation* thread = activeThread();
  if (!thread || thread->root.channelId() != message.channelId()) return;
  const std::optional<QString> root = message.threadRootId();
  if (message.id() == thread->root.id() || (root && *root == thread->root.id())) {
    ++thread->_revision;
    scheduleRevision();
  }
}

// The area's own records, found for a change: the thread and the attention
// records are held by value or through the area's pointer.
Message* CommunityArea::findHeld(const QString& channelId, const QString& messageId) {
  // Both channel and id must match. The thread's root and replies are searched before the
  // attention records, so a message held in both places is found in the thread.
  auto matches = [&](const Message& m) { return m.channelId() == channelId && m.id() == messageId; };
  if (_activeThread_) {
    if (matches(_activeThread_->root)) return &_activeThread_->root;
    for (Message& m : _activeThread_->replies)
      if (matches(m)) return &m;
  }
  const auto attention = chatAttention_.find(channelId);
  if (attention != chatAttention_.end()) {
    if (attention->next && matches(*attention->next)) return &*attention->next;
    for (Message& m : attention->announcements)
      if (matches(m)) return &m;
  }
  // Inside the active thread of this channel the id alone decides, so a reply is found even if its
  // own channel id differs.
  ThreadConversation* thread = activeThread();
  if (thread && thread->root.channelId() == channelId)
    for (Message& m : thread->replies)
      if (m.id() == messageId) return &m;
  return nullptr;
}

// Takes a live reply only for the active thread: root id and channel must match, and the thread
// must accept it. A reply to a thread held for another channel is ignored.
void CommunityArea::receiveThreadReply(const Message& reply) {
  ThreadConversation* thread = activeThread();
  const Json& json = reply.json();
  if (!thread || !sameIdText(field(thread->root.json(), "id"), field(json, "thread_root_id")) ||
      !sameIdText(field(thread->root.json(), "channel_id"), field(json, "channel_id")) || !thread->acceptsLive(reply))
    return;
  thread->upsert(reply);
  scheduleRevision();
}

// Works on the held thread even when its channel is not open, so the root is current when the user
// returns. The replies are left as they are.
void CommunityArea::receiveThreadRoot(const Message& message) {
  if (!_activeThread_) return;
  const Json& root = _activeThread_->root.json();
  const Json& json = message.json();
  if (!sameIdText(field(root, "id"), field(json, "id")) ||
      !sameIdText(field(root, "channel_id"), field(json, "channel_id")))
    return;
  _activeThread_->root = message;
  scheduleRevision();
}

// An empty or already known id is ignored and steps no revision.
void CommunityArea::addThreadChannel(const QString& channelId) {
  if (channelId.isEmpty() || threadChannels_.contains(channelId)) return;
  threadChannels_.insert(channelId);
  revision().step();
}

// Applies the edit to each held copy and returns how many there were. A message that is both the
// thread's root and an announcement gives 2, and the edit runs once per copy, on that copy's own
// content.
int CommunityArea::replaceHeldCopies(const QString& channelId, const QString& messageId,
                                     const std::function<Message(const Message&)>& edit) {
  auto matches = [&](const Message& m) { return m.channelId() == channelId && m.id() == messageId; };
  int replaced = 0;
  auto replace = [&](Message& m) {
    if (!matches(m)) return;
    m = edit(m);
    ++replaced;
  };
  if (_activeThread_) {
    replace(_activeThread_->root);
    for (Message& m : _activeThread_->replies) replace(m);
    // At this point the count covers only the thread, so a match among the attention records alone
    // does not step the thread's revision.
    if (replaced) ++_activeThread_->_revision;
  }
  const auto attention = chatAttention_.find(channelId);
  if (attention != chatAttention_.end()) {
    if (attention->next) replace(*attention->next);
    for (Message& m : attention->announcements) replace(m);
  }
  if (replaced) revision().step();
  return replaced;
}

// Gathers copies from the message store, the thread and the attention records, in that order. The
// same message may appear several times, and its copies may differ.
QList<Message> CommunityArea::_communityMessages(const QString& channelId, const QString& messageId) const {
  auto matches = [&](const Message& m) { return m.channelId() == channelId && m.id() == messageId; };
  QList<Message> out;
  const MessagesArea& messages = root().messages();
  for (const Message& m : messages.heldCopies(channelId, messageId)) out.push_back(m);
  if (_activeThread_) {
    if (matches(_activeThread_->root)) out.push_back(_activeThread_->root);
    for (const Message& m : _activeThread_->replies)
      if (matches(m)) out.push_back(m);
  }
  const auto attention = chatAttention_.constFind(channelId);
  if (attention != chatAttention_.cend()) {
    if (attention->next && matches(*attention->next)) out.push_back(*attention->next);
    for (const Message& m : attention->announcements)
      if (matches(m)) out.push_back(m);
  }
  return out;
}

}  // namespace kivora
