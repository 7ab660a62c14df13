// An independent check: re-implements the client's permission rules on purpose; never merge with src/model.
#include "store/community_rules.h"

#include <QDateTime>
#include <QSet>

namespace kivora::devservice {

// Searches the channels of each guild and returns a pointer into the store's document, or null
// when no guild holds the channel. The pointer is good only until the guild list changes.
Json* guildOfChannel(Store& store, const QString& channelId) {
  for (Json& g : store.doc()["guilds"]) {
    const Json& channels = member(g, "channels");
    if (!channels.is_array()) continue;
    for (const Json& c : channels)
      if (text(c, "id") == channelId) return &g;
  }
  return nullptr;
}

bool canSeeChannel(Store& store, const QString& channelId, const QString& userId) {
  // An unknown channel is refused here, before its audience is asked for.
  if (userId.isEmpty() || !store.channel(channelId)) return false;
  return store.channelAudience(channelId).contains(userId);
}

// Being a member is required before anything else. The owner then passes without a look at the
// roles; for others, the permissions of the guild-wide role and of the roles held are combined.
bool holdsGuildPermission(Store& store, const QString& guildId, const QString& userId, quint64 bits) {
  Json* guild = store.guild(guildId);
  if (!guild || !store.isMember(guildId, userId)) return false;
  if (text(*guild, "owner_id") == userId) return true;
  QSet<QString> held;
  for (const Json& m : store.members(guildId))
    if (text(m, "user_id") == userId)
      for (const Json& r : member(m, "roles")) held.insert(text(r));
  quint64 mask = 0;
  for (const Json& role : member(*guild, "roles")) {
    const QString id = text(role, "id");
    // "@everyone" shares the guild's id.
    if (id == guildId || held.contains(id)) mask |= text(role, "permissions").toULongLong();
  }
  if (mask & kPermissionAdministrator) return true;
  // Every requested bit must be present: a mask of 5 against bits 6 leaves 4, which is not 6, so
  // the answer is no.
  return (mask & bits) == bits;
}

// Starts from the same role mask as holdsGuildPermission and then applies the channel's
// overwrites, first the guild-wide one and then those of the held roles together.
bool holdsChannelPermission(Store& store, const QString& channelId, const QString& userId, quint64 bits) {
  Json* guild = guildOfChannel(store, channelId);
  // A channel outside any guild has no roles, so whoever can see it holds whatever bits are asked
  // for.
  if (!guild) return canSeeChannel(store, channelId, userId);
  const QString guildId = text(*guild, "id");
  if (!store.isMember(guildId, userId)) return false;
  if (text(*guild, "owner_id") == userId) return true;
  QSet<QString> held;
  for (const Json& m : store.members(guildId))
    if (text(m, "user_id") == userId)
      for (const Json& r : member(m, "roles")) held.insert(text(r));
  quint64 mask = 0;
  for (const Json& role : member(*guild, "roles")) {
    const QString id = text(role, "id");
    if (id == guildId || held.contains(id)) mask |= text(role, "permissions").toULongLong();
  }
  // This comes before the overwrites, so no channel overwrite can take anything from an
  // administrator.
  if (mask & kPermissionAdministrator) return true;
  const Json* channel = store.channel(channelId);
  const Json& overwrites = channel ? member(*channel, "overwrites") : Json();
  if (overwrites.is_array()) {
    // The guild-wide overwrite has to be applied first, so that the overwrites of held roles can
    // override it.
    for (const Json& o : overwrites)
      if (text(o, "role_id") == guildId)
        mask = (mask & ~text(o, "deny").toULongLong()) | text(o, "allow").toULongLong();
    // Role overwrites are gathered before they are applied, so their order in the list does not
    // matter.
    quint64 allow = 0;
    quint64 deny = 0;
    for (const Json& o : overwrites) {
      const QString role = text(o, "role_id");
      if (role == guildId || !held.contains(role)) continue;
      allow |= text(o, "allow").toULongLong();
      deny |= text(o, "deny").toULongLong();
    }
    // An allow from one role beats a deny from another. With mask 6, deny 4 and allow 4, the deny
    // leaves 2 and the allow brings it back to 6.
    mask = allow | (mask & ~deny);
  }
  return (mask & bits) == bits;
}

// Only the JSON value true counts; a missing member, a number or a string does not.
bool previewableGuild(const Json& guild) { return member(guild, "previewable") == Json(true); }

// Collects friends, the recipients of direct messages and the members of shared guilds. The set
// keeps a person known in several ways from appearing twice, and the resulting list has no fixed
// order.
QStringList presenceAudience(Store& store, const QString& userId) {
  QSet<QString> seen;
  for (const Json& r : store.relationshipsOf(userId))
    if (text(r, "type") == QLatin1String("friend")) seen.insert(text(member(r, "user"), "id"));
  for (const Json& d : store.dmsOf(userId))
    for (const Json& u : member(d, "recipients")) seen.insert(text(u, "id"));
  for (const Json& g : store.guildsOf(userId))
    for (const Json& m : store.members(text(g, "id"))) seen.insert(text(m, "user_id"));
  // The user turns up among the members of their own guilds, and a record without an id adds an
  // empty string; neither belongs in the audience.
  seen.remove(userId);
  seen.remove(QString());
  return QStringList(seen.cbegin(), seen.cend());
}

QString nowIso() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

}  // namespace kivora::devservice
