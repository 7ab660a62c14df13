// The own voice state the service keeps while the user is in a channel: the
// report after every change and after each join, the recovery of a session
// the service lost, the moderator's flags read from it, the voice options
// every engine gets, and the extra camera and screen sources.
#include <QDebug>

#include "data/api_error.h"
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

// The reference points into the area's voice state lists, or at a shared empty record when the
// user is in none of them. Read it at once: the next voice event may move or replace the record.
const Json& ownRecord(const VoiceArea& voice, const KivoraState& root) {
  const std::optional<User>& user = root.session().user();
  return voice.voiceStateFor(user ? user->id() : QString());
}

// Sent only while no newer join or leave happened and no join is running.
QCoro::Task<void> sendVoiceState(QPointer<VoiceArea> self, HttpApi* api, qint64 generation, Json body) {
  // A stale report ends without an exception, so to _voiceState it looks the same as one that was
  // sent.
  if (!self || self->voiceGeneration() != generation || self->joiningVoice()) co_return;
  QCoro::Task<Json> request = api->request(QStringLiteral("POST"), QStringLiteral("/voice/state"), std::move(body));
  co_await std::move(request);
}

// When the generation has moved on, the answer is an empty object instead of an error. _voiceState
// compares the generation again before it adopts anything from the reply.
QCoro::Task<Json> rejoinVoice(QPointer<VoiceArea> self, HttpApi* api, qint64 generation, QString channelId) {
  if (!self || self->voiceGeneration() != generation) co_return Json::object();
  Json body = Json::object();
  body["channel_id"] = channelId.toStdString();
  QCoro::Task<Json> request = api->request(QStringLiteral("POST"), QStringLiteral("/voice/join"), std::move(body));
  co_return co_await std::move(request);
}

}  // namespace

// These flags are looked up on every call and not cached, so they follow a voice event as soon as
// receiveVoiceState has stored it.
bool VoiceArea::serverDeafened() const { return isTrue(ownRecord(*this, root()), "server_deaf"); }
bool VoiceArea::serverMuted() const { return isTrue(ownRecord(*this, root()), "server_mute"); }
bool VoiceArea::serverScreenBlocked() const { return isTrue(ownRecord(*this, root()), "server_screen_blocked"); }

// The permission and the engine must agree for everyone. A teen account needs the guardian's
// permission as well, and so does the state with no signed-in user, which falls through to the
// last return.
bool VoiceArea::videoAllowed() const {
  const KivoraState& state = root();
  if (!state.community().can(Permissions::kCamera)) return false;
  const std::optional<User>& user = state.session().user();
  if (user && !user->teen()) return engine_->videoAllowed();
  return state.session().guardianLiveAllowed() && engine_->videoAllowed();
}

// Later writes win: a noise suppression key replaces the same key of the voice settings, and
// participant_audio replaces either.
Json VoiceArea::_voiceOptions() const {
  Json options = object(voice_detail::voiceSettings(root()));
  const Json noise = noiseSuppression_->voiceOptions();
  if (noise.is_object())
    for (auto it = noise.begin(); it != noise.end(); ++it) options[it.key()] = it.value();
  options["participant_audio"] = participantVolumes_.toJson();
  return options;
}

