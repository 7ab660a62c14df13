#pragma once
// The message rules the messages, threads and polls routes share.
#include "store/store.h"

#include <QString>

namespace kivora::devservice {

constexpr qsizetype kMaxMessageContent = 4000;

// The message of a channel by id; null when there is none.
Json* findMessage(Store& store, const QString& channelId, const QString& messageId);
// The ids of "<@id>" mentions in the text, in order, once each.
Json mentionsIn(const QString& content);
// A new message of the caller in the channel, with the fields every message
// carries ("id", "channel_id", "guild_id", "type", "author", "content",
// "created_at", "mentions", "mention_everyone"); not stored yet.
Json newMessage(Store& store, const QString& channelId, const QString& authorId, const QString& content,
                const char* type = "default");
// The summary of a root's thread as roots carry it: {"count",
// "last_message_at", "last_authors" (newest first, at most 3, once each)};
// a count of 0 when nobody replied.
Json threadSummary(const Json& messages, const QString& rootId);
// Gives every message of `page` (a list answered from the channel's
// `messages`) that has replies there its thread's summary as "thread".
void addThreadSummaries(const Json& messages, Json& page);

}  // namespace kivora::devservice
