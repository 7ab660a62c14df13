/*
 * Finds, builds and summarises messages held as Json lists, one per channel, oldest first.
 * Mentions are worked out when the content is set, while thread summaries are recomputed from the
 * whole list on request.
 */
#include "areas/messages/messages_rules.h"

#include "store/community_rules.h"

#include <QRegularExpression>
#include <map>

namespace kivora::devservice {

// The pointer leads into the stored list: writes through it change the message itself, and adding
// or erasing messages may invalidate it.
Json* findMessage(Store& store, const QString& channelId, const QString& messageId) {
  for (Json& m : store.messages(channelId))
    if (text(m, "id") == messageId) return &m;
  return nullptr;
}

// Ids keep the order of first appearance: "<@7> <@12> <@7>" gives ["7", "12"].
Json mentionsIn(const QString& content) {
  static const QRegularExpression mention(QStringLiteral("<@(\\d{1,20})>"));
  Json out = Json::array();
  QStringList seen;
  for (auto it = mention.globalMatch(content); it.hasNext();) {
    const QString id = it.next().captured(1);
    if (seen.contains(id)) continue;
    seen << id;
    out.push_back(utf8(id));
  }
  return out;
}

// Only builds the message; the caller still has to append it to the channel's list.
Json newMessage(Store& store, const QString& channelId, const QString& authorId, const QString& content,
                const char* type) {
  Json message = Json::object();
  message["id"] = utf8(store.newId());
  message["channel_id"] = utf8(channelId);
  if (const Json* guild = guildOfChannel(store, channelId)) message["guild_id"] = member(*guild, "id");
  message["type"] = type;
  message["author"] = store.publicUser(authorId);
  message["content"] = utf8(content);
  message["created_at"] = utf8(nowIso());
  message["mentions"] = mentionsIn(content);
  message["mention_everyone"] = content.contains(QLatin1String("@everyone"));
  return message;
}

Json threadSummary(const Json& messages, const QString& rootId) {
  constexpr qsizetype kLastAuthors = 3;
  qint64 count = 0;
  QString lastAt;
  QStringList lastAuthors;
  // Oldest first, so each later reply moves its author to the front.
  for (const Json& m : messages) {
    if (text(m, "thread_root_id") != rootId) continue;
    ++count;
    lastAt = text(m, "created_at");
    const QString author = text(member(m, "author"), "id");
    lastAuthors.removeAll(author);
    lastAuthors.prepend(author);
    // Replies by A, B, C, A, D leave D, A, C: A moved up on its second reply and B fell off.
    if (lastAuthors.size() > kLastAuthors) lastAuthors.removeLast();
  }
  Json authors = Json::array();
  for (const QString& a : lastAuthors) authors.push_back(utf8(a));
  // With no replies left, the count is 0 and the time is null.
  return Json{
      {"count", count}, {"last_message_at", count ? Json(utf8(lastAt)) : Json()}, {"last_authors", std::move(authors)}};
}

void addThreadSummaries(const Json& messages, Json& page) {
  if (!page.is_array() || page.empty()) return;
  // These point into the page, so it must not grow or shrink until the summaries are written.
  std::map<QString, Json*> roots;
  for (Json& m : page)
    if (m.is_object() && text(m, "thread_root_id").isEmpty()) roots[text(m, "id")] = &m;
  // Roots without replies get no "thread" key and skip the full scan each summary costs.
  std::map<QString, bool> replied;
  for (const Json& m : messages) {
    const QString root = text(m, "thread_root_id");
    if (!root.isEmpty() && roots.count(root)) replied[root] = true;
  }
  for (const auto& [id, yes] : replied)
    if (yes) (*roots[id])["thread"] = threadSummary(messages, id);
}

}  // namespace kivora::devservice
