/*
 * Turns the join answer's limits and ICE list and the user's voice options into the plain values a
 * room is created and connected with. Nothing here keeps state or waits. The permission rule is
 * separate: the engine asks it again on room changes, because the server can send new permissions
 * during a call.
 */
#include "services/voice/livekit/room_options.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

namespace kivora {

namespace {
// Fractions are cut off, so 2.9 becomes 2, while 0.5 is refused for being below 1. The upper bound
// lies under the largest 32-bit int (about 2.147 billion), which keeps the cast defined.
std::optional<int> integerLimit(const Json& limits, const char* key) {
  const Json& value = field(limits, key);
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  if (!std::isfinite(d) || d < 1 || d > 2'000'000'000.0) return std::nullopt;
  return static_cast<int>(d);
}
}  // namespace

RoomOptions roomOptionsFor(const Json& limits, const Json& voiceOptions) {
  RoomOptions o;
  const std::optional<int> maxBitrate = integerLimit(limits, "max_bitrate");
  o.camera = VideoCaptureDefaults{1280, 720, 30, 1'700'000, true, true, true, false};
  o.screen = VideoCaptureDefaults{1920, 1080, 15, 2'500'000, true, false, false, false};
  o.microphone = microphoneCaptureOptions(voiceOptions);
  o.video.cameraMaxFramerate = 30;
  // One limit drives both bitrates: a "max_bitrate" of 900000 replaces the camera's 1500000 here
  // and the screen's 2500000 below.
  o.video.cameraMaxBitrate = maxBitrate.value_or(1'500'000);
  const QString maxScreen = string(field(limits, "max_screen"));
  o.video.screenMaxFramerate = maxScreen.size() >= 2 && maxScreen.endsWith(QLatin1String("60")) ? 60 : 30;
  o.video.screenMaxBitrate = maxBitrate.value_or(2'500'000);
  o.video.streamName = kPrimaryStreamName;
  o.audio = microphonePublishOptions(limits);
  o.screenAudio.streamName = kPrimaryStreamName;
  return o;
}

std::vector<IceServer> iceServersFrom(const Json& ice) {
  std::vector<IceServer> servers;
  const Json& list = field(ice, "ice_servers");
  if (!list.is_array()) return servers;
  for (const Json& entry : list) {
    if (!entry.is_object()) continue;
    const Json& urls = field(entry, "urls");
    if (!urls.is_array()) continue;
    IceServer server;
    for (const Json& url : urls) {
      if (url.is_string()) server.urls << string(url);
    }
    // An entry left without addresses is dropped before its credentials are read, so a malformed
    // username on it does not throw.
    if (server.urls.isEmpty()) continue;
    for (const char* key : {"username", "credential"}) {
      const Json& value = field(entry, key);
      if (value.is_null()) continue;
      // The value itself never reaches the message: it may be a secret.
      if (!value.is_string()) throw std::invalid_argument(std::string("ICE server ") + key + " is not text");
      (std::string_view(key) == "username" ? server.username : server.credential) = string(value);
    }
    servers.push_back(std::move(server));
  }
  return servers;
}

std::optional<QString> roomHost(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
  return parsed.host();
}

bool publishAllowed(const RoomParticipant* local, TrackSource source) {
  // No participant at all, as before a room exists, also counts as allowed.
  if (!local || !local->permissions) return true;
  if (!local->permissions->canPublish) return false;
  const std::vector<TrackSource>& sources = local->permissions->sources;
  return sources.empty() || std::find(sources.begin(), sources.end(), source) != sources.end();
}

}  // namespace kivora
