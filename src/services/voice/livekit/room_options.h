#pragma once
// What a media-server room is created and connected with, from the join
// answer's limits and ICE servers and the voice options, and the publish
// permission rule of the local participant.
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

#include "model/json.h"
#include "services/voice/livekit/media_room.h"

namespace kivora {

RoomOptions roomOptionsFor(const Json& limits, const Json& voiceOptions);

// One server per "ice_servers" entry whose "urls" is a list with at least one
// text (only its texts count). A present "username" or "credential" that is
// no text is a malformed answer: std::invalid_argument.
std::vector<IceServer> iceServersFrom(const Json& ice);

// The host of a room address; none when it does not parse.
std::optional<QString> roomHost(const QString& url);

// Whether the local participant may publish `source`: allowed until the
// server sent permissions; then only with the publish right and when the
// source list is empty or names it.
bool publishAllowed(const RoomParticipant* local, TrackSource source);

}  // namespace kivora
