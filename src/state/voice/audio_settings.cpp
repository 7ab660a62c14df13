// This device's audio processing: the noise-suppression mode, the
// microphone gain (only the newest of quick changes is applied and stored)
// and ducking of other applications while people talk, each pushed to
// whichever engine runs.
#include <cmath>
#include <stdexcept>

#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "state/voice/voice_internal.h"

namespace kivora {

namespace {

// Declared ahead because setMicrophoneGain queues it. As a free coroutine it keeps its arguments
// in its own frame, not in the captures of the lambda that starts it.
QCoro::Task<void> applyGainStep(QPointer<VoiceArea> self, double gain, QString userId, qint64 generation);

// The call id or the joined channel: a change of it means another engine.
QString gainMediaKey(const std::optional<Json>& call, const std::optional<Channel>& voiceChannel) {
  // A call takes precedence over a joined channel: call 42 gives "call:42", channel 7 alone gives
  // "voice:7", and neither gives an empty string.
  if (call) return QStringLiteral("call:") + stringAt(*call, "id");
  return voiceChannel ? QStringLiteral("voice:") + voiceChannel->id() : QString();
}

}  // namespace

// Sets the sensitivity before selecting the mode, limited to -70 to -20, so a stored -90 is used
// as -70. The running engine is reconfigured only after the selection has finished.
QCoro::Task<void> VoiceArea::setNoiseMode(QString mode) {
  QPointer<VoiceArea> self(this);
  noiseSuppression_->setSensitivity(std::clamp(voice_detail::voiceSensitivity(root()), -70.0, -20.0));
  QCoro::Task<void> selecting = noiseSuppression_->select(mode);
  co_await std::move(selecting);
  if (!self || root().disposed()) co_return;
  QCoro::Task<void> configuring = reconfigureRunningEngine();
  co_await std::move(configuring);
  if (!self) co_return;
  publish();
}

// With no earlier value recorded, the first call counts as a flip. The new value is recorded even
// when no call or channel is active, and the area publishes in either case.
void VoiceArea::_noiseChanged() {
  if (root().disposed()) return;
  const bool neural = noiseSuppression_->neuralActive();
  // Only a flip of the neural processing costs the engine a new setup.
  if (!lastNeuralActive_ || *lastNeuralActive_ != neural) {
    lastNeuralActive_ = neural;
    if (call_ || voiceChannel_) {
      auto reconfigure = [](QPointer<VoiceArea> self) -> QCoro::Task<void> {
        try {
          if (self) co_await self->reconfigureRunningEngine();
        } catch (...) {
          // The next change tries again.
        }
      };
      detach(reconfigure(QPointer<VoiceArea>(this)), "noise reconfigure");
    }
  }
  publish();
}

// A missing, non-numeric or out-of-range value reads as 1.0 and is not clamped: 2.5 gives 1.0, not
// 2.0. Zero is valid and is kept.
double VoiceArea::microphoneGain() const {
  const Json& value = field(voice_detail::voiceSettings(root()), "microphone_gain");
  if (!value.is_number()) return 1.0;
  const double gain = value.get<double>();
  return std::isfinite(gain) && gain >= 0.0 && gain <= 2.0 ? gain : 1.0;
}

// The generation steps before the change is queued. If 0.5, 0.8 and 1.2 are set quickly, the steps
// still waiting for 0.5 and 0.8 find a newer generation and return without effect. The user id is
// taken now because the account may change before the step runs.
QCoro::Task<void> VoiceArea::setMicrophoneGain(double gain) {
  if (!std::isfinite(gain) || gain < 0.0 || gain > 2.0)
    throw std::invalid_argument("gain: Expected a finite value from 0 to 2");
  const std::optional<User>& user = root().session().user();
  const QString userId = user ? user->id() : QString();
  const qint64 generation = ++microphoneGainGeneration_;
  QPointer<VoiceArea> self(this);
  QCoro::Task<void> applying = microphoneGainChain_.run(
      [self, gain, userId, generation] { return applyGainStep(self, gain, userId, generation); });
  co_await std::move(applying);
}

QCoro::Task<void> VoiceArea::_applyGain(double gain, QString userId, qint64 generation) {
  QPointer<VoiceArea> self(this);
  // True once the area is gone, the root is disposed, a newer gain was requested or another
  // account is signed in. The self test must come first, since the others read members. Repeated
  // after each wait on an engine.
  auto stale = [&] {
    if (!self || root().disposed() || microphoneGainGeneration_ != generation) return true;
    const std::optional<User>& user = root().session().user();
    return (user ? user->id() : QString()) != userId;
  };
  if (stale()) co_return;
  const QString before = gainMediaKey(call_, voiceChannel_);
  if (call_) {
    QCoro::Task<void> applying = callEngine_->microphoneGain(gain);
    co_await std::move(applying);
  } else {
    QCoro::Task<void> applying = engine_->microphoneGain(gain);
    co_await std::move(applying);
  }
  if (stale()) co_return;
  // For example, the key was "voice:7" before the wait and is "call:42" after it, so the first
  // engine alone would have had the new gain.
  if (gainMediaKey(call_, voiceChannel_) != before) {
    // A call started or ended meanwhile: the engine that runs now gets it too.
    if (call_) {
      QCoro::Task<void> again = callEngine_->microphoneGain(gain);
      co_await std::move(again);
    } else {
      QCoro::Task<void> again = engine_->microphoneGain(gain);
      co_await std::move(again);
    }
    if (stale()) co_return;
  }
  // Reached only when the engine took the gain; if it throws, the settings keep the old value.
  // Only this key of the voice settings is replaced.
  DesktopArea& desktop = root().desktop();
  Json settings = desktop.settings();
  Json voice = object(field(settings, "voice"));
  voice["microphone_gain"] = gain;
  settings["voice"] = std::move(voice);
  desktop.setSettings(std::move(settings));
  // Stored per account; with nobody signed in, only the local settings receive the value.
  if (Preferences* preferences = root().preferences(); preferences && !userId.isEmpty())
    preferences->setDouble(QStringLiteral("microphone-gain:") + userId, gain);
  desktop._writeLocalSettings();
  if (stale()) co_return;
  root().notifyListeners();
}

// May be called again after each settings change: the preference is replaced, while a timer that
// already runs is left alone.
void VoiceArea::_configureDucking() {
  if (!duckingSupported_) return;
  audioDucking().configure(DuckingPreference::fromVoice(voice_detail::voiceSettings(root())));
  if (!duckTimer_.active()) {
    QPointer<VoiceArea> self(this);
    duckTimer_.startPeriodic(kDuckTickMs, [self] {
      if (self) self->_duckTick();
    });
  }
}

// Begins or stops ducking only when activity changes. As duckingActive_ starts without a value,
// the first tick acts too, with a stop when nothing is active.
void VoiceArea::_duckTick() {
  if (root().disposed()) return;
  const bool active = call_.has_value() || voiceChannel_.has_value();
  AudioDucking& ducking = audioDucking();
  if (!duckingActive_ || *duckingActive_ != active) {
    duckingActive_ = active;
    if (active)
      detach(ducking.begin(), "ducking begin");
    else
      detach(ducking.stop(), "ducking stop");
  }
  if (!active || !ducking.preference().enabled) return;
  bool userSpeaks = false;
  bool othersSpeak = false;
  // The user's own speech does not count while muted, nor that of others while deafened. A call
  // engine reports these directly; in a channel they are gathered from the participants, told
  // apart by the user's id.
  if (call_) {
    userSpeaks = callEngine_->localSpeaking() && !callEngine_->microphoneMuted();
    othersSpeak = !callEngine_->deafened() && callEngine_->peersSpeaking();
  } else {
    const std::optional<User>& user = root().session().user();
    const QString own = user ? user->id() : QString();
    for (const VoicePerson& person : engine_->participants()) {
      if (person.id == own)
        userSpeaks = userSpeaks || (!selfMute_ && person.speaking && !person.muted);
      else
        othersSpeak = othersSpeak || (!selfDeaf_ && person.speaking);
    }
  }
  // Never awaited: a slow platform call must not pile up ticks.
  detach(ducking.update(userSpeaks, othersSpeak), "ducking update");
}

// Merges the given keys into the voice settings and leaves the others alone. The settings are
// replaced before _configureDucking, which reads the preference from them.
QCoro::Task<void> VoiceArea::updateDucking(Json changes) {
  DesktopArea& desktop = root().desktop();
  Json settings = desktop.settings();
  Json voice = object(field(settings, "voice"));
  if (changes.is_object())
    for (auto it = changes.begin(); it != changes.end(); ++it) voice[it.key()] = it.value();
  settings["voice"] = std::move(voice);
  desktop.setSettings(std::move(settings));
  _configureDucking();
  root().notifyListeners();
  desktop._writeLocalSettings();
  co_return;
}

namespace {

// An area destroyed while the step was queued turns it into a no-op.
QCoro::Task<void> applyGainStep(QPointer<VoiceArea> self, double gain, QString userId, qint64 generation) {
  if (self) co_await self->_applyGain(gain, std::move(userId), generation);
}

}  // namespace

}  // namespace kivora
