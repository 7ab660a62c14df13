#pragma once
// Soundboard playback in voice sessions.
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class SoundboardPlayer {
 public:
  virtual ~SoundboardPlayer() = default;
  // Plays the clip of a sound map ("user_id", "url") while playing is allowed.
  virtual QCoro::Task<void> play(Json /*sound*/) { co_return; }
  virtual void stop() {}
  // Stops a clip that may no longer play.
  virtual void syncPolicy() = 0;
  virtual QCoro::Task<void> dispose() = 0;
};

}  // namespace kivora
