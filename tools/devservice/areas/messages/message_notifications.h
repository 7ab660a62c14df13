#pragma once
// The notifications a new message gives the people it concerns: a mention
// to each person it names, a reply to the author of the message it answers,
// a direct message to the other people of the conversation. Each is told
// only to a person who may read the channel, never to the author.
#include "core/dev_service.h"

namespace kivora::devservice {

// Sends NOTIFICATION to each person `message` (already stored in
// `channelId`, whose record is `channel`, null for an unknown one) concerns.
void notifyAboutMessage(DevService& service, const Json& message, const QString& channelId, const Json* channel);

}  // namespace kivora::devservice
