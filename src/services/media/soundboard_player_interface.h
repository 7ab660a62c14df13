#pragma once
// Soundboard playback in voice sessions.
#include <qcoro/qcorotask.h>

namespace kivora {

class SoundboardPlayer {
 public:
  virtual ~SoundboardPlayer() = default;
  // Stops a clip that may no longer play.
  virtual void syncPolicy() = 0;
  virtual QCoro::Task<void> dispose() = 0;
};

}  // namespace kivora
