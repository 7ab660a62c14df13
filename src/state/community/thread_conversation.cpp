/*
 * Merges replies into the thread and removes them, stepping _revision on each upsert but on a
 * removal only when something went. upsert() does not ask acceptsLive() itself, so a caller with a
 * live reply must do so first.
 */
#include "state/community/thread_conversation.h"

#include <algorithm>

#include "model/records/message_ids.h"

namespace kivora {

void ThreadConversation::upsert(const Message& reply) {
  const QString id = reply.id();
  bool replaced = false;
  for (Message& held : replies) {
    if (held.id() == id) {
      held = reply;
      replaced = true;
      break;
    }
  }
  if (!replaced) replies.push_back(reply);
  std::sort(replies.begin(), replies.end(),
            [](const Message& a, const Message& b) { return compareMessageIds(a, b) < 0; });
  ++_revision;
}

bool ThreadConversation::removeReply(const QString& replyId) {
  const auto removed = replies.removeIf([&](const Message& m) { return m.id() == replyId; });
  if (removed == 0) return false;
  ++_revision;
  return true;
}

bool ThreadConversation::acceptsLive(const Message& reply) const {
  // With nothing newer left to load, a live reply joins the end without a gap.
  if (!hasNewer) return true;
  const QString id = reply.id();
  return std::any_of(replies.cbegin(), replies.cend(), [&](const Message& m) { return m.id() == id; });
}

}  // namespace kivora
