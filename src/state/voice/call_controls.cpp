// Ending direct calls, the call and voice events of the gateway on their
// chain in arrival order, calls launched from notifications, and the
// in-call controls that go straight to the call engine.
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "state/voice/voice_internal.h"

namespace kivora {

namespace {

// A missing participant matches no state, so callers can pass the result of ownParticipant
// unchecked.
bool callParticipantIn(const Json* participant, std::initializer_list<std::string_view> states) {
  if (!participant) return false;
  const Json& state = field(*participant, "state");
  for (std::string_view s : states)
    if (isText(state, s)) return true;
  return false;
}

QCoro::Task<void> hangUpStep(QPointer<VoiceArea> self) {
  if (self) co_await self->_hangUp(true);
}

}  // namespace

// Clears the call's state before the first wait, so whatever runs while the engine closes already
// finds no call. With server set, the service is told that this device left; receiveCallUpdate
// passes false because its news came from the service.
QCoro::Task<void> VoiceArea::_hangUp(bool server) {
  QPointer<VoiceArea> self(this);
  // Copied first: the member is reset below, but the leave request still needs the value.
  const std::optional<QString> ownership = heldMediaOwnership_;
  // Without a call the engine is still closed, and nothing else is touched.
  if (!call_) {
    QCoro::Task<void> closing = callEngine_->close();
    co_await std::move(closing);
    co_return;
  }
  const QString id = stringAt(*call_, "id");
  // Remembers whether this very call was connected, which decides on the disconnect sound at the
  // end.
  const bool connected = connectedCallId_ == id;
  connectedCallId_.reset();
  call_.reset();
  heldMediaOwnership_.reset();
  _pendingCallSignals_.clear();
  root().alerts().stopRinging();
  // Push-to-talk of the call stops with it; a joined voice channel keeps its own.
  _configurePtt();

  // A failed close is kept and rethrown only after the page, the listeners and the service have
  // been dealt with. Thrown at once, it would skip all of them.
  std::exception_ptr closeFailure;
  try {
    QCoro::Task<void> closing = callEngine_->close();
    co_await std::move(closing);
  } catch (...) {
    closeFailure = std::current_exception();
  }
  if (!self) co_return;
  QCoro::Task<void> stopping = stopMobileVoiceService();
  co_await std::move(stopping);
  if (!self) co_return;
  NavigationArea& navigation = root().navigation();
  // Only the call page is left for the chat; a user who has moved to another page stays there.
  if (navigation.page() == QLatin1String("call")) navigation.showPage(QStringLiteral("chat"));
  publish();
  // The service still hears that this device left when the engine failed to
  // close: otherwise the account's media session stayed held here.
  if (server && !id.isEmpty()) {
    std::optional<Json> body;
    if (ownership) body = Json{{"media_ownership_id", ownership->toStdString()}};
    const QStringList path = {QStringLiteral("calls"), id, QStringLiteral("leave")};
    HttpApi* api = &root().api();
    try {
      QCoro::Task<Json> leaving = api->request(QStringLiteral("POST"), apiPath(path), std::move(body));
      co_await std::move(leaving);
    } catch (...) {
      // The service ends an abandoned call by itself.
    }
    if (!self) co_return;
  }
  if (closeFailure) std::rethrow_exception(closeFailure);
  // A new call may have begun during the waits above; the sound of the old one is then left out.
  if (connected && !call_) {
    QCoro::Task<void> sound = voiceSound(QStringLiteral("disconnect"));
    co_await std::move(sound);
  }
}

// Goes through _serializeMedia, whereas receiveCallUpdate calls _hangUp directly. The step holds a
// guarded pointer, so it does nothing if the area is gone when its turn comes.
QCoro::Task<void> VoiceArea::hangUp() {
  QPointer<VoiceArea> self(this);
  std::function<QCoro::Task<void>()> step = [self] { return hangUpStep(self); };
  QCoro::Task<void> queued = _serializeMedia(std::move(step));
  co_await std::move(queued);
}

// The launch supplies only an id and an action. The call itself is fetched from the service,
// because it may have ended since the notification appeared.
QCoro::Task<void> VoiceArea::handleCallLaunch(Json launch) {
  QPointer<VoiceArea> self(this);
  KivoraState& state = root();
  const SessionArea& session = state.session();
  if (!session.user() || session.restricted() || session.sanction()) co_return;
  const QString id = stringAt(launch, "call_id");
  HttpApi* api = &state.api();
  QCoro::Task<Json> request = api->request(QStringLiteral("GET"), QStringLiteral("/calls/active"));
  const Json answer = co_await std::move(request);
  if (!self) co_return;
  // The reply may be the list itself or an object holding it under "calls".
  const Json& calls = answer.is_array() ? answer : field(answer, "calls");
  std::optional<Json> active;
  for (const Json& call : objects(calls))
    if (stringAt(call, "id") == id) {
      active = call;
      break;
    }
  if (!active) {
    // The call is over: it is handled, and stops ringing here.
    QCoro::Task<void> cancelling = cancelCallNotification(Json{{"call_id", id.toStdString()}});
    co_await std::move(cancelling);
    co_return;
  }
  // Already in this call: neither ringing nor accepting again is wanted.
  if (call_ && stringAt(*call_, "id") == id) co_return;
  // The session is read again because the user may have signed out or changed during the request.
  // For a teen account, guardian permission for notifications is required as well.
  const SessionArea& now = root().session();
  const std::optional<User>& signedIn = now.user();
  if (!signedIn || (signedIn->teen() && !now.guardianNotificationsAllowed())) co_return;
  const QString action = stringAt(launch, "action");
  if (action == QLatin1String("accept") || action == QLatin1String("decline")) {
    // acceptCall and declineCall take no call as argument, so the incoming call has to be set
    // before either runs.
    incomingCall_ = _normalizeCall(*active);
    publish();
    if (action == QLatin1String("accept")) {
      QCoro::Task<void> accepting = acceptCall();
      co_await std::move(accepting);
    } else {
      QCoro::Task<void> declining = declineCall();
      co_await std::move(declining);
    }
    co_return;
  }
  // Any other action, or none, is treated as an ordinary incoming call.
  QCoro::Task<void> ringing = receiveCall(*active);
  co_await std::move(ringing);
}

// Accepts the call wrapped under "call" or as the payload itself. The update is merged key by key:
// if the held call has a and b and the update brings b and c, the result has the old a and the new
// b and c. An update for neither the current nor the incoming call only publishes.
QCoro::Task<void> VoiceArea::receiveCallUpdate(Json payload) {
  QPointer<VoiceArea> self(this);
  const Json& inner = field(payload, "call");
  const Json normalized = _normalizeCall(inner.is_object() ? inner : payload);
  const QString id = stringAt(normalized, "id");
  if (call_ && stringAt(*call_, "id") == id) {
    Json merged = *call_;
    for (auto it = normalized.begin(); it != normalized.end(); ++it) merged[it.key()] = it.value();
    call_ = std::move(merged);
    // Looks at the participant in the update, not in the merged call. Once this account has left,
    // declined or missed the call, it is ended here without a leave request; otherwise the engine
    // receives the merged call.
    if (callParticipantIn(ownParticipant(normalized), {"left", "declined", "missed"})) {
      QCoro::Task<void> hangingUp = _hangUp(false);
      co_await std::move(hangingUp);
    } else {
      QCoro::Task<void> updating = callEngine_->update(*call_);
      co_await std::move(updating);
    }
    if (self) publish();
    co_return;
  }
  if (incomingCall_ && stringAt(*incomingCall_, "id") == id) {
    Json merged = *incomingCall_;
    for (auto it = normalized.begin(); it != normalized.end(); ++it) merged[it.key()] = it.value();
    incomingCall_ = std::move(merged);
    // Here "joined" and "accepted" count too: the call is no longer waiting for this account's
    // answer, so it must not go on being offered.
    if (callParticipantIn(ownParticipant(normalized), {"declined", "missed", "left", "joined", "accepted"})) {
      QCoro::Task<void> clearing = _clearIncoming();
      co_await std::move(clearing);
      if (!self) co_return;
    }
  }
  publish();
}

// Signals for another call are dropped. Those that arrive before the engine has taken on the
// current call's id are kept in order in _pendingCallSignals_, which _hangUp empties.
QCoro::Task<void> VoiceArea::receiveCallSignal(Json payload) {
  if (!call_) co_return;
  const QString current = stringAt(*call_, "id");
  if (stringAt(payload, "call_id") != current) co_return;
  if (callEngine_->id() == current) {
    QCoro::Task<void> handling = callEngine_->handleSignal(std::move(payload));
    co_await std::move(handling);
  } else {
    _pendingCallSignals_.push_back(std::move(payload));
  }
}

// Returns at once; the step runs on the event chain. Failures are caught for each event and shown
// to the user, with the service's message for an ApiError and a general text for anything else.
// Nothing is shown once the area is gone or the root disposed.
void VoiceArea::queueCallEvent(std::function<QCoro::Task<void>()> step) {
  auto run = [](QPointer<VoiceArea> self, std::function<QCoro::Task<void>()> step) -> QCoro::Task<void> {
    if (!self) co_return;
    try {
      QCoro::Task<void> queued = self->_callEventChain_.run(std::move(step));
      co_await std::move(queued);
    } catch (const ApiError& error) {
      if (!self || self->root().disposed()) co_return;
      self->root().session().showFailure(self->root().errorMessage(error));
      self->root().notifyListeners();
    } catch (...) {
      if (!self || self->root().disposed()) co_return;
      self->root().session().showFailure(self->root().t(QStringLiteral("callFailed")));
      self->root().notifyListeners();
    }
  };
  detach(run(QPointer<VoiceArea>(this), std::move(step)), "call event");
}

QCoro::Task<void> VoiceArea::toggleCallMute() {
  QPointer<VoiceArea> self(this);
  if (!call_) co_return;
  const QString id = stringAt(*call_, "id");
  // With push-to-talk the engine's microphone is closed between presses, so
  // the flag itself is what the user toggles.
  const bool pushToTalk = voice_detail::pushToTalkMode(root());
  // Without push-to-talk the engine's state decides: a microphone that is open there becomes
  // muted, even if selfMute_ said otherwise.
  selfMute_ = pushToTalk ? !selfMute_ : !callEngine_->microphoneMuted();
  publish();
  // Under push-to-talk the microphone stays closed even after unmuting, until the key opens it.
  QCoro::Task<void> microphone = callEngine_->microphone(!selfMute_ && !pushToTalk);
  co_await std::move(microphone);
  // If the call ended or was replaced during the wait, no sound is played for it.
  if (!self || !call_ || stringAt(*call_, "id") != id) co_return;
  QCoro::Task<void> sound = voiceSound(selfMute_ ? QStringLiteral("mute") : QStringLiteral("unmute"));
  co_await std::move(sound);
  if (!self) co_return;
  publish();
}

// The direction comes from the engine's current state, and a missing frontCamera means the front
// one. Permission is checked only for turning on, so a camera that is already running can be
// switched off even if video is no longer allowed.
QCoro::Task<void> VoiceArea::toggleCallCamera(std::optional<bool> frontCamera) {
  QPointer<VoiceArea> self(this);
  if (!call_) co_return;
  const QString id = stringAt(*call_, "id");
  const bool turningOn = !callEngine_->cameraOn();
  if (turningOn && !videoAllowed()) throw voice_detail::guardianLiveRequired(root());
  QCoro::Task<void> camera = callEngine_->camera(turningOn, frontCamera.value_or(true));
  co_await std::move(camera);
  if (!self || !call_ || stringAt(*call_, "id") != id) co_return;
  // Asks the engine again instead of relying on turningOn, so the speaker is switched on only if
  // the camera really runs. Turning the camera off leaves the speaker as it is.
  if (callEngine_->cameraOn() && !callEngine_->speakerOn()) {
    QCoro::Task<void> speaker = callEngine_->setSpeaker(true);
    co_await std::move(speaker);
  }
}

// As with the camera, only starting needs permission; a share can be stopped without it. Errors
// other than a refused capture reach the caller.
QCoro::Task<void> VoiceArea::toggleCallScreen(bool audio, QString quality, QString source) {
  if (!call_) co_return;
  const bool starting = !callEngine_->sharing();
  if (starting && !videoAllowed()) throw voice_detail::guardianLiveRequired(root());
  ShareOptions options;
  options.sourceId = source;
  options.systemAudio = audio;
  options.quality = quality;
  try {
    QCoro::Task<void> sharing = callEngine_->share(starting, options);
    co_await std::move(sharing);
  } catch (const ScreenCaptureRefused&) {
    // The share did not start: nothing to say.
  }
}

// A call takes precedence over a voice channel. With neither, the channel engine still receives
// the options.
QCoro::Task<void> VoiceArea::reconfigureRunningEngine() {
  const Json options = _voiceOptions();
  if (call_) {
    QCoro::Task<void> configuring = callEngine_->configure(options);
    co_await std::move(configuring);
  } else {
    QCoro::Task<void> configuring = engine_->configure(options);
    co_await std::move(configuring);
  }
}

// The value is stored before reconfigureRunningEngine, which takes no value of its own and builds
// its options afresh. Listeners are told before the engine has finished, so the control follows
// the user without delay.
QCoro::Task<void> VoiceArea::_setLocalCallOption(QString key, Json value) {
  QPointer<VoiceArea> self(this);
  DesktopArea& desktop = root().desktop();
  Json settings = desktop.settings();
  Json voice = object(field(settings, "voice"));
  voice[key.toStdString()] = std::move(value);
  settings["voice"] = std::move(voice);
  desktop.setSettings(std::move(settings));
  root().notifyListeners();
  desktop._writeLocalSettings();
  if (root().disposed()) co_return;
  QCoro::Task<void> configuring = reconfigureRunningEngine();
  co_await std::move(configuring);
}

// Values that are not finite are rejected first, since std::clamp would let NaN through. Finite
// ones are limited, not refused: 1.4 is stored as 1.0 and -0.2 as 0.0, unlike setMicrophoneGain,
// which throws outside its range.
QCoro::Task<void> VoiceArea::setCallOutputVolume(double volume) {
  if (!std::isfinite(volume))
    throw std::invalid_argument("volume: expected a finite number, got " + std::to_string(volume));
  QCoro::Task<void> storing = _setLocalCallOption(QStringLiteral("app_volume"), std::clamp(volume, 0.0, 1.0));
  co_await std::move(storing);
}

}  // namespace kivora
