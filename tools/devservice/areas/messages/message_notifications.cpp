/*
 * Fills one base note from the stored message, then offers it to the mentioned people, the author
 * replied to and the direct-message recipients through one shared filter. The first match wins, so
 * the order of the passes sets the kind: someone both mentioned and replied to gets only
 * "mention".
 */
#include "areas/messages/message_notifications.h"

#include "areas/messages/messages_rules.h"
#include "store/community_rules.h"

#include <QSet>

namespace kivora::devservice {

void notifyAboutMessage(DevService& service, const Json& message, const QString& channelId, const Json* channel) {
  Store& store = service.store();
  const QString authorId = text(member(message, "author"), "id");
  const Json* guild = guildOfChannel(store, channelId);
  Json base = Json::object();
  base["channel_id"] = utf8(channelId);
  base["message_id"] = member(message, "id");
  base["author"] = member(message, "author");
  base["body"] = member(message, "content");
  if (channel) base["channel"] = Json{{"id", utf8(channelId)}, {"name", member(*channel, "name")}};
  if (guild) {
    base["guild_id"] = member(*guild, "id");
    base["guild"] = Json{{"id", member(*guild, "id")}, {"name", member(*guild, "name")}};
  }
  // The key stays absent unless the message holds a real boolean.
  if (member(message, "mention_everyone").is_boolean()) base["mention_everyone"] = member(message, "mention_everyone");

  QSet<QString> told;
  auto tell = [&](const QString& userId, const char* kind) {
    if (userId.isEmpty() || userId == authorId || told.contains(userId)) return;
    if (!holdsChannelPermission(store, channelId, userId, kPermissionView)) return;
    told.insert(userId);
    // A copy, so the kind set for one person does not carry into the next note.
    Json note = base;
    note["kind"] = kind;
    service.gateway().dispatch(QStringLiteral("NOTIFICATION"), note, {userId});
  };
  for (const Json& id : member(message, "mentions")) tell(text(id), "mention");
  // The send route stores "reply_to" unchecked, so an id that matches no message in this channel
  // just tells nobody.
  if (const QString replyTo = text(message, "reply_to"); !replyTo.isEmpty())
    if (const Json* parent = findMessage(store, channelId, replyTo))
      tell(text(member(*parent, "author"), "id"), "reply");
  if (!guild && channel)
    for (const Json& recipient : member(*channel, "recipients")) tell(text(recipient, "id"), "dm");
}

}  // namespace kivora::devservice
