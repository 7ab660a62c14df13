#pragma once
// What the call screens take from the capture and soundboard screens: the
// renderer of a media-server track with its camera processing, and the
// soundboard sheet. Until those screens exist, the least forms here stand
// in: a track shows through the call's own video renderer, and there is no
// soundboard sheet to open.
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
};

// The least forms over a renderer factory.
CallNeighbours callNeighbours(VideoRendererFactory renderers);

}  // namespace kivora
