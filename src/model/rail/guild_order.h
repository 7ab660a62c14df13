#pragma once
// The order of the user's guilds outside folders, and the pins: at most five
// guilds shown apart at the top of the rail, in the order the user pinned
// them. Pure functions.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "model/json.h"
#include "model/records/guild.h"

namespace kivora {

inline constexpr int kMaxPinnedGuilds = 5;

// "alphabetical" or "recent"; any other value sorts by name.
// The guilds that are not pinned in sort order, and the pinned ones in pin
// order (the pins pass validPins first).
QPair<QList<Guild>, QList<Guild>> orderGuilds(const QList<Guild>& guilds, const QString& sort,
                                              const Json& pinned = Json::array());
// The usable pins of a stored value: texts of the list's guild ids, no
// repeats, in stored order, at most kMaxPinnedGuilds.
QStringList validPins(const Json& raw, const QList<Guild>& guilds);
// Unpins a pinned guild, pins another at the end; none when five are pinned.
std::optional<QStringList> togglePin(const QStringList& pins, const QString& guildId);
// The guild moved by `delta` places; the list as it was when the guild is
// not pinned or the new place is outside the list.
QStringList movePin(const QStringList& pins, const QString& guildId, int delta);

// The guild's activity: its channels' largest "last_message_id" as a
// decimal text without leading zeros; "0" when none reads as a number.
QString guildActivity(const Guild& guild);

}  // namespace kivora
