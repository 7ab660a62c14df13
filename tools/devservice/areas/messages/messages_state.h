#pragma once
// What the messages area keeps beside the messages: who reacted to which
// message with what. Only the counts travel with a message; the names stay
// here.
#include "core/json_value.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <map>

namespace kivora::devservice {

struct MessageReaction {
  QString emoji;
  QStringList users;  // in the order they reacted; may become empty
};

struct MessagesState {
  static constexpr const char* kName = "messages";

  // channel id -> message id -> reactions, in the order each emoji was first used
  std::map<QString, std::map<QString, std::deque<MessageReaction>>> reactions;

  Json toJson() const;
};

}  // namespace kivora::devservice
