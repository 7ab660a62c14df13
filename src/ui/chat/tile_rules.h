#pragma once
// What a message tile decides from the message alone: whether it speaks to
// the viewer, whether its content stays hidden on a stream, and what a tap
// on a reaction chip asks of the service.
#include <QSet>
#include <QString>

#include "model/json.h"
#include "model/records/message.h"

namespace kivora {

// The viewer is in "mentions", or the text holds "<@" + id + ">".
bool mentionsViewer(const Message& message, const QString& viewerId);

// Streamer safety: a direct message's content is hidden where the caller
// asks for it while streamer mode is on.
bool messageContentHidden(const Message& message, bool hideDirectInStreamerMode, bool streamer,
                          const QSet<QString>& directMessageIds);

// "removeReaction" for a chip the viewer holds ("me" true), else
// "reaction".
QString reactionChipAction(const Json& reaction);

// The chip's text: the emoji, two spaces and the count.
QString reactionChipText(const Json& reaction);

// The reply preview's line: the replied author's name, two spaces and the
// preview text.
QString replyPreviewText(const Json& replyTo);

}  // namespace kivora
