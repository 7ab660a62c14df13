#pragma once
// Which channel Alt+Up and Alt+Down open and which ones the frame lists:
// plain rules over the state's guilds and direct messages.
#include <QList>
#include <optional>

#include "model/records/channel.h"
#include "model/records/guild.h"

namespace kivora {

// The channel `step` places away from `open` in `list`, wrapping around;
// none for an empty list. A channel that is not in the list counts as being
// just before the first.
std::optional<Channel> steppedChannel(const QList<Channel>& list, const std::optional<Channel>& open, int step);

// The list Alt+Up and Alt+Down walk: the open guild's channels without the
// categories, or every direct message when no guild is open.
QList<Channel> steppableChannels(const std::optional<Guild>& guild, const QList<Channel>& dms);

// The name a direct message shows: its own name, else the other party's.
QString directMessageName(const Channel& channel);

}  // namespace kivora
