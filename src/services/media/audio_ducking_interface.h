#pragma once
// Lowering other applications' audio during calls.
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class AudioDucking {
 public:
  virtual ~AudioDucking() = default;
  // Applies a changed preference (the voice settings' "duck_*" keys).
  virtual void configure(Json /*voiceSettings*/) {}
  // Resets the hold gate and opts out of the system's own ducking.
  virtual QCoro::Task<void> begin() { co_return; }
  // Computes and sends the level for who speaks now.
  virtual QCoro::Task<void> update(bool /*userSpeaks*/, bool /*othersSpeak*/) { co_return; }
  // Resets the hold gate and applies ducking level 0.
  virtual QCoro::Task<void> stop() = 0;
};

class StandbyAudioDucking final : public AudioDucking {
 public:
  QCoro::Task<void> stop() override { co_return; }
};

}  // namespace kivora
