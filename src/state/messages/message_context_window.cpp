#include "state/messages/message_context_window.h"

#include <algorithm>

#include "model/format_error.h"
#include "model/records/message_ids.h"

namespace kivora {

QList<Message> MessageContextWindow::readPage(const QString& channelId, const Json& page) {
  QList<Message> out;
  const Json& list = field(page, "messages");
  if (!list.is_array()) return out;
  out.reserve(static_cast<qsizetype>(list.size()));
  for (const Json& m : list) {
    Message message(object(m));
    if (message.channelId() != channelId) throw FormatError("message context channel");
    out.push_back(std::move(message));
  }
  return out;
}

MessageContextWindow::MessageContextWindow(QString channel, const Json& page)
    : channelId(std::move(channel)),
      messages(readPage(channelId, page)),
      hasBefore(isTrue(page, "has_before")),
      hasAfter(isTrue(page, "has_after")) {}

void MessageContextWindow::extend(const Json& page, bool newer) {
  const QList<Message> incoming = readPage(channelId, page);
  for (const Message& m : incoming) {
    const QString id = m.id();
    const bool held = std::any_of(messages.cbegin(), messages.cend(), [&](const Message& h) { return h.id() == id; });
    if (!held) messages.push_back(m);
  }
  std::sort(messages.begin(), messages.end(),
            [](const Message& a, const Message& b) { return compareMessageIds(a, b) < 0; });
  if (newer) {
    hasAfter = isTrue(page, "has_after");
  } else {
    hasBefore = isTrue(page, "has_before");
  }
}

void MessageContextWindow::update(const Message& message) {
  if (message.channelId() != channelId) return;
  const QString id = message.id();
  for (Message& held : messages) {
    if (held.id() == id) {
      held = message;
      return;
    }
  }
}

bool MessageContextWindow::remove(const QString& channel, const QString& messageId) {
  const auto before = messages.size();
  messages.removeIf([&](const Message& m) { return m.channelId() == channel && m.id() == messageId; });
  return messages.size() != before;
}

}  // namespace kivora
