#pragma once
// Soundboard playback in voice sessions.
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

// What the player asks the state before and while it plays: whether a clip
// may play at all, the soundboard's volume, and one sender's volume (the
// product with the soundboard's is clamped to 0..1).
struct SoundboardPolicy {
  std::function<bool()> mayPlay;
  std::function<double()> volume;
  std::function<double(const QString& userId)> senderVolume;
};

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

class StandbySoundboardPlayer final : public SoundboardPlayer {
 public:
  void syncPolicy() override {}
  QCoro::Task<void> dispose() override { co_return; }
};

}  // namespace kivora