// Reports a snapshot of the current state. A not-found answer leads to one rejoin when retry is
// set, followed by a second report with retry off; if that is not found either, the channel is
// left and voiceUnavailable is thrown. Other failures reach the caller.
QCoro::Task<void> VoiceArea::_voiceState(bool retry) {
  QPointer<VoiceArea> self(this);
  if (!voiceChannel_ || joiningVoice_) co_return;
  // Copies, because the members may change while a request is awaited.
  const Channel channel = *voiceChannel_;
  const std::optional<QString> ownership = heldMediaOwnership_;
  const qint64 g = _voiceGeneration_;
  // Reads members through this, so call it only after self has been checked, and before
  // heldMediaOwnership_ is replaced below.
  auto unchanged = [&] {
    return voiceChannel_ && voiceChannel_->id() == channel.id() && heldMediaOwnership_ == ownership;
  };

  Json body = {{"channel_id", channel.id().toStdString()}};
  if (ownership) body["media_ownership_id"] = ownership->toStdString();
  // A stage listener is reported as muted even when selfMute_ is false; the user's own choice
  // stays untouched.
  body["self_mute"] = selfMute_ || stageAudience();
  body["self_deaf"] = selfDeaf_;
  body["video"] = video_;
  body["screen"] = screen_;
  if (broadcasting_) {
    const QString title = stringAt(root().desktop().settings(), "stream_title");
    body["golive"] = Json{{"title", (title.isEmpty() ? QStringLiteral("Kivora") : title).toStdString()}};
  } else {
    body["golive"] = nullptr;
  }

  // The exception is carried out of the handler because C++ forbids co_await inside a catch block.
  std::exception_ptr failure;
  try {
    QCoro::Task<void> sent =
        _voiceRequest<void>([self, api = &root().api(), g, body] { return sendVoiceState(self, api, g, body); });
    co_await std::move(sent);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  const std::optional<ApiError> error = apiErrorIn(failure);
  if (!error) std::rethrow_exception(failure);
  if (!error->notFound()) {
    // The flags are cleared and published before the engine is awaited, so the screens show the
    // stop at once. The old values are kept to decide which engine steps are needed.
    if (error->code() == QLatin1String("guardian_live_required")) {
      root().session().denyGuardianLive();
      const bool cameraOn = video_;
      const bool sharing = screen_;
      broadcasting_ = false;
      screen_ = false;
      video_ = false;
      thumbnailTimer_.cancel();
      publish();
      if (cameraOn) {
        QCoro::Task<void> camera = engine_->camera(false);
        co_await std::move(camera);
        if (!self) co_return;
      }
      // No check of self follows, since only the local failure is used afterwards.
      if (sharing) {
        QCoro::Task<void> stopping = engine_->share(false);
        co_await std::move(stopping);
      }
    }
    std::rethrow_exception(failure);
  }

  // The service lost the voice session.
  if (!unchanged()) co_return;
  if (retry) {
    Json reply;
    std::exception_ptr rejoinFailure;
    try {
      const QString channelId = channel.id();
      QCoro::Task<Json> rejoining = _voiceRequest<Json>(
          [self, api = &root().api(), g, channelId] { return rejoinVoice(self, api, g, channelId); });
      reply = co_await std::move(rejoining);
    } catch (...) {
      rejoinFailure = std::current_exception();
    }
    if (!self) co_return;
    if (!rejoinFailure) {
      const std::optional<QString> fresh = voice_detail::optionalText(reply, "media_ownership_id");
      // The new session is adopted only if the user is still where the report began; otherwise it
      // is released further down.
      if (_voiceGeneration_ == g && unchanged()) {
        heldMediaOwnership_ = fresh;
        // The role is applied first because the steps below ask stageAudience().
        _applyStageRole(channel, reply);
        if (stageAudience()) {
          if (engine_->connected()) {
            QCoro::Task<void> silencing = silenceStageAudience();
            co_await std::move(silencing);
            if (!self) co_return;
          } else {
            broadcasting_ = false;
            screen_ = false;
            video_ = false;
            thumbnailTimer_.cancel();
            shareSource_.reset();
          }
        }
        // Silencing may have suspended, so the generation is compared again. unchanged() would no
        // longer hold here, as the ownership has just been replaced.
        if (_voiceGeneration_ != g) co_return;
        engine_->updateOwnership(fresh.value_or(QString()));
        // A connected engine only needs the new ownership. Otherwise it joins again and the local
        // state is put back: with selfDeaf_ set and selfMute_ clear, the second argument is still
        // true.
        if (!engine_->connected()) {
          QCoro::Task<void> joining = engine_->join(reply, selfMute_ || selfDeaf_ || stageAudience());
          co_await std::move(joining);
          if (!self) co_return;
          QCoro::Task<void> deafening = engine_->deafen(selfDeaf_ || serverDeafened());
          co_await std::move(deafening);
          if (!self) co_return;
          if (video_ && !stageAudience()) {
            QCoro::Task<void> camera = engine_->camera(true);
            co_await std::move(camera);
            if (!self) co_return;
          }
        }
        // Reports under the new ownership. Passing false keeps a service that goes on answering
        // not found from causing endless rejoins.
        QCoro::Task<void> again = _voiceState(false);
        co_await std::move(again);
        co_return;
      }
      // The rejoin succeeded but the user has moved on, so the ownership it returned is handed
      // back and not kept.
      QCoro::Task<void> releasing = _leaveVoiceOwnership(fresh, g);
      co_await std::move(releasing);
      co_return;
    }
    // Not found and voice_unavailable mean there is nothing to return to, and the channel is left.
    // Another failure is rethrown without leaving.
    const std::optional<ApiError> rejoinError = apiErrorIn(rejoinFailure);
    if (!rejoinError || !(rejoinError->notFound() || rejoinError->code() == QLatin1String("voice_unavailable")))
      std::rethrow_exception(rejoinFailure);
  }
  QCoro::Task<void> leaving = leaveVoice();
  co_await std::move(leaving);
  throw voice_detail::voiceUnavailable();
}

// Tries the first report at most twice and shows the last failure instead of throwing it. A status
// of 403 stops after one try, while 503 or a failure without an ApiError gets the second. A join
// that is no longer current ends it silently.
QCoro::Task<void> VoiceArea::_initialVoiceState(qint64 g) {
  QPointer<VoiceArea> self(this);
  std::exception_ptr failure;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!joinCurrent(g)) co_return;
    failure = nullptr;
    try {
      QCoro::Task<void> report = _voiceState();
      co_await std::move(report);
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self || !joinCurrent(g)) co_return;
    const std::optional<ApiError> error = apiErrorIn(failure);
    // A refusal will not change on a second try; no answer or a service
    // failure may.
    if (error && error->status() >= 1 && error->status() <= 499) break;
  }
  const std::optional<ApiError> error = apiErrorIn(failure);
  KivoraState& state = root();
  state.session().showFailure(error ? state.errorMessage(*error) : state.t(QStringLiteral("callFailed")));
  state.notifyListeners();
}

