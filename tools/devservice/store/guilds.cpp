/*
 * Looks up guilds, members, channels, direct messages and message lists in the store's one JSON
 * document by scanning its arrays. guild, channel, members and messages give access to the
 * document itself, so a change made through them changes the store. guildsOf and dmsOf build
 * copies for one user, which can be altered freely.
 */
#include "store/store.h"

namespace kivora::devservice {

namespace {

Json* findById(Json& list, const QString& id) {
  if (!list.is_array() || id.isEmpty()) return nullptr;
  for (Json& item : list)
    if (text(item, "id") == id) return &item;
  return nullptr;
}

}  // namespace

Json* Store::guild(const QString& id) { return findById(doc_["guilds"], id); }

Json& Store::members(const QString& guildId) { return arrayAt(doc_["guild_members"], utf8(guildId)); }

QStringList Store::memberIds(const QString& guildId) const {
  QStringList ids;
  const Json& list = member(member(doc_, "guild_members"), utf8(guildId));
  if (list.is_array())
    for (const Json& m : list) ids << text(m, "user_id");
  return ids;
}

bool Store::isMember(const QString& guildId, const QString& userId) const {
  const Json& list = member(member(doc_, "guild_members"), utf8(guildId));
  if (!list.is_array()) return false;
  for (const Json& m : list)
    if (text(m, "user_id") == userId) return true;
  return false;
}

Json Store::guildsOf(const QString& userId) const {
  Json out = Json::array();
  for (const Json& g : member(doc_, "guilds")) {
    const QString id = text(g, "id");
    if (!isMember(id, userId)) continue;
    // The flag goes on the copy because it depends on who asks; the stored guild stays the same
    // for all its members.
    Json view = g;
    // A member who may only change the server's look is told so.
    for (const Json& m : member(member(doc_, "guild_members"), utf8(id)))
      if (text(m, "user_id") == userId && member(m, "manage_appearance") == true) view["can_manage_appearance"] = true;
    out.push_back(std::move(view));
  }
  return out;
}

// Guild channels are tried before direct messages; null when neither holds the id.
Json* Store::channel(const QString& id) {
  if (id.isEmpty()) return nullptr;
  for (Json& g : doc_["guilds"])
    if (Json* c = findById(g["channels"], id)) return c;
  return findById(doc_["dms"], id);
}

Json Store::dmsOf(const QString& userId) const {
  Json out = Json::array();
  for (const Json& d : member(doc_, "dms")) {
    const Json& recipients = member(d, "recipients");
    if (!recipients.is_array()) continue;
    for (const Json& r : recipients)
      if (text(r, "id") == userId) {
        out.push_back(d);
        // Stops at the first match, so a conversation is listed once even if the user appears
        // twice among its recipients.
        break;
      }
  }
  return out;
}

// All members of the guild for a guild channel, without looking at permissions, or the recipients
// of a direct message. An unknown id gives an empty list, which as an event audience stands for
// every connected session.
QStringList Store::channelAudience(const QString& channelId) const {
  for (const Json& g : member(doc_, "guilds")) {
    const Json& channels = member(g, "channels");
    if (!channels.is_array()) continue;
    for (const Json& c : channels)
      if (text(c, "id") == channelId) return memberIds(text(g, "id"));
  }
  QStringList ids;
  for (const Json& d : member(doc_, "dms"))
    if (text(d, "id") == channelId) {
      for (const Json& r : member(d, "recipients")) ids << text(r, "id");
      return ids;
    }
  return ids;
}

Json& Store::messages(const QString& channelId) { return arrayAt(doc_["messages"], utf8(channelId)); }

}  // namespace kivora::devservice
