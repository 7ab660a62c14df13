// Direct calls: the ringing and the current call, the call events of the
// gateway, hang-up, and the call-event chain they run on in arrival order.
#include <initializer_list>
#include <string_view>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

const Json* ownParticipant(const KivoraState& root, const Json& call) {
  const Json& list = field(call, "participants");
  const std::optional<User>& user = root.session().user();
  if (!list.is_array() || !user) return nullptr;
  const QString self = user->id();
  for (const Json& p : list)
    if (stringAt(field(p, "user"), "id") == self) return &p;
  return nullptr;
}

bool stateIn(const Json* participant, std::initializer_list<std::string_view> states) {
  if (!participant) return false;
  const Json& state = field(*participant, "state");
  for (std::string_view s : states)
    if (isText(state, s)) return true;
  return false;
}

}  // namespace

void VoiceArea::ring(Json call) {
  incomingCall_ = std::move(call);
  QPointer<VoiceArea> self(this);
  _ringTimer_.start(kRingMs, [self] {
    if (self) detach(self->_clearIncoming(), "ring timeout");
  });
  publish();
}

bool VoiceArea::makeCallCurrent(Json call) {
  if (_handledCalls_.contains(stringAt(call, "id"))) return false;
  call_ = std::move(call);
  publish();
  return true;
}

// Comes with the ringing of incoming calls.
QCoro::Task<void> VoiceArea::receiveCall(Json) { co_return; }

// Comes with call launches from notifications.
QCoro::Task<void> VoiceArea::handleCallLaunch(Json) { co_return; }

QCoro::Task<void> VoiceArea::receiveCallUpdate(Json payload) {
  QPointer<VoiceArea> self(this);
  const Json& inner = field(payload, "call");
  const Json normalized = _normalizeCall(inner.is_object() ? inner : payload);
  const QString id = stringAt(normalized, "id");
  if (call_ && stringAt(*call_, "id") == id) {
    call_ = dispatch::mergedOver(*call_, normalized);
    if (stateIn(ownParticipant(root(), normalized), {"left", "declined", "missed"})) {
      co_await _hangUp(false);
    } else {
      co_await callEngine_->update(*call_);
    }
    if (self) publish();
    co_return;
  }
  if (incomingCall_ && stringAt(*incomingCall_, "id") == id) {
    incomingCall_ = dispatch::mergedOver(*incomingCall_, normalized);
    if (stateIn(ownParticipant(root(), normalized), {"declined", "missed", "left", "joined", "accepted"})) {
      co_await _clearIncoming();
      if (!self) co_return;
    }
  }
  publish();
}

QCoro::Task<void> VoiceArea::receiveCallSignal(Json payload) {
  if (!call_) co_return;
  const QString current = stringAt(*call_, "id");
  if (stringAt(payload, "call_id") != current) co_return;
  if (callEngine_->id() == current) {
    co_await callEngine_->handleSignal(std::move(payload));
  } else {
    _pendingCallSignals_.push_back(std::move(payload));
  }
}

void VoiceArea::rememberHandledCall(const QString& callId) {
  _handledCalls_.removeAll(callId);
  _handledCalls_.append(callId);
  while (_handledCalls_.size() > kHandledCallsKept) _handledCalls_.removeFirst();
}

QCoro::Task<void> VoiceArea::endCall(QString callId) {
  QPointer<VoiceArea> self(this);
  rememberHandledCall(callId);
  if (incomingCall_ && stringAt(*incomingCall_, "id") == callId) {
    co_await _clearIncoming();
    if (!self) co_return;
  }
  if (call_ && stringAt(*call_, "id") == callId) {
    co_await _hangUp(false);
    if (!self) co_return;
  }
  publish();
}

QCoro::Task<void> VoiceArea::cancelCallNotification(Json payload) {
  const QString id = stringAt(payload, "call_id");
  if (id.isEmpty()) co_return;
  co_await endCall(id);
}

Json VoiceArea::_normalizeCall(const Json& record) const {
  Json out = object(record);
  const Json& list = field(out, "participants");
  if (!list.is_array()) return out;
  const KivoraState& state = root();
  auto known = [&](const QString& id) -> std::optional<Json> {
    const std::optional<User>& user = state.session().user();
    if (user && user->id() == id) return user->json();
    for (const Channel& c : state.community().dms())
      for (const Json& r : objects(field(c.json(), "recipients")))
        if (stringAt(r, "id") == id) return r;
    if (call_)
      for (const Json& p : objects(field(*call_, "participants")))
        if (stringAt(field(p, "user"), "id") == id) return field(p, "user");
    const Json& caller = field(record, "caller");
    if (stringAt(caller, "id") == id) return caller;
    return std::nullopt;
  };
  Json participants = Json::array();
  for (Json p : list) {
    if (!p.is_object()) p = Json::object();
    if (!field(p, "user").is_object()) {
      const QString id = stringAt(p, "user_id");
      std::optional<Json> u = known(id);
      p["user"] = u ? *u : Json{{"id", id.toStdString()}, {"display_name", id.toStdString()}};
    }
    participants.push_back(std::move(p));
  }
  out["participants"] = std::move(participants);
  return out;
}

QCoro::Task<void> VoiceArea::_hangUp(bool server) {
  QPointer<VoiceArea> self(this);
  if (!call_) {
    co_await callEngine_->close();
    co_return;
  }
  const QString id = stringAt(*call_, "id");
  const std::optional<QString> ownership = heldMediaOwnership_;
  call_.reset();
  heldMediaOwnership_.reset();
  _pendingCallSignals_.clear();
  _ringTimer_.cancel();
  co_await callEngine_->close();
  if (!self) co_return;
  KivoraState& state = root();
  if (state.navigation().page() == QLatin1String("call")) state.navigation().showPage(QStringLiteral("chat"));
  publish();
  if (server && !id.isEmpty()) {
    Json body = Json::object();
    if (ownership) body["media_ownership_id"] = ownership->toStdString();
    const QStringList leavePath = {QStringLiteral("calls"), id, QStringLiteral("leave")};
    HttpApi* api = &state.api();
    try {
      co_await api->request(QStringLiteral("POST"), apiPath(leavePath), body);
    } catch (...) {
      // The service ends an abandoned call by itself.
    }
  }
}

QCoro::Task<void> VoiceArea::hangUp() {
  QPointer<VoiceArea> self(this);
  auto hangUpStep = [](QPointer<VoiceArea> self) -> QCoro::Task<void> {
    if (self) co_await self->_hangUp(true);
  };
  std::function<QCoro::Task<void>()> step = [hangUpStep, self] { return hangUpStep(self); };
  QCoro::Task<void> queued = _serializeMedia(std::move(step));
  co_await std::move(queued);
}

QCoro::Task<void> VoiceArea::_clearIncoming() {
  incomingCall_.reset();
  _ringTimer_.cancel();
  publish();
  co_return;
}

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

}  // namespace kivora
