#pragma once
// A stretch of one channel's messages around a target message, as the
// conversation view shows it after a jump. Merged by id and kept in id order;
// the ids held are indexed, so a page merges into a long window without
// scanning it.
#include <QList>
#include <QSet>
#include <QString>

#include "model/json.h"
#include "model/records/message.h"

namespace kivora {

class MessageContextWindow {
 public:
  MessageContextWindow() = default;
  // A page {"messages", "has_before", "has_after"} of channel `channelId`;
  // each flag counts only when it is the boolean true. Throws
  // FormatError("message context channel") when a message belongs elsewhere.
  MessageContextWindow(QString channelId, const Json& page);

  // Merges an older (newer = false) or newer page; held copies win.
  void extend(const Json& page, bool newer);
  // Replaces the held copy with the same id; a message not held is not added.
  void update(const Message& message);
  // Removes every held message of channel `channelId` with id `messageId`;
  // true when one was removed.
  bool remove(const QString& channelId, const QString& messageId);

  QString channelId;
  // In id order; changed only through the operations above (a held copy may
  // be replaced in place by one with the same id).
  QList<Message> messages;
  bool hasBefore = false;
  bool hasAfter = false;

 private:
  static QList<Message> readPage(const QString& channelId, const Json& page);
  QSet<QString> ids_;
};

}  // namespace kivora
