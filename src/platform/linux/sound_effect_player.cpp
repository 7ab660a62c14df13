/*
 * Plays one sound through the module's function table: load() sets the source and suspends until
 * the status is no longer loading, while the other calls pass straight to the module. The module
 * reports changes through two static callbacks, which get the player back from the context
 * pointer. started_ and looping_ together decide when completed() is emitted.
 */
#include "platform/linux/sound_effect_player.h"

#include <QPointer>
#include <algorithm>

#include "model/async/signal_until.h"

namespace kivora {

SoundEffectPlayer::SoundEffectPlayer(const KivoraSoundModule* module)
    : module_(module), effect_(module->create({this, &onStatusChanged, &onPlayingChanged})) {}

SoundEffectPlayer::~SoundEffectPlayer() { module_->destroy(effect_); }

void SoundEffectPlayer::onStatusChanged(void* context) {
  emit static_cast<SoundEffectPlayer*>(context)->statusChanged();
}

void SoundEffectPlayer::onPlayingChanged(void* context) {
  auto* self = static_cast<SoundEffectPlayer*>(context);
  if (self->module_->isPlaying(self->effect_)) {
    self->started_ = true;
  } else if (self->started_ && !self->looping_) {
    // Cleared before the emit, so a slot that starts the sound again finds the state already
    // reset.
    self->started_ = false;
    emit self->completed();
  }
}

QCoro::Task<void> SoundEffectPlayer::load(QString source) {
  QPointer<SoundEffectPlayer> self(this);
  const QByteArray address = source.toUtf8();
  module_->setSource(effect_, address.constData());
  co_await signalUntil(this, &SoundEffectPlayer::statusChanged,
                       [this] { return module_->status(effect_) != kKivoraSoundLoading; });
  // The player may be deleted during the wait, so self is tested before any member is read.
  if (!self || module_->status(effect_) != kKivoraSoundReady) throw AlertAudioError("sound not loaded");
}

void SoundEffectPlayer::setVolume(double volume) { module_->setVolume(effect_, float(std::clamp(volume, 0.0, 1.0))); }

void SoundEffectPlayer::setLooping(bool looping) {
  looping_ = looping;
  module_->setLoopCount(effect_, looping ? kKivoraSoundLoopForever : 1);
}

void SoundEffectPlayer::play() { module_->play(effect_); }
void SoundEffectPlayer::stop() { module_->stop(effect_); }

}  // namespace kivora
