// The user's own media in a voice or stage channel: mute, deafen, camera,
// screen share (optionally broadcast live with a thumbnail every minute),
// the speakerphone and the screens watched. In a direct call mute and camera
// act on the call, and deafen on the call engine.
#include "data/http_api.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "state/voice/voice_internal.h"

namespace kivora {

namespace {

// A quality the session's limit allows: its "max_screen" (720p30 when
// none) or 480p30; anything else shares at 720p30.
QString allowedQuality(const Json& limits, const QString& asked) {
  // A missing or null "max_screen" counts as 720p30.
  const Json& max = field(limits, "max_screen");
  const QString limit = max.is_null() ? QStringLiteral("720p30") : string(max);
  // Compared as text, not ranked: with a limit of 1080p60, asking for 1080p60 or 480p30 is
  // granted, while 1080p30 falls through to 720p30.
  if (asked == limit || asked == QLatin1String("480p30")) return asked;
  return QStringLiteral("720p30");
}

}  // namespace

// The user's own reasons and the stage role are combined here. Callers ask again after each
// change, since any one of the four can keep the microphone closed.
bool VoiceArea::microphoneMayOpen() const {
  return !selfMute_ && !stageAudience() && !selfDeaf_ && !voice_detail::pushToTalkMode(root());
}

QCoro::Task<void> VoiceArea::toggleMute() {
  QPointer<VoiceArea> self(this);
  if (call_) {
    QCoro::Task<void> callMute = toggleCallMute();
    co_await std::move(callMute);
    co_return;
  }
  // Thrown before any flag changes, so a refused listener keeps the mute state they had.
  if (stageAudience()) throw voice_detail::refusal(root(), "forbidden", "stageAudienceHint");
  selfMute_ = !selfMute_;
  // In push-to-talk mode an unmute clears selfMute_ but still passes false, leaving the microphone
  // closed.
  QCoro::Task<void> microphone = engine_->microphone(!selfMute_ && microphoneMayOpen());
  co_await std::move(microphone);
  if (!self) co_return;
  // The service is told after the engine has switched, so what it hears follows the microphone's
  // real state.
  QCoro::Task<void> reporting = _voiceState();
  co_await std::move(reporting);
  if (!self) co_return;
  QCoro::Task<void> sound = voiceSound(selfMute_ ? QStringLiteral("mute") : QStringLiteral("unmute"));
  co_await std::move(sound);
  if (!self) co_return;
  publish();
}

// Sets the flag alone, without engine, service report or sound; an unchanged value does not step
// the revision.
void VoiceArea::setSelfMute(bool muted) {
  if (selfMute_ == muted) return;
  selfMute_ = muted;
  revision().step();
}

QCoro::Task<void> VoiceArea::toggleDeaf() {
  QPointer<VoiceArea> self(this);
  DesktopAlerts& alerts = root().alerts();
  if (call_) {
    // The call can end or give way to another during any wait below. Comparing the id after each
    // one keeps this toggle from being applied to a different call.
    const QString id = stringAt(*call_, "id");
    // In a call the direction comes from the call engine, not from selfDeaf_, which only follows
    // once the engine has switched.
    const bool deafen = !callEngine_->deafened();
    QCoro::Task<void> deafening = callEngine_->deafen(deafen);
    co_await std::move(deafening);
    if (!self || !call_ || stringAt(*call_, "id") != id) co_return;
    if (deafen) {
      alerts.silence();
      QCoro::Task<void> sound = voiceSound(QStringLiteral("deafen"));
      co_await std::move(sound);
      if (!self || !call_ || stringAt(*call_, "id") != id) co_return;
    }
    // On deafening, this comes after the sound has been played; on undeafening, before it, so the
    // flag is clear whenever one of the two sounds plays.
    selfDeaf_ = deafen;
    alerts.deafened = deafen;
    if (deafen) {
      if (soundboardPlayer_) soundboardPlayer_->stop();
    } else {
      QCoro::Task<void> sound = voiceSound(QStringLiteral("undeafen"));
      co_await std::move(sound);
      if (!self) co_return;
    }
    if (call_ && stringAt(*call_, "id") == id) publish();
    co_return;
  }

  if (!selfDeaf_) {
    // Played before the flag changes, so it is still heard.
    alerts.silence();
    QCoro::Task<void> sound = voiceSound(QStringLiteral("deafen"));
    co_await std::move(sound);
    if (!self) co_return;
  }
  selfDeaf_ = !selfDeaf_;
  if (selfDeaf_ && soundboardPlayer_) soundboardPlayer_->stop();
  alerts.deafened = selfDeaf_;
  // Undeafening cannot undo a moderator's deafen: selfDeaf_ turns false, yet the engine gets true
  // while serverDeafened() holds.
  QCoro::Task<void> deafening = engine_->deafen(selfDeaf_ || serverDeafened());
  co_await std::move(deafening);
  if (!self) co_return;
  // Deafening closes the microphone as well. Undeafening opens it again only if the user is not
  // muted, not a stage listener and not in push-to-talk mode.
  QCoro::Task<void> microphone = engine_->microphone(microphoneMayOpen());
  co_await std::move(microphone);
  if (!self) co_return;
  QCoro::Task<void> reporting = _voiceState();
  co_await std::move(reporting);
  if (!self) co_return;
  // Comes after the flag is cleared and the engine has switched, the reverse of the deafen sound's
  // order.
  if (!selfDeaf_) {
    QCoro::Task<void> sound = voiceSound(QStringLiteral("undeafen"));
    co_await std::move(sound);
    if (!self) co_return;
  }
  publish();
}

QCoro::Task<void> VoiceArea::toggleCamera(std::optional<bool> frontCamera) {
  QPointer<VoiceArea> self(this);
  if (call_) {
    QCoro::Task<void> callCamera = toggleCallCamera(frontCamera);
    co_await std::move(callCamera);
    co_return;
  }
  KivoraState& state = root();
  // Applies only to turning the camera on, so someone moved to the audience is not stopped here
  // from turning it off.
  if (stageAudience() && !video_) throw voice_detail::refusal(state, "forbidden", "stageAudienceHint");
  if (!video_ && state.session().teen() && !videoAllowed()) throw voice_detail::guardianLiveRequired(state);
  if (!state.community().can(Permissions::kCamera)) throw voice_detail::notAllowed(state);
  QCoro::Task<void> camera = engine_->camera(!video_, frontCamera.value_or(true));
  co_await std::move(camera);
  if (!self) co_return;
  // Flipped only after the engine has switched; if the engine throws, video_ still tells the old
  // state and nothing is reported.
  video_ = !video_;
  QCoro::Task<void> reporting = _voiceState();
  co_await std::move(reporting);
  if (!self) co_return;
  publish();
}

QCoro::Task<void> VoiceArea::switchCamera() {
  QPointer<VoiceArea> self(this);
  if (!video_ || !engine_->connected()) co_return;
  QCoro::Task<void> switching = engine_->switchCamera();
  co_await std::move(switching);
  if (!self) co_return;
  publish();
}

QCoro::Task<void> VoiceArea::share(ShareRequest request) {
  QPointer<VoiceArea> self(this);
  KivoraState& state = root();
  screenAudioMissing_ = false;
  if (stageAudience() && !screen_) throw voice_detail::refusal(state, "forbidden", "stageAudienceHint");
  if (!screen_ && state.session().teen() && !videoAllowed()) throw voice_detail::guardianLiveRequired(state);
  if (!state.community().can(Permissions::kCamera)) throw voice_detail::notAllowed(state);
  // One method both starts and stops: the direction is the opposite of screen_, and the request's
  // source, audio and title matter mainly when starting.
  const bool on = !screen_;
  // The reason is chosen when the refusal is raised, not here, so a role that changes while the
  // engine starts the share gives the matching message.
  auto moderationRefusal = [&state, this] {
    return stageAudience() ? voice_detail::refusal(state, "forbidden", "stageAudienceHint")
                           : voice_detail::refusal(state, "screen_stopped_by_moderator", "screenStoppedByModerator");
  };
  if (on && (serverScreenBlocked() || stageAudience())) throw moderationRefusal();
  // Cleared before the engine is awaited, so no thumbnail is taken from a share that is being
  // stopped.
  if (!on) {
    thumbnailTimer_.cancel();
    shareSource_.reset();
  }
  ShareOptions options;
  options.sourceId = request.source;
  options.systemAudio = request.audio;
  options.quality = allowedQuality(voiceLimits_, request.quality);
  try {
    QCoro::Task<void> sharing = engine_->share(on, options);
    co_await std::move(sharing);
  } catch (const ScreenCaptureRefused&) {
    // The person closed the picker or the system withheld the source.
    co_return;
  }
  if (!self) co_return;
  if (on && (serverScreenBlocked() || stageAudience())) {
    // The moderator acted while the engine was starting the share.
    QCoro::Task<void> stopping = stopModeratedScreen();
    co_await std::move(stopping);
    if (!self) co_return;
    throw moderationRefusal();
  }
  // Set only now, after the engine and the second moderation check; a closed picker or a refusal
  // leaves screen_ as it was.
  screen_ = on;
  broadcasting_ = on && request.broadcast;
  // True only when audio was asked for and the engine has none running; a share started without
  // audio is not reported as missing it.
  screenAudioMissing_ = on && request.audio && !engine_->screenAudioActive();
  shareSource_ = request.source.isEmpty() ? std::nullopt : std::optional<QString>(request.source);
  if (!on) shareSource_.reset();
  thumbnailTimer_.cancel();
  // A thumbnail is captured by source id, so a broadcast whose request named no source goes
  // without one. The first is published at once, the later ones by the timer.
  if (broadcasting_ && shareSource_) {
    _voiceBackground(_publishThumbnail());
    thumbnailTimer_.startPeriodic(kThumbnailMs, [self] {
      if (self) self->_voiceBackground(self->_publishThumbnail());
    });
  }
  if (request.title) {
    // In memory only: the broadcast's voice state carries it.
    DesktopArea& desktop = state.desktop();
    Json settings = desktop.settings();
    settings["stream_title"] = request.title->toStdString();
    desktop.setSettings(std::move(settings));
  }
  // Sent after the flags and the title are in place, so the report describes the share as it now
  // stands.
  QCoro::Task<void> reporting = _voiceState();
  co_await std::move(reporting);
  if (!self) co_return;
  publish();
}

QCoro::Task<void> VoiceArea::_publishThumbnail() {
  QPointer<VoiceArea> self(this);
  if (!broadcasting_ || !shareSource_ || !engine_->connected()) co_return;
  // A copy, because the share may stop or change its source during the capture.
  const QString source = *shareSource_;
  QByteArray bytes;
  try {
    QCoro::Task<QByteArray> capturing = engine_->thumbnail(source);
    bytes = co_await std::move(capturing);
  } catch (...) {
    co_return;
  }
  // Everything is checked again after the wait. If the source went from A to B meanwhile, the
  // picture of A is dropped instead of being shown for B.
  if (!self || !broadcasting_ || bytes.isEmpty() || shareSource_ != source || !engine_->connected()) co_return;
  HttpApi* api = &root().api();
  try {
    QCoro::Task<Json> uploading =
        api->upload(QStringLiteral("/voice/golive/thumbnail"), QStringLiteral("thumbnail.jpg"), bytes);
    co_await std::move(uploading);
  } catch (...) {
    // The next tick tries again.
  }
}

QCoro::Task<void> VoiceArea::toggleVoiceSpeaker() {
  QPointer<VoiceArea> self(this);
  const bool on = !speakerphone_;
  QCoro::Task<void> switching = engine_->setSpeakerphone(on);
  co_await std::move(switching);
  if (!self) co_return;
  // Follows the engine: when the switch throws, speakerphone_ keeps its old value.
  speakerphone_ = on;
  publish();
}

QCoro::Task<void> VoiceArea::setStreamDataSaver(bool on) {
  QCoro::Task<void> storing = _setLocalCallOption(QStringLiteral("stream_data_saver"), on);
  co_await std::move(storing);
}

// Goes to the call's engine during a call and to the channel's engine otherwise. No list of
// watched screens is changed here; publish() only makes listeners read again.
QCoro::Task<void> VoiceArea::watchStream(QString userId, bool watch) {
  QPointer<VoiceArea> self(this);
  if (call_) {
    QCoro::Task<void> watching = callEngine_->watchScreen(userId, watch);
    co_await std::move(watching);
  } else {
    QCoro::Task<void> watching = engine_->watchScreen(userId, watch);
    co_await std::move(watching);
  }
  if (!self) co_return;
  publish();
}

}  // namespace kivora
