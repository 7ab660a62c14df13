// The event sounds and the call's ringtone of the desktop alerts.
#include <algorithm>

#include "model/async/detach.h"
#include "services/desktop/desktop_channel_alerts.h"

// The sounds are resources of this static library: they register only when
// asked to.
static void initAlertSounds() { Q_INIT_RESOURCE(alert_sounds); }

namespace kivora {

QString alertSoundSource(const QString& name) {
  static const bool registered = (initAlertSounds(), true);
  Q_UNUSED(registered);
  return QStringLiteral("qrc:/kivora/sounds/") + name + QStringLiteral(".wav");
}

namespace {

QString soundSource(const QString& name) { return alertSoundSource(name); }

}  // namespace

void DesktopChannelAlerts::sound(QString name, bool force) {
  if (disposed_ || !audio_) return;
  if (deafened || volume <= 0) return;
  if (!force && !policy.allows(clock_.nowMs(), QString(), doNotDisturb, QStringLiteral("sound"), QString())) return;
  if ((name == QLatin1String("mute") || name == QLatin1String("unmute")) && !microphoneSounds) return;
  if (!soundNames().contains(name) || soundsOff.contains(name)) return;
  // A burst of toasts would otherwise open one stream on the sound server
  // per toast: the same sound still playing is enough.
  for (const OneShot& shot : oneShots_)
    if (shot.name == name) return;
  std::unique_ptr<AlertPlayer> made = audio_->createPlayer();
  if (!made) return;
  AlertPlayer* player = made.release();
  oneShots_.push_back({name, player});
  QObject::connect(player, &AlertPlayer::completed, context_.get(), [this, player] { releaseOneShot(player); });
  player->setVolume(std::clamp(volume, 0.0, 1.0));
  detach(playOnce(QPointer<QObject>(context_.get()), this, player, name), "event sound");
}

QCoro::Task<void> DesktopChannelAlerts::playOnce(QPointer<QObject> guard, DesktopChannelAlerts* self,
                                                 AlertPlayer* player, QString name) {
  QPointer<AlertPlayer> alive(player);
  bool failed = false;
  try {
    QCoro::Task<void> loading = player->load(soundSource(name));
    co_await std::move(loading);
  } catch (...) {
    failed = true;
  }
  if (!guard || !alive) co_return;
  // Silenced while it loaded: it is no longer listed.
  const bool listed = std::any_of(self->oneShots_.begin(), self->oneShots_.end(),
                                  [player](const OneShot& shot) { return shot.player == player; });
  if (!listed) co_return;
  if (failed) {
    self->releaseOneShot(player);
    co_return;
  }
  player->play();
}

void DesktopChannelAlerts::releaseOneShot(AlertPlayer* player) {
  const auto it =
      std::find_if(oneShots_.begin(), oneShots_.end(), [player](const OneShot& shot) { return shot.player == player; });
  if (it == oneShots_.end()) return;
  oneShots_.erase(it);
  player->stop();
  player->deleteLater();
}

void DesktopChannelAlerts::silence() {
  std::vector<OneShot> playing;
  playing.swap(oneShots_);
  for (const OneShot& shot : playing) {
    shot.player->stop();
    shot.player->deleteLater();
  }
}

void DesktopChannelAlerts::startRinging() {
  if (disposed_ || !audio_) return;
  if (ringing_ || doNotDisturb || !soundNames().contains(QStringLiteral("call")) ||
      soundsOff.contains(QStringLiteral("call")))
    return;
  std::unique_ptr<AlertPlayer> made = audio_->createPlayer();
  if (!made) return;
  ringing_ = true;
  const int generation = ++ringGeneration_;
  ringPlayer_ = made.release();
  // The ringtone is heard whatever the alert volume and the deafen switch
  // say: a call must not be missed because sounds were turned down.
  ringPlayer_->setVolume(1.0);
  ringPlayer_->setLooping(true);
  detach(ring(QPointer<QObject>(context_.get()), this, ringPlayer_, generation), "ringtone");
}

QCoro::Task<void> DesktopChannelAlerts::ring(QPointer<QObject> guard, DesktopChannelAlerts* self, AlertPlayer* player,
                                             int generation) {
  QPointer<AlertPlayer> alive(player);
  try {
    QCoro::Task<void> loading = player->load(soundSource(QStringLiteral("call")));
    co_await std::move(loading);
  } catch (...) {
    // Not heard; the call still shows.
    co_return;
  }
  // A stop while the sound loaded wins: the player is already released.
  if (!guard || !alive || !self->ringing_ || self->ringGeneration_ != generation) co_return;
  player->play();
}

void DesktopChannelAlerts::stopRinging() {
  ringing_ = false;
  ++ringGeneration_;
  if (AlertPlayer* player = std::exchange(ringPlayer_, nullptr)) {
    player->stop();
    player->deleteLater();
  }
  if (const std::optional<int> toast = std::exchange(ringToastId_, std::nullopt); toast && initialized_)
    withdrawToast(*toast);
}

}  // namespace kivora
