/*
 * Decides whether a user may open or join a guild, and picks the channel to land on by filtering
 * to accessible channels and then trying ever weaker preferences.
 */
#include "model/guild_entry.h"

#include "model/permissions.h"
#include "model/records/guild.h"
#include "model/records/user.h"

namespace kivora {

GuildEntry guildEntry(const Json& guild, const User* user) {
  if (!user) return GuildEntry::unavailable;
  if (user->needsGuardian()) return GuildEntry::unavailable;
  if (isTrue(guild, "joined")) return GuildEntry::open;
  // Only an explicit false for "joinable" blocks joining; a missing key does not.
  if (!isTrue(guild, "private") && !isFalse(guild, "joinable")) return GuildEntry::join;
  // Staff alone is not enough to walk into a private or closed guild.
  if (user->owner() || user->gm()) return GuildEntry::open;
  return GuildEntry::unavailable;
}

std::optional<Channel> guildEntryChannel(const Guild& guild, const User* user,
                                         const std::optional<QString>& rememberedChannelId) {
  if (!user) return std::nullopt;
  QList<Channel> candidates;
  for (Channel& c : guild.channels()) {
    if (c.type() == QLatin1String("category")) continue;
    if (!Permissions::accessible(*user, c.json())) continue;
    candidates.push_back(std::move(c));
  }
  if (rememberedChannelId) {
    for (const Channel& c : candidates) {
      if (c.id() == *rememberedChannelId && !c.voice()) return c;
    }
  }
  // Points into candidates, which must not change from here on.
  const Channel* firstText = nullptr;
  for (const Channel& c : candidates) {
    if (c.voice()) continue;
    if (c.name() == QLatin1String("general")) return c;
    if (!firstText) firstText = &c;
  }
  if (firstText) return *firstText;
  // Reached only when each remaining candidate is a voice channel, so a guild without accessible
  // text channels still opens on something.
  if (!candidates.isEmpty()) return candidates.first();
  return std::nullopt;
}

}  // namespace kivora
