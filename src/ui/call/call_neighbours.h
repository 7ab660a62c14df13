#pragma once
// What the call screens take from the capture and soundboard screens: the
// renderer of a media-server track with its camera processing, and the
// soundboard sheet. Until those screens exist, the least forms here stand
// in: a track shows through the call's own video renderer, the soundboard
// sheet lists no sounds, and the noise mark reads the suppression's mode.
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/call/rtc_media_view.h"

namespace kivora {

class KDialogHost;

struct CallNeighbours {
  // A media-server track for a fit, mirrored automatically when it is the
  // user's own camera.
  std::function<QWidget*(QString track, VideoFit fit, bool mirror)> processedVideo;
  // The soundboard sheet's body; none while there is no soundboard.
  std::function<QWidget*(KDialogHost& sheet)> soundboardSheet;
  // The noise-suppression mark of a microphone control.
  std::function<QWidget*(bool compact)> noiseIndicator;
};

struct CallDeps;

// The least forms over the call's renderers, texts and noise suppression.
CallNeighbours callNeighbours(const CallDeps& deps);

}  // namespace kivora
