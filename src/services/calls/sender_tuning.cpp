/*
 * Turns what is known about one outgoing stream into the parameters it is sent with. For video,
 * the session's limit or a default sets a base bitrate, the call adaptation refines it with this
 * sender's share of the available bandwidth, and the peer's screen demand can then pause or shrink
 * a screen. Audio takes a fixed or session bitrate and consults the demand only for a screen's
 * sound. Nothing is kept between calls.
 */
#include "services/calls/sender_tuning.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "services/voice/audio_quality.h"

namespace kivora {

namespace {

const QStringList& screenQualities() {
  // Ordered from lowest to highest: an index serves as the rank, so a new quality must go in at
  // its place.
  static const QStringList order = {QStringLiteral("480p30"), QStringLiteral("720p30"), QStringLiteral("1080p30"),
                                    QStringLiteral("1080p60")};
  return order;
}

qsizetype qualityRank(const QString& quality) {
  const qsizetype rank = screenQualities().indexOf(quality);
  // Rank 1 is 720p30, matching what screenFormat falls back to.
  return rank < 0 ? 1 : rank;
}

// The limit "max_bitrate" as an integer, else the default of the kind.
int baseBitrate(const VideoSenderInput& input) {
  const Json& limit = field(input.limits, "max_bitrate");
  int base = input.screen ? 2'500'000 : 1'500'000;
  if (limit.is_number()) {
    const double value = limit.get<double>();
    // The range is checked before the cast, since a double beyond int has no defined conversion; a
    // limit outside it leaves the default.
    if (std::isfinite(value) && value >= 1 && value <= 1e9) base = static_cast<int>(value);
  }
  // Each peer of a room gets its own copy of the stream.
  if (input.roomPeers > 0) base /= std::max(1, input.roomPeers);
  return base;
}

}  // namespace

ScreenFormat screenFormat(const QString& quality) {
  if (quality == QLatin1String("480p30")) return {854, 480, 30};
  if (quality == QLatin1String("1080p30")) return {1920, 1080, 30};
  if (quality == QLatin1String("1080p60")) return {1920, 1080, 60};
  return {1280, 720, 30};
}

QString limitedScreenQuality(const QString& asked, const Json& limits) {
  const Json& limit = field(limits, "max_screen");
  const QString max = limit.is_string() ? string(limit) : QString();
  // Asking for 1080p60 without a limit gives min(3, 1) = 1, so 720p30.
  const qsizetype rank = std::min(qualityRank(asked), qualityRank(max));
  return screenQualities().at(rank);
}

double screenSourceScale(std::optional<std::pair<double, double>> size, const ScreenFormat& format) {
  if (!size || !std::isfinite(size->first) || !std::isfinite(size->second) || size->first <= 0 || size->second <= 0)
    return 1.0;
  // The tighter side decides: 2560 x 1080 into 1280 x 720 gives max(1, 2, 1.5) = 2.
  return std::max({1.0, size->first / format.width, size->second / format.height});
}

VideoEncoding videoEncoding(const VideoSenderInput& input, const CallAdaptation& adaptation,
                            const ScreenDemand& demand) {
  VideoEncoding out;
  const int base = baseBitrate(input);
  std::optional<double> share;
  if (input.available) share = *input.available / std::max(1, input.videoSenders);
  out.maxBitrate = adaptation.bitrate(base, share);
  const bool saveData = input.screen && demand.received() && demand.saveData();
  // The largest factor wins rather than their product, so a source scale of 2 under saveData gives
  // 4, not 8.
  out.scaleResolutionDownBy = std::max({adaptation.resolutionScale(), input.sourceScale, saveData ? 4.0 : 1.0});
  // Applied after the adaptation, so its result cannot lift a data-saving screen above this cap.
  if (saveData) out.maxBitrate = std::min(out.maxBitrate, 350'000);
  if (input.screen) {
    // A screen goes only to a peer that watches it (every screen until the
    // peer said which it watches).
    out.active = demand.sends(input.trackId);
    out.maxFramerate = screenFormat(limitedScreenQuality(input.shareQuality, input.limits)).frameRate;
    out.degradationPreference = QStringLiteral("maintain-resolution");
  } else {
    out.degradationPreference = QStringLiteral("maintain-framerate");
  }
  return out;
}

AudioEncoding audioEncoding(bool screenAudio, const std::optional<QString>& screenTrackId, const Json& limits,
                            const ScreenDemand& demand) {
  AudioEncoding out;
  out.maxBitrate = screenAudio ? 96'000 : voiceAudioBitrate(limits);
  out.active = !screenAudio || demand.sends(screenTrackId);
  return out;
}

}  // namespace kivora
