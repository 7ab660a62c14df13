/*
 * Turns a CallDeps bundle into the labels and callbacks that the call widgets take. The lambdas
 * copy what they need out of the bundle, so they keep working after the CallDeps passed in is
 * gone.
 */
#include "ui/call/call_deps.h"

#include "model/async/detach.h"
#include "ui/call/call_fullscreen.h"
#include "ui/call/noise_indicator.h"
#include "ui/call/soundboard_opener.h"

namespace kivora {

namespace {

QString callText(const CallDeps& deps, const char* key) {
  const QString k = QString::fromLatin1(key);
  // Without a lookup the key itself is shown.
  return deps.texts.t ? deps.texts.t(k) : k;
}

}  // namespace

MosaicLabels callMosaicLabels(const CallDeps& deps) {
  // The texts are matched by position, so their order must follow that of MosaicLabels.
  return {callText(deps, "streamGrid"), callText(deps, "fullScreen"), callText(deps, "exitFullScreen"),
          callText(deps, "streamEnded")};
}

CallMosaic::OnFullscreen callFullscreen(const CallDeps& deps) {
  return [window = deps.window](bool enter, MosaicTile tile) {
    return callSystemFullscreen(window, enter, std::move(tile));
  };
}

ConnectionBadgeDeps connectionBadgeDeps(const CallDeps& deps) {
  ConnectionBadgeDeps badge;
  badge.sources = deps.connection;
  badge.text = deps.texts.t;
  badge.open = [sources = deps.connection, text = deps.texts.t](QWidget* context, QString participantId,
                                                                 QString name) {
    // The press handler cannot wait for the panel to close, so the task is detached; sources and
    // text are copied for each press and serve repeated ones.
    detach(showCallConnection(context, sources, text, std::move(participantId), std::move(name)),
           "connection details");
  };
  return badge;
}

CallNeighbours callNeighbours(const CallDeps& deps) {
  CallNeighbours n;
  n.processedVideo = [renderers = deps.renderers](QString track, VideoFit fit, bool mirror) -> QWidget* {
    return new RtcMediaView(renderers, fit, std::move(track), std::nullopt, mirror);
  };
  n.soundboardSheet = [texts = deps.texts](KDialogHost&) -> QWidget* { return soundboardPlaceholder(texts); };
  // The captured noise is a QPointer and reads null once its object is destroyed.
  n.noiseIndicator = [texts = deps.texts, noise = deps.noise](bool compact) -> QWidget* {
    return new NoiseIndicator(texts, noise, compact);
  };
  return n;
}

}  // namespace kivora
