#pragma once
// How the media-server engine captures and sends its cameras and screens:
// the main share's size and rate from its quality name, a camera's fixed
// capture, an extra screen's own stream name, and which X11 window or
// monitor a desktop source id names.
#include <QString>
#include <optional>

#include "model/json.h"
#include "services/voice/livekit/media_room.h"
#include "services/voice/screen_capture_target.h"

namespace kivora {

// 1280 x 720 at 30 frames per second on `device` (none: the first camera),
// sent at the room's camera bitrate, in the primary stream.
VideoPublishOptions cameraPublishOptions(std::optional<QString> device, const Json& limits);
// The main share: 1920 x 1080 for a quality beginning with "1080", 854 x 480
// for "480p30", else 1280 x 720; 60 frames per second for "1080p60", else
// 30; the session's "max_bitrate" (2,500,000 bit/s without one); the
// primary stream, so its audio pairs with it.
VideoPublishOptions screenPublishOptions(const QString& sourceId, const QString& quality, const Json& limits);
// An extra screen: 1280 x 720 at 30, in a stream of its own
// ("kivora-silent-screen-" + its track id + "-"), so it pairs with no audio.
VideoPublishOptions extraScreenPublishOptions(const QString& sourceId, const QString& trackId, const Json& limits);

}  // namespace kivora
