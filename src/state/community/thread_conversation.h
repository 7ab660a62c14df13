#pragma once
// The one open thread of the conversation view: its root message and the
// replies loaded so far, unique by id and in id order.
#include <QList>
#include <QString>
#include <optional>

#include "model/records/message.h"

namespace kivora {

class ThreadConversation {
 public:
  explicit ThreadConversation(Message rootMessage, std::optional<QString> focusedReply = std::nullopt,
                              bool openedFromContext = false)
      : root(std::move(rootMessage)), focusedReplyId(std::move(focusedReply)), fromContext(openedFromContext) {}

  // Replaces the reply with the same id or appends it, then re-sorts.
  void upsert(const Message& reply);
  // Removes every reply with that id; true when one was removed.
  bool removeReply(const QString& replyId);
  // A thread opened around a reply in its middle takes only live copies of
  // replies it already holds, so that no gap appears in the list.
  bool acceptsLive(const Message& reply) const;

  Message root;
  std::optional<QString> focusedReplyId;
  bool fromContext = false;
  QList<Message> replies;
  bool loading = false;
  bool hasOlder = true;
  bool hasNewer = false;
  std::optional<QString> error;
  qint64 _revision = 0;
};

}  // namespace kivora
