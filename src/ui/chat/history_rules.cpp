#include "ui/chat/history_rules.h"

#include "model/records/message_ids.h"
#include "ui/chat/chat_dates.h"

namespace kivora {

namespace {

// Whether the newest message is one the user has still to read: another
// person's, and after the read mark where both ids are numbers.
bool unreadNewest(const Message& newest, const HistoryReadMark& read) {
  if (!read.unread) return false;
  if (!read.viewerId.isEmpty() && newest.author().id() == read.viewerId) return false;
  if (read.lastReadId.isEmpty()) return true;
  const std::optional<int> order = compareDecimalIds(newest.id(), read.lastReadId);
  return order ? *order > 0 : newest.id() != read.lastReadId;
}

}  // namespace

HistoryRowFacts historyRowFacts(const QList<Message>& messages, qsizetype position, const HistoryReadMark& read) {
  HistoryRowFacts facts;
  if (position < 0 || position >= messages.size()) return facts;
  const Message& m = messages[position];
  if (position > 0) {
    const Message& previous = messages[position - 1];
    // The oldest message has none: its date stands in the welcome header.
    facts.daySeparator = differentLocalDays(m.time(), previous.time());
    facts.grouped = m.groupsWith(previous);
  }
  facts.newMarker = position == messages.size() - 1 && unreadNewest(m, read);
  return facts;
}

}  // namespace kivora
