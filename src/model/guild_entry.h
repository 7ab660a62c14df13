#pragma once
// How the signed-in user may enter a guild, and which channel it opens on.
#include <QString>
#include <optional>

#include "model/json.h"
#include "model/records/channel.h"

namespace kivora {

class Guild;
class User;

enum class GuildEntry { unavailable, open, join };

// guild is a directory or card map ("joined", "private", "joinable"); user is
// the signed-in user, or none.
GuildEntry guildEntry(const Json& guild, const User* user);

// The channel to show on entering: the remembered one unless it is a voice
// channel, else the first text channel named exactly "general", else the
// first text channel, else the first channel the user may open. Categories
// and channels the user may not open are never chosen.
std::optional<Channel> guildEntryChannel(const Guild& guild, const User* user,
                                         const std::optional<QString>& rememberedChannelId);

}  // namespace kivora
