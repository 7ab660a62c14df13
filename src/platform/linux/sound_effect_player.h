#pragma once
// One sound of the alerts, played by the sound module (sound_module_abi.h).
#include "platform/alert_audio.h"
#include "platform/linux/sound_module_abi.h"

namespace kivora {

class SoundEffectPlayer final : public AlertPlayer {
  Q_OBJECT
 public:
  // `module` outlives every player: the program never unloads it.
  explicit SoundEffectPlayer(const KivoraSoundModule* module);
  ~SoundEffectPlayer() override;

  QCoro::Task<void> load(QString source) override;
  void setVolume(double volume) override;
  void setLooping(bool looping) override;
  void play() override;
  void stop() override;

 signals:
  void statusChanged();

 private:
  static void onStatusChanged(void* context);
  static void onPlayingChanged(void* context);

  const KivoraSoundModule* module_;
  KivoraSoundEffect* effect_;
  bool looping_ = false;
  bool started_ = false;
};

}  // namespace kivora
