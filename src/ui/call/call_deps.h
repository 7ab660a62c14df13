#pragma once
// What the call screens read and call: the language, the running session's
// identity and statistics readings, the video renderers of the voice
// engine, the window (for system full screen) and the neighbouring screens.
#include <QPointer>
#include <functional>

#include "ui/call/call_connection.h"
#include "ui/call/call_mosaic.h"
#include "ui/call/call_neighbours.h"
#include "ui/call/rtc_media_view.h"
#include "ui/screen_texts.h"

namespace kivora {

class KivoraState;
class NoiseSuppression;
class WindowManager;

struct CallDeps {
  ScreenTexts texts;
  ConnectionSources connection;
  VideoRendererFactory renderers;
  QPointer<WindowManager> window;
  QPointer<NoiseSuppression> noise;
  CallNeighbours neighbours;
};

CallDeps callDeps(KivoraState& state);

// The mosaic's texts in the user's language.
MosaicLabels callMosaicLabels(const CallDeps& deps);
// The mosaic's fullscreen callback: system full screen on the window.
CallMosaic::OnFullscreen callFullscreen(const CallDeps& deps);
ConnectionBadgeDeps connectionBadgeDeps(const CallDeps& deps);

}  // namespace kivora
