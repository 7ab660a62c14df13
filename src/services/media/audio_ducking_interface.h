#pragma once
// Lowering other applications' audio during calls.
#include <qcoro/qcorotask.h>

namespace kivora {

class AudioDucking {
 public:
  virtual ~AudioDucking() = default;
  // Resets the hold gate and applies ducking level 0.
  virtual QCoro::Task<void> stop() = 0;
};

class StandbyAudioDucking final : public AudioDucking {
 public:
  QCoro::Task<void> stop() override { co_return; }
};

}  // namespace kivora
