/*
 * Builds the record of what this run can do natively. Support flags come from the composed parts,
 * from the hot key registrar created here and from the window pointer, and supports() later
 * answers from the list they were appended to.
 */
#include "runner/runner_capabilities.h"

#include "platform/clipboard_png.h"

namespace kivora {

// A capability without an entry counts as unsupported.
bool RunnerCapabilities::supports(Capability c) const {
  for (const Entry& e : registered)
    if (e.capability == c) return e.supported;
  return false;
}

RunnerCapabilities registerCapabilities(WindowManager* window,
                                        std::function<std::unique_ptr<HotKeyRegistrar>()> makeHotKeys,
                                        const ComposedParts& parts) {
  RunnerCapabilities out;
  auto add = [&out](Capability c, bool supported) { out.registered.append({c, supported}); };
  add(Capability::audioPlayer, parts.audioPlayer);
  // Connectivity has no native part yet: registered unsupported, in place.
  add(Capability::connectivity, false);
  add(Capability::dropTarget, parts.dropTarget);
  add(Capability::fileSaver, parts.fileSaver);
  add(Capability::fileSelector, parts.fileSelector);
  add(Capability::webrtc, parts.callMedia);
  add(Capability::videoPlayer, parts.videoPlayer);
  // An empty factory selects the system registrar. A null result from either is replaced before
  // supported() is called on it below.
  out.hotKeys = makeHotKeys ? makeHotKeys() : systemHotKeys();
  if (!out.hotKeys) out.hotKeys = std::make_unique<UnsupportedHotKeys>();
  add(Capability::hotKeys, out.hotKeys->supported());
  add(Capability::roomClient, parts.roomClient);
  // The clipboard is read at each call, not at registration.
  out.clipboardImage = [] { return clipboardPng(); };
  add(Capability::clipboardImages, true);
  add(Capability::recorder, parts.recorder);
  add(Capability::screenRetriever, parts.screenCapture);
  // Links open through the application's own checked opener.
  add(Capability::urlLauncher, true);
  // Borrowed; null is accepted and registers as unsupported.
  out.windowManager = window;
  add(Capability::windowManager, window != nullptr);
  return out;
}

}  // namespace kivora
