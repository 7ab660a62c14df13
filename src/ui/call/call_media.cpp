/*
 * Makes the framed videos by giving CallVideoFrame a builder for its view and refitCallVideo for
 * changes in place. The builders capture copies of the stream, track and factories, so they do not
 * need the CallDeps reference after the call returns. Two small rules for participant tiles, both
 * based on tile height, stand at the end.
 */
#include "ui/call/call_media.h"

#include <algorithm>

#include "ui/call/call_deps.h"
#include "ui/call/connection_rules.h"

namespace kivora {

namespace {

// Without a text lookup the keys themselves serve as the labels.
CallVideoFrame::Labels callFrameLabels(const CallDeps& deps) {
  const auto& t = deps.texts.t;
  if (!t) return {QStringLiteral("videoFit"), QStringLiteral("videoFill"), QStringLiteral("videoMirror")};
  return {t(QStringLiteral("videoFit")), t(QStringLiteral("videoFill")), t(QStringLiteral("videoMirror"))};
}

QString flagText(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

// The frame mirrors the whole picture itself: the view is told so in place.
bool refitCallVideo(QWidget* video, VideoFit fit, bool mirrored) {
  // Null for a null widget or one of another type; false then reports that nothing was changed.
  auto* view = qobject_cast<RtcMediaView*>(video);
  if (!view) return false;
  view->configure(fit, view->stream(), view->trackId(), mirrored);
  return true;
}

}  // namespace

CallVideoFrame* rtcCallMedia(const CallDeps& deps, QString stream, QString trackKey, bool screen, bool mirrorable,
                             QWidget* parent) {
  std::optional<QString> track = trackKey.isEmpty() ? std::nullopt : std::optional<QString>(trackKey);
  auto* frame = new CallVideoFrame(
      [renderers = deps.renderers, stream, track](VideoFit fit, bool mirrored) -> QWidget* {
        return new RtcMediaView(renderers, fit, stream, track, mirrored);
      },
      callFrameLabels(deps), screen, mirrorable, &refitCallVideo, parent);
  frame->setObjectName(QStringLiteral("rtc-") + stream + u'-' + flagText(screen));
  return frame;
}

CallVideoFrame* participantMedia(const CallDeps& deps, const VoicePerson& person, bool preferScreen, bool mirrorable,
                                 QWidget* parent) {
  // Either a track or a stream counts as a screen. With only screenTrack set, the stream stays
  // empty and the builder below turns to processedVideo with that track.
  const bool hasScreen = !person.screenTrack.isEmpty() || !person.stream.isEmpty();
  const bool showScreen = preferScreen && hasScreen;
  const QString stream = showScreen ? person.stream : person.cameraStream;
  const QString track = showScreen ? person.screenTrack : person.cameraTrack;
  CallNeighbours neighbours = deps.neighbours;
  VideoRendererFactory renderers = deps.renderers;
  auto* frame = new CallVideoFrame(
      [renderers, neighbours, stream, track](VideoFit fit, bool mirrored) -> QWidget* {
        if (!stream.isEmpty()) {
          // A stream wins over a track, and the view then gets no track id.
          return new RtcMediaView(renderers, fit, stream, std::nullopt, mirrored);
        }
        if (!track.isEmpty() && neighbours.processedVideo) return neighbours.processedVideo(track, fit, mirrored);
        return nullptr;
      },
      callFrameLabels(deps), showScreen, mirrorable, &refitCallVideo, parent);
  // Named by what is shown, not by what was asked: "p1" without a screen gives "media-p1-false"
  // even when a screen is preferred.
  frame->setObjectName(QStringLiteral("media-") + person.id + u'-' + flagText(showScreen));
  return frame;
}

bool tileShowsConnectionBadge(double tileHeight) { return tileHeight >= kConnectionMetrics.badgeMinTileHeight; }

// A height of 100 gives 40; 50 would give 20 and is raised to 28; 300 would give 120 and is cut to
// 96.
double tileAvatarSize(double tileHeight) { return std::clamp(tileHeight * 0.4, 28.0, 96.0); }

}  // namespace kivora
