#pragma once
// What the messages area keeps beside the messages: who reacted to which
// message with what, and who chose which options of a poll. Only the counts
// travel with a message; the names stay here.
#include "core/json_value.h"

#include <QString>
#include <QList>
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
  // poll message id -> user id -> the option indices chosen, ascending
  std::map<QString, std::map<QString, QList<int>>> pollVotes;

  Json toJson() const;
};

}  // namespace kivora::devservice
