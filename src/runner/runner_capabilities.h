#pragma once
// The native capabilities the application reaches beside the desktop
// channel, registered once in a fixed order before the window opens that
// channel, so each is there before the application's first frame. One this
// platform lacks is present in its unsupported form, never missing.
#include <QByteArray>
#include <QList>
#include <functional>
#include <memory>

#include "app/composition.h"
#include "platform/hot_key_registrar.h"

namespace kivora {

class WindowManager;

enum class Capability {
  audioPlayer,
  connectivity,
  dropTarget,
  fileSaver,
  fileSelector,
  webrtc,
  videoPlayer,
  hotKeys,
  roomClient,
  clipboardImages,
  recorder,
  screenRetriever,
  urlLauncher,
  windowManager,
};

struct RunnerCapabilities {
  struct Entry {
    Capability capability;
    bool supported = false;
    bool operator==(const Entry&) const = default;
  };
  // In the order they were registered.
  QList<Entry> registered;
  // Never null: the unsupported registrar on a desktop without hot keys.
  std::unique_ptr<HotKeyRegistrar> hotKeys;
  // The clipboard's picture as PNG; empty when there is none.
  std::function<QByteArray()> clipboardImage;
  WindowManager* windowManager = nullptr;

  bool supports(Capability c) const;
};

// The one registration of the runner, saying what `parts` gives the
// program. `makeHotKeys` null: this desktop's own registrar.
RunnerCapabilities registerCapabilities(WindowManager* window,
                                        std::function<std::unique_ptr<HotKeyRegistrar>()> makeHotKeys = {},
                                        const ComposedParts& parts = productionParts());

}  // namespace kivora
