/*
 * Holds one channel's messages in id order without duplicates. The constructor and extend() both
 * take a page through readPage(), drop the ids already in ids_ and sort what is left; update() and
 * remove() ask ids_ before they scan the list. The list and ids_ therefore have to change
 * together.
 */
#include "state/messages/message_context_window.h"

#include <algorithm>
#include <iterator>

#include "model/format_error.h"
#include "model/records/message_ids.h"

namespace kivora {

QList<Message> MessageContextWindow::readPage(const QString& channelId, const Json& page) {
  QList<Message> out;
  const Json& list = field(page, "messages");
  // A page without a message list counts as empty, and the callers still read its flags.
  if (!list.is_array()) return out;
  out.reserve(static_cast<qsizetype>(list.size()));
  for (const Json& m : list) {
    Message message(object(m));
    // One message of another channel rejects the whole page. Callers change their list after this
    // returns, so extend() leaves the window as it was when this throws.
    if (message.channelId() != channelId) throw FormatError("message context channel");
    out.push_back(std::move(message));
  }
  return out;
}

MessageContextWindow::MessageContextWindow(QString channel, const Json& page)
    : channelId(std::move(channel)), hasBefore(isTrue(page, "has_before")), hasAfter(isTrue(page, "has_after")) {
  // channelId is the member here; the parameter was moved from in the initialiser list.
  for (Message& m : readPage(channelId, page)) {
    QString id = m.id();
    if (ids_.contains(id)) continue;
    ids_.insert(std::move(id));
    messages.push_back(std::move(m));
  }
  std::stable_sort(messages.begin(), messages.end(),
                   [](const Message& a, const Message& b) { return compareMessageIds(a, b) < 0; });
}

void MessageContextWindow::extend(const Json& page, bool newer) {
  QList<Message> incoming;
  for (Message& m : readPage(channelId, page)) {
    QString id = m.id();
    // The id is recorded at once, so a second copy within the same page is dropped too.
    if (ids_.contains(id)) continue;
    ids_.insert(std::move(id));
    incoming.push_back(std::move(m));
  }
  auto before = [](const Message& a, const Message& b) { return compareMessageIds(a, b) < 0; };
  // The end checks below read just the first and last message, and std::merge needs both lists
  // sorted.
  std::stable_sort(incoming.begin(), incoming.end(), before);
  // A page wholly above or below the window goes on its end, message by
  // message, without touching the held ones. Anything else is one pass
  // over both sorted lists that moves the held messages rather than
  // copying them. Held messages go first among equals, so their order
  // never changes.
  if (incoming.isEmpty()) {
    // Nothing new.
  } else if (messages.isEmpty() || compareMessageIds(messages.constLast(), incoming.constFirst()) <= 0) {
    messages.reserve(messages.size() + incoming.size());
    for (Message& m : incoming) messages.append(std::move(m));
  } else if (compareMessageIds(incoming.constLast(), messages.constFirst()) < 0) {
    // Goes from the back so that the page keeps its order: 10 and 20 before a held 30 are
    // prepended as 20, then 10.
    for (qsizetype i = incoming.size() - 1; i >= 0; --i) messages.prepend(std::move(incoming[i]));
  } else {
    QList<Message> merged;
    merged.reserve(messages.size() + incoming.size());
    std::merge(std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()),
               std::make_move_iterator(incoming.begin()), std::make_move_iterator(incoming.end()),
               std::back_inserter(merged), before);
    messages = std::move(merged);
  }
  // A page tells about the side it extends, so the other flag keeps its value. This applies to an
  // empty page too, which is how an end is noted.
  if (newer) {
    hasAfter = isTrue(page, "has_after");
  } else {
    hasBefore = isTrue(page, "has_before");
  }
}

void MessageContextWindow::update(const Message& message) {
  if (message.channelId() != channelId) return;
  const QString id = message.id();
  if (!ids_.contains(id)) return;
  for (Message& held : messages) {
    if (held.id() == id) {
      held = message;
      return;
    }
  }
}

bool MessageContextWindow::remove(const QString& channel, const QString& messageId) {
  if (channel != channelId || !ids_.contains(messageId)) return false;
  // The id has to go as well, or extend() would skip the message if a later page brought it again.
  ids_.remove(messageId);
  const auto before = messages.size();
  messages.removeIf([&](const Message& m) { return m.id() == messageId; });
  return messages.size() != before;
}

}  // namespace kivora