QCoro::Task<void> VoiceArea::addVoiceSource(bool screen, QString sourceId) {
  QPointer<VoiceArea> self(this);
  // Nothing to add to is a silent end; the refusals below throw so that the caller can tell the
  // user why.
  if (!voiceChannel_ || !engine_->connected() || call_) co_return;
  KivoraState& state = root();
  if (stageAudience()) throw voice_detail::refusal(state, "forbidden", "stageAudienceHint");
  if (!videoAllowed() || !state.community().can(Permissions::kCamera)) throw voice_detail::notAllowed(state);
  if (screen && serverScreenBlocked())
    throw voice_detail::refusal(state, "screen_stopped_by_moderator", "screenStoppedByModerator");
  if (screen) {
    QCoro::Task<void> adding = engine_->addScreenSource(sourceId);
    co_await std::move(adding);
  } else {
    QCoro::Task<void> adding = engine_->addCameraSource(sourceId);
    co_await std::move(adding);
  }
  if (!self) co_return;
  // Both flags are read back from the engine, not derived from the request, and must be set before
  // _voiceState puts them in its body.
  video_ = engine_->publishesCamera();
  screen_ = engine_->publishesScreen();
  QCoro::Task<void> reporting = _voiceState();
  co_await std::move(reporting);
  if (!self) co_return;
  publish();
}

QCoro::Task<void> VoiceArea::removeVoiceSource(QString sourceId) {
  QPointer<VoiceArea> self(this);
  QCoro::Task<void> removing = engine_->removeSource(sourceId);
  co_await std::move(removing);
  if (!self) co_return;
  // Other sources may remain: after one of two cameras is removed, video_ stays true.
  video_ = engine_->publishesCamera();
  screen_ = engine_->publishesScreen();
  // The broadcast and its thumbnails depend on a screen, so they end with the last one.
  if (!screen_) {
    broadcasting_ = false;
    thumbnailTimer_.cancel();
  }
  QCoro::Task<void> reporting = _voiceState();
  co_await std::move(reporting);
  if (!self) co_return;
  publish();
}

}  // namespace kivora
