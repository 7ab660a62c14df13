#pragma once
// The account's inbox beside its messages: the favourite messages and the
// reminders set on messages, per user.
#include "core/json_value.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <map>

namespace kivora::devservice {

struct MessageReminder {
  QString id;
  QString userId;
  QString channelId;
  QString messageId;
  QString remindAt;  // as the client sent it
  bool delivered = false;
};

struct InboxState {
  static constexpr const char* kName = "inbox";

  // user id -> favourite message ids, in the order they were added
  std::map<QString, QStringList> favorites;
  std::deque<MessageReminder> reminders;

  Json toJson() const;
};

}  // namespace kivora::devservice
