// One QSoundEffect per sound: it decodes the WAV once and plays it from
// memory, so a click costs no decoder and no file read.
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>
#include <qcoro/qcorosignal.h>

#include "platform/alert_audio.h"

namespace kivora {

namespace {

class SoundEffectPlayer final : public AlertPlayer {
 public:
  SoundEffectPlayer() : effect_(new QSoundEffect(this)) {
    connect(effect_, &QSoundEffect::playingChanged, this, [this] {
      if (effect_->isPlaying()) {
        started_ = true;
      } else if (started_ && !looping_) {
        started_ = false;
        emit completed();
      }
    });
  }
  ~SoundEffectPlayer() override { effect_->stop(); }

  QCoro::Task<void> load(QString source) override {
    QPointer<QSoundEffect> effect(effect_);
    effect_->setSource(QUrl(source));
    while (effect && effect->status() == QSoundEffect::Loading) {
      QCoro::Task<std::tuple<>> changed = qCoro(effect.data(), &QSoundEffect::statusChanged);
      co_await std::move(changed);
    }
    if (!effect || effect->status() != QSoundEffect::Ready) throw AlertAudioError("sound not loaded");
  }
  void setVolume(double volume) override { effect_->setVolume(float(std::clamp(volume, 0.0, 1.0))); }
  void setLooping(bool looping) override {
    looping_ = looping;
    effect_->setLoopCount(looping ? QSoundEffect::Infinite : 1);
  }
  void play() override { effect_->play(); }
  void stop() override { effect_->stop(); }

 private:
  QSoundEffect* effect_;
  bool looping_ = false;
  bool started_ = false;
};

class SoundEffectAudio final : public AlertAudio {
 public:
  std::unique_ptr<AlertPlayer> createPlayer() override { return std::make_unique<SoundEffectPlayer>(); }
};

}  // namespace

std::unique_ptr<AlertAudio> systemAlertAudio() { return std::make_unique<SoundEffectAudio>(); }

}  // namespace kivora
