#pragma once
// Lowering other applications' audio during calls.
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

// What the user chose for ducking, read from settings "voice".
struct DuckingPreference {
  bool enabled = false;
  bool alwaysOn = false;
  double amount = 0.5;
  bool whenISpeak = false;
  bool whenOthersSpeak = true;

  // Enabled for "duck_mode" "speech" or "always", or, without a mode, for
  // "duck_others" true; the amount is "duck_amount" (0.5 unless a finite
  // number) clamped to 0..1; when-I-speak only when true, when-others-speak
  // unless false.
  static DuckingPreference fromVoice(const Json& voice);
  bool operator==(const DuckingPreference&) const = default;
};

class AudioDucking {
 public:
  virtual ~AudioDucking() = default;
  // Applies a changed preference.
  virtual void configure(DuckingPreference preference) { preference_ = preference; }
  const DuckingPreference& preference() const { return preference_; }
  // Resets the hold gate and opts out of the system's own ducking.
  virtual QCoro::Task<void> begin() { co_return; }
  // Computes and sends the level for who speaks now.
  virtual QCoro::Task<void> update(bool /*userSpeaks*/, bool /*othersSpeak*/) { co_return; }
  // Resets the hold gate and applies ducking level 0.
  virtual QCoro::Task<void> stop() = 0;

 protected:
  DuckingPreference preference_;
};

class StandbyAudioDucking final : public AudioDucking {
 public:
  QCoro::Task<void> stop() override { co_return; }
};

}  // namespace kivora
