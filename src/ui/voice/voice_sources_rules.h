#pragma once
// What the extra-sources panel offers: the session's limits of published
// cameras and screens, and the sources it may add (cameras first, then the
// screens and windows), as plain records. Pure.
#include <vector>

#include "model/json.h"
#include "platform/desktop_sources.h"
#include "services/voice/media_device.h"

namespace kivora {

struct VoiceSourceLimits {
  int cameras = 1;
  int screens = 1;
  bool operator==(const VoiceSourceLimits&) const = default;
};

// "max_cameras" and "max_screens" of the voice limits, truncated; 1 where a
// key is absent or not a number.
VoiceSourceLimits voiceSourceUiLimits(const Json& limits);

// {"id", "name", "screen": false} per "videoinput" device in order, then
// {"id", "name", "screen": true, "window"} per capture source in order.
std::vector<Json> voiceSourceEntries(const std::vector<MediaDevice>& devices,
                                     const std::vector<DesktopCaptureSource>& sources);

}  // namespace kivora
