/*
 * Builds the complete capture and send settings for a camera, the main screen share or an extra
 * screen. Bitrates come from the same limit reading that creates the room, so a published track
 * and the room's defaults cannot drift apart.
 */
#include "services/voice/livekit/video_publish_settings.h"

#include "services/voice/audio_quality.h"
#include "services/voice/livekit/room_options.h"

namespace kivora {

namespace {

int screenBitrateOf(const Json& limits) {
  // The same reading of "max_bitrate" the room's own defaults make.
  return roomOptionsFor(limits, Json::object()).video.screenMaxBitrate;
}

}  // namespace

VideoPublishOptions cameraPublishOptions(std::optional<QString> device, const Json& limits) {
  VideoPublishOptions o;
  o.source = TrackSource::Camera;
  o.name = QStringLiteral("camera");
  o.device = std::move(device);
  o.width = 1280;
  o.height = 720;
  o.maxFramerate = 30;
  // Empty voice options are enough here, since only the bitrate is taken from the result.
  o.maxBitrate = roomOptionsFor(limits, Json::object()).video.cameraMaxBitrate;
  o.streamName = kPrimaryStreamName;
  return o;
}

VideoPublishOptions screenPublishOptions(const QString& sourceId, const QString& quality, const Json& limits) {
  VideoPublishOptions o;
  o.source = TrackSource::ScreenShare;
  o.name = QStringLiteral("screen");
  o.window = sourceWindow(sourceId);
  o.screen = sourceScreen(sourceId);
  // An unknown or empty quality name ends in the last branch and gives 1280 x 720 rather than an
  // error.
  if (quality.startsWith(QLatin1String("1080"))) {
    o.width = 1920;
    o.height = 1080;
  } else if (quality == QLatin1String("480p30")) {
    o.width = 854;
    o.height = 480;
  } else {
    o.width = 1280;
    o.height = 720;
  }
  o.maxFramerate = quality == QLatin1String("1080p60") ? 60 : 30;
  o.maxBitrate = screenBitrateOf(limits);
  o.streamName = kPrimaryStreamName;
  return o;
}

VideoPublishOptions extraScreenPublishOptions(const QString& sourceId, const QString& trackId, const Json& limits) {
  VideoPublishOptions o = screenPublishOptions(sourceId, QStringLiteral("720p30"), limits);
  o.trackId = trackId;
  // The track id "ab1" gives the prefix followed by "ab1-", so two extra screens with different
  // ids never share a stream name.
  o.streamName = kSilentScreenStreamPrefix + trackId + QLatin1Char('-');
  return o;
}

}  // namespace kivora
