#include "runner/runner_capabilities.h"

#include "platform/clipboard_png.h"

namespace kivora {

bool RunnerCapabilities::supports(Capability c) const {
  for (const Entry& e : registered)
    if (e.capability == c) return e.supported;
  return false;
}

RunnerCapabilities registerCapabilities(WindowManager* window,
                                        std::function<std::unique_ptr<HotKeyRegistrar>()> makeHotKeys) {
  RunnerCapabilities out;
  auto add = [&out](Capability c, bool supported) { out.registered.append({c, supported}); };
  // Sound clips, connectivity, drops, the save and open dialogs, the media
  // engine, video and the media-server room client come with the features
  // that use them; until then they are registered unsupported, in place.
  add(Capability::audioPlayer, false);
  add(Capability::connectivity, false);
  add(Capability::dropTarget, false);
  add(Capability::fileSaver, false);
  add(Capability::fileSelector, false);
  add(Capability::webrtc, false);
  add(Capability::videoPlayer, false);
  out.hotKeys = makeHotKeys ? makeHotKeys() : systemHotKeys();
  if (!out.hotKeys) out.hotKeys = std::make_unique<UnsupportedHotKeys>();
  add(Capability::hotKeys, out.hotKeys->supported());
  add(Capability::roomClient, false);
  out.clipboardImage = [] { return clipboardPng(); };
  add(Capability::clipboardImages, true);
  add(Capability::recorder, false);
  add(Capability::screenRetriever, false);
  // Links open through the application's own checked opener.
  add(Capability::urlLauncher, true);
  out.windowManager = window;
  add(Capability::windowManager, window != nullptr);
  return out;
}

}  // namespace kivora
