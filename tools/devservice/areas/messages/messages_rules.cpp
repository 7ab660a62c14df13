#include "areas/messages/messages_rules.h"

#include "store/community_rules.h"

#include <QRegularExpression>

namespace kivora::devservice {

Json* findMessage(Store& store, const QString& channelId, const QString& messageId) {
  for (Json& m : store.messages(channelId))
    if (text(m, "id") == messageId) return &m;
  return nullptr;
}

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

}  // namespace kivora::devservice
