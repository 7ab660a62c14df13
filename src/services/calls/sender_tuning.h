#pragma once
// What a call sends one peer on each video and audio sender: the screen
// formats and how a quality is limited by the session, the scale of a
// screen source larger than its format, and the encoding parameters the
// adaptation, the peer's screen demand and the session's limits give.
#include <QString>
#include <optional>
#include <utility>

#include "model/json.h"
#include "services/calls/call_adaptation.h"
#include "services/capture/screen_demand.h"

namespace kivora {

struct ScreenFormat {
  int width = 1280;
  int height = 720;
  int frameRate = 30;
};

// "480p30", "720p30", "1080p30", "1080p60"; any other name is 720p30.
ScreenFormat screenFormat(const QString& quality);
// Of the asked quality and the session's "max_screen", the lower one in
// that list; a name outside it (an absent limit included) counts as 720p30.
QString limitedScreenQuality(const QString& asked, const Json& limits);
// How far a source of `width` x `height` is scaled down to fit `format`;
// at least 1, and 1 for a size that is not known.
double screenSourceScale(std::optional<std::pair<double, double>> size, const ScreenFormat& format);

struct VideoSenderInput {
  bool screen = false;
  // The sender's track id, none for a track without one.
  std::optional<QString> trackId;
  // The session's "limits".
  Json limits = Json::object();
  // Peers of a peer-to-peer voice room share the room's bitrate; 0 in a call.
  int roomPeers = 0;
  int videoSenders = 1;
  std::optional<double> available;
  double sourceScale = 1.0;
  QString shareQuality = QStringLiteral("720p30");
};

struct VideoEncoding {
  bool active = true;
  int maxBitrate = 0;
  double scaleResolutionDownBy = 1.0;
  std::optional<int> maxFramerate;
  // "maintain-resolution" for a screen, "maintain-framerate" for a camera.
  QString degradationPreference;
};

VideoEncoding videoEncoding(const VideoSenderInput& input, const CallAdaptation& adaptation,
                            const ScreenDemand& demand);

struct AudioEncoding {
  bool active = true;
  int maxBitrate = 0;
};

// The microphone sends at the session's audio bitrate; a screen's sound at
// 96 kbit/s, and only to a peer that receives that screen (`screenTrackId`).
AudioEncoding audioEncoding(bool screenAudio, const std::optional<QString>& screenTrackId, const Json& limits,
                            const ScreenDemand& demand);

}  // namespace kivora
