#pragma once
// What a user types into the message-search box, filter words included (in
// English and Portuguese), turned into the query of the service's search.
#include <QString>
#include <optional>

#include "model/ordered_map.h"

namespace kivora {

// Keys in insertion order: "guild_id", then the typed filters in order of
// first appearance ("author_id", "channel_id", "has", "before", "after",
// "before_date", "after_date"), then the pickers' author and channel, then
// "q". Throws FormatError("searchInvalidDate") for a date filter naming a day
// that does not exist.
OrderedMap<QString, QString> searchQuery(const QString& text, const std::optional<QString>& authorId,
                                         const std::optional<QString>& channelId,
                                         const std::optional<QString>& guildId);

}  // namespace kivora
