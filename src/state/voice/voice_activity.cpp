// The two loops of a joined voice channel: the speaking reports, quick on a
// change but not more often than every 450 ms and repeated every 2 s while
// the user speaks, and the push-to-talk key that opens the microphone only
// while it is held.
#include "data/api_error.h"
#include "data/http_api.h"
#include "model/async/detach.h"
#include "model/virtual_key.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "state/voice/voice_internal.h"

namespace kivora {

void VoiceArea::_startVoiceActivity() {
  voiceActivityTimer_.cancel();
  publishedSpeaking_ = false;
  publishedSpeakingAt_.reset();
  QPointer<VoiceArea> self(this);
  voiceActivityTimer_.startPeriodic(kVoiceActivityTickMs, [self] {
    if (self) self->_voiceBackground(self->_publishVoiceActivity());
  });
}

QCoro::Task<void> VoiceArea::_publishVoiceActivity() {
  QPointer<VoiceArea> self(this);
  KivoraState& state = root();
  const std::optional<User>& user = state.session().user();
  if (state.disposed() || publishingVoiceActivity_ || !voiceChannel_ || !user || !engine_->connected() ||
      !state.desktop().gatewayOnline())
    co_return;
  const QString channelId = voiceChannel_->id();
  const QString userId = user->id();
  const std::optional<QString> ownership = heldMediaOwnership_;

  bool speaking = false;
  if (!selfMute_ && !selfDeaf_) {
    for (const VoicePerson& person : engine_->participants())
      if (person.id == userId) speaking = person.speaking && !person.muted;
  }
  const qint64 now = state.clock().nowMs();
  if (speaking != publishedSpeaking_ && publishedSpeakingAt_ && now - *publishedSpeakingAt_ < kVoiceActivityGapMs)
    co_return;
  if (speaking == publishedSpeaking_) {
    if (!speaking) co_return;
    if (publishedSpeakingAt_ && (now - *publishedSpeakingAt_) / 1000 < kVoiceActivityRepeatMs / 1000) co_return;
  }

  publishingVoiceActivity_ = true;
  Json body = {{"channel_id", channelId.toStdString()}};
  if (ownership) body["media_ownership_id"] = ownership->toStdString();
  body["speaking"] = speaking;
  HttpApi* api = &state.api();
  std::optional<ApiError> failure;
  bool sent = false;
  try {
    QCoro::Task<Json> request =
        api->request(QStringLiteral("POST"), QStringLiteral("/voice/activity"), std::move(body));
    co_await std::move(request);
    sent = true;
  } catch (const ApiError& error) {
    failure = error;
  } catch (...) {
    // The next tick tries again under the same rules.
  }
  if (!self) co_return;
  publishingVoiceActivity_ = false;
  const std::optional<User>& still = root().session().user();
  const bool sameSession = voiceChannel_ && voiceChannel_->id() == channelId && still && still->id() == userId &&
                           heldMediaOwnership_ == ownership;
  if (sent && sameSession) {
    publishedSpeaking_ = speaking;
    publishedSpeakingAt_ = root().clock().nowMs();
  }
  // The service no longer knows this session: no more reports until the
  // next join.
  if (failure && failure->notFound() && voiceChannel_ && voiceChannel_->id() == channelId) voiceActivityTimer_.cancel();
}

void VoiceArea::_configurePtt() {
  pushToTalk_->stop();
  // A direct call keeps to the key as a voice channel does.
  if (!call_ && (!engine_->connected() || stageAudience())) return;
  const KivoraState& state = root();
  if (!voice_detail::pushToTalkMode(state)) return;
  const Json& bound = field(field(state.desktop().settings(), "keybinds"), "push_to_talk");
  const int key = virtualKeyFor(bound.is_string() ? string(bound) : QStringLiteral("F13"));
  QPointer<VoiceArea> self(this);
  pushToTalk_->start(key, [self](bool pressed) {
    if (!self) return;
    const bool open = pressed && !self->selfMute_ && !self->selfDeaf_ && !self->stageAudience();
    if (self->call_)
      detach(self->callEngine_->microphone(open), "push-to-talk microphone");
    else
      detach(self->engine_->microphone(open), "push-to-talk microphone");
  });
}

}  // namespace kivora
