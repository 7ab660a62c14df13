// Gateway events of the voice side: voice states of all channels with the
// user's own moderation and join and leave sounds, signalling for voice
// rooms and calls, incoming, updated and ended calls, media taken over by
// another device of the account, live state and soundboard sounds. Call
// work runs on the call-event chain, in arrival order.
#include <QDebug>
#include <QSet>
#include <typeinfo>

#include "model/async/detach.h"
#include "state/dispatch/dispatch_internal.h"

namespace kivora {

namespace {

using dispatch::Frame;
using dispatch::sameId;

constexpr int kHandledCallsKept = 200;

QString voiceStateUser(const Json& state) {
  const Json& direct = field(state, "user_id");
  return direct.is_null() ? stringAt(field(state, "user"), "id") : string(direct);
}

QSet<QString> participantsIn(const KivoraState& s, const QString& channelId) {
  QSet<QString> out;
  if (channelId.isEmpty()) return out;
  const auto list = s.voiceStates.constFind(channelId);
  if (list == s.voiceStates.cend()) return out;
  for (const Json& v : *list) {
    const QString id = voiceStateUser(v);
    if (!id.isEmpty()) out.insert(id);
  }
  return out;
}

const Json* ownVoiceState(const KivoraState& s) {
  if (!s.voiceChannel || !s.user) return nullptr;
  const auto list = s.voiceStates.constFind(s.voiceChannel->id());
  if (list == s.voiceStates.cend()) return nullptr;
  const QString self = s.user->id();
  for (const Json& v : *list)
    if (voiceStateUser(v) == self) return &v;
  return nullptr;
}

void rememberHandledCall(KivoraState& s, const QString& id) {
  s._handledCalls.removeAll(id);
  s._handledCalls.append(id);
  while (s._handledCalls.size() > kHandledCallsKept) s._handledCalls.removeFirst();
}

QCoro::Task<void> ownModeration(QPointer<KivoraState> self) {
  if (!self) co_return;
  if (self->stageAudience()) {
    co_await self->neighbours().silenceStageAudience(*self);
    if (!self) co_return;
  }
  if (self->serverScreenBlocked()) {
    co_await self->neighbours().stopModeratedScreen(*self);
    if (!self) co_return;
  }
  co_await self->voiceEngine->deafen(self->selfDeaf || self->serverDeafened());
  if (!self) co_return;
  const bool pushToTalk = isText(field(field(self->settings, "voice"), "mode"), "push_to_talk");
  const bool open = !self->selfMute && !self->stageAudience() && !self->selfDeaf && !pushToTalk;
  co_await self->voiceEngine->microphone(open);
}

bool onVoiceState(KivoraState& s, const Frame& f) {
  ++s.voiceStatesRevision;
  const QString joined = s.voiceChannel ? s.voiceChannel->id() : QString();
  const QSet<QString> before = participantsIn(s, joined);
  const QString userId = voiceStateUser(f.d);
  const QString channelId = stringAt(f.d, "channel_id");

  std::optional<Json> previous;
  const auto under = s.voiceStates.constFind(channelId);
  if (under != s.voiceStates.cend()) {
    for (const Json& v : *under) {
      if (voiceStateUser(v) == userId) {
        previous = v;
        break;
      }
    }
  }
  for (auto it = s.voiceStates.begin(); it != s.voiceStates.end(); ++it)
    std::erase_if(*it, [&](const Json& v) { return voiceStateUser(v) == userId; });
  if (!channelId.isEmpty() && !isTrue(f.d, "left"))
    s.voiceStates[channelId].push_back(dispatch::mergedOver(previous ? *previous : Json::object(), f.d));

  if (s.voiceChannel) s.voiceEngine->presence(s.voiceStates.value(joined));
  if (f.name != "VOICE_STATE_UPDATE") return true;

  const QString self = s.user->id();
  if (userId == self && !joined.isEmpty() && channelId == joined && s.voiceEngine->connected()) {
    QPointer<KivoraState> guard(&s);
    dispatch::queueCallEvent(s, [guard]() -> QCoro::Task<void> { co_await ownModeration(guard); });
  }
  if (s.voiceChannel && s.voiceEngine->connected()) {
    const QSet<QString> after = participantsIn(s, joined);
    for (const QString& id : after)
      if (!before.contains(id) && id != self)
        detach(s.neighbours().voiceSound(s, QStringLiteral("join"), id), "voice sound");
    for (const QString& id : before)
      if (!after.contains(id) && id != self)
        detach(s.neighbours().voiceSound(s, QStringLiteral("leave"), id), "voice sound");
  }
  return true;
}

bool onVoiceRoomEvent(KivoraState& s, const Frame& f) {
  QPointer<KivoraState> guard(&s);
  Json payload = f.d;
  enum class Kind { Signal, Transport, PeerTransfer };
  const Kind kind = f.name == "VOICE_SIGNAL"      ? Kind::Signal
                    : f.name == "VOICE_TRANSPORT_UPDATE" ? Kind::Transport
                                                         : Kind::PeerTransfer;
  dispatch::queueCallEvent(s, [guard, payload, kind]() -> QCoro::Task<void> {
    if (!guard) co_return;
    if (kind == Kind::Signal) {
      co_await guard->voiceEngine->signal(payload);
    } else if (kind == Kind::Transport) {
      co_await guard->voiceEngine->transport(payload);
    } else {
      co_await guard->voiceEngine->peerTransferred(payload);
    }
  });
  return true;
}

bool onCallCreate(KivoraState& s, const Frame& f) {
  auto receive = [](QPointer<KivoraState> self, Json payload) -> QCoro::Task<void> {
    try {
      if (self) co_await self->neighbours().receiveCall(*self, std::move(payload));
    } catch (...) {
      // A call whose details cannot be fetched does not ring.
    }
  };
  detach(receive(QPointer<KivoraState>(&s), f.d), "incoming call");
  return true;
}

const Json* ownParticipant(const KivoraState& s, const Json& call) {
  const Json& list = field(call, "participants");
  if (!list.is_array() || !s.user) return nullptr;
  const QString self = s.user->id();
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

QCoro::Task<void> callUpdate(QPointer<KivoraState> self, Json payload) {
  if (!self) co_return;
  const Json& inner = field(payload, "call");
  const Json normalized = self->_normalizeCall(inner.is_object() ? inner : payload);
  const QString id = stringAt(normalized, "id");
  if (self->call && stringAt(*self->call, "id") == id) {
    self->call = dispatch::mergedOver(*self->call, normalized);
    if (stateIn(ownParticipant(*self, normalized), {"left", "declined", "missed"})) {
      co_await self->_hangUp(false);
    } else {
      co_await self->callEngine().update(*self->call);
    }
    if (self) self->notifyListeners();
    co_return;
  }
  if (self->incomingCall && stringAt(*self->incomingCall, "id") == id) {
    self->incomingCall = dispatch::mergedOver(*self->incomingCall, normalized);
    if (stateIn(ownParticipant(*self, normalized), {"declined", "missed", "left", "joined", "accepted"})) {
      co_await self->_clearIncoming();
      if (!self) co_return;
    }
  }
  self->notifyListeners();
}

bool onCallUpdate(KivoraState& s, const Frame& f) {
  QPointer<KivoraState> guard(&s);
  Json payload = f.d;
  dispatch::queueCallEvent(s, [guard, payload]() -> QCoro::Task<void> { co_await callUpdate(guard, payload); });
  return true;
}

std::optional<QString> optionalText(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return string(value);
}

bool onCallPeerTransfer(KivoraState& s, const Frame& f) {
  if (!s.call || !sameId(field(f.d, "call_id"), field(*s.call, "id"))) return true;
  QPointer<KivoraState> guard(&s);
  const QString userId = stringAt(f.d, "user_id");
  const std::optional<QString> from = optionalText(field(f.d, "from_ownership_id"));
  const std::optional<QString> media = optionalText(field(f.d, "media_ownership_id"));
  dispatch::queueCallEvent(s, [guard, userId, from, media]() -> QCoro::Task<void> {
    if (guard) co_await guard->callEngine().peerTransferred(userId, from, media);
  });
  return true;
}

bool onCallSignal(KivoraState& s, const Frame& f) {
  QPointer<KivoraState> guard(&s);
  Json payload = f.d;
  dispatch::queueCallEvent(s, [guard, payload]() -> QCoro::Task<void> {
    if (!guard || !guard->call) co_return;
    const QString current = stringAt(*guard->call, "id");
    if (stringAt(payload, "call_id") != current) co_return;
    if (guard->callEngine().id() == current) {
      co_await guard->callEngine().handleSignal(payload);
    } else {
      guard->_pendingCallSignals.push_back(payload);
    }
  });
  return true;
}

bool onCallEnd(KivoraState& s, const Frame& f) {
  QPointer<KivoraState> guard(&s);
  const QString id = string(dispatch::idOr(f.d, "call_id", "id"));
  dispatch::queueCallEvent(s, [guard, id]() -> QCoro::Task<void> {
    if (!guard) co_return;
    rememberHandledCall(*guard, id);
    if (guard->incomingCall && stringAt(*guard->incomingCall, "id") == id) {
      co_await guard->_clearIncoming();
      if (!guard) co_return;
    }
    if (guard->call && stringAt(*guard->call, "id") == id) {
      co_await guard->_hangUp(false);
      if (!guard) co_return;
    }
    guard->notifyListeners();
  });
  return true;
}

QCoro::Task<void> mediaTaken(QPointer<KivoraState> self, Json payload) {
  if (!self) co_return;
  const QString localKind = self->call ? QStringLiteral("call")
                            : self->voiceChannel ? QStringLiteral("voice")
                                                 : QString();
  QString localTarget = self->call ? stringAt(*self->call, "id") : QString();
  if (localTarget.isEmpty() && self->voiceChannel) localTarget = self->voiceChannel->id();
  const bool ours = self->sessionFamily && sameId(field(payload, "from_family"), *self->sessionFamily) &&
                    !localKind.isEmpty() && sameId(field(payload, "kind"), localKind) &&
                    sameId(field(payload, "target"), localTarget) && self->heldMediaOwnership &&
                    sameId(field(payload, "from_ownership_id"), *self->heldMediaOwnership);
  if (!ours) co_return;
  const qint64 generation = self->_voiceGeneration;
  co_await self->_hangUp(false);
  if (!self) co_return;
  if (self->_voiceGeneration == generation) {
    auto leave = [](QPointer<KivoraState> self) -> QCoro::Task<void> {
      try {
        if (self) co_await self->leaveVoice(false);
      } catch (const std::exception& e) {
        qDebug().noquote() << "Kivora voice release failed:" << typeid(e).name();
      }
    };
    detach(leave(self), "voice release");
  }
  self->notifyListeners();
}

bool onMediaTransfer(KivoraState& s, const Frame& f) {
  QPointer<KivoraState> guard(&s);
  Json payload = f.d;
  dispatch::queueCallEvent(s, [guard, payload]() -> QCoro::Task<void> {
    if (!guard) co_return;
    // The media chain keeps this after any join or hang-up already queued.
    std::function<QCoro::Task<void>()> step = [guard, payload]() -> QCoro::Task<void> {
      co_await mediaTaken(guard, payload);
    };
    QCoro::Task<void> queued = guard->_mediaChain.run(std::move(step));
    co_await std::move(queued);
  });
  return true;
}

bool onLiveState(KivoraState& s, const Frame& f) {
  s.applyLiveState(f.d);
  return true;
}

bool onVoiceSound(KivoraState& s, const Frame& f) {
  s.neighbours().receiveVoiceSound(s, f.d);
  return true;
}

}  // namespace

namespace dispatch {

void queueCallEvent(KivoraState& state, std::function<QCoro::Task<void>()> step) {
  auto run = [](QPointer<KivoraState> self, std::function<QCoro::Task<void>()> step) -> QCoro::Task<void> {
    if (!self) co_return;
    try {
      QCoro::Task<void> queued = self->_callEventChain.run(std::move(step));
      co_await std::move(queued);
    } catch (const ApiError& error) {
      if (!self || self->_disposed) co_return;
      self->failure = self->errorMessage(error);
      self->notifyListeners();
    } catch (...) {
      if (!self || self->_disposed) co_return;
      self->failure = self->t(QStringLiteral("callFailed"));
      self->notifyListeners();
    }
  };
  detach(run(QPointer<KivoraState>(&state), std::move(step)), "call event");
}

Handler voiceHandler(std::string_view name) {
  if (name == "VOICE_STATE_UPDATE" || name == "GOLIVE_UPDATE" || name == "VOICE_ACTIVITY_UPDATE") return onVoiceState;
  if (name == "VOICE_SIGNAL" || name == "VOICE_TRANSPORT_UPDATE" || name == "VOICE_PEER_TRANSFER")
    return onVoiceRoomEvent;
  if (name == "CALL_CREATE") return onCallCreate;
  if (name == "CALL_UPDATE") return onCallUpdate;
  if (name == "CALL_PEER_TRANSFER") return onCallPeerTransfer;
  if (name == "CALL_SIGNAL") return onCallSignal;
  if (name == "CALL_END") return onCallEnd;
  if (name == "MEDIA_SESSION_TRANSFER") return onMediaTransfer;
  if (name == "LIVE_STATE") return onLiveState;
  if (name == "voice_sound") return onVoiceSound;
  return nullptr;
}

}  // namespace dispatch

bool KivoraState::stageAudience() const {
  if (call || !voiceChannel || !voiceChannel->stage()) return false;
  const Json* own = ownVoiceState(*this);
  return !(own && isText(field(*own, "stage_role"), "speaker"));
}

bool KivoraState::serverScreenBlocked() const {
  const Json* own = ownVoiceState(*this);
  return own && isTrue(*own, "server_screen_blocked");
}

bool KivoraState::serverDeafened() const {
  const Json* own = ownVoiceState(*this);
  return own && isTrue(*own, "server_deaf");
}

void KivoraState::applyLiveState(const Json& payload) {
  const QString userId = stringAt(payload, "user_id");
  if (userId.isEmpty()) return;
  if (isTrue(payload, "live")) {
    liveNow.insert(userId, dispatch::mergedOver(liveNow.value(userId, Json::object()), payload));
  } else if (const Json* entry = liveNow.find(userId)) {
    const Json& liveId = field(payload, "live_id");
    const Json& held = dispatch::idOr(*entry, "live_id", "id");
    if (liveId.is_null() || dispatch::sameText(liveId, held)) liveNow.remove(userId);
  }
  ++liveNowRevision;
  notifyListeners();
}

QCoro::Task<void> KivoraState::cancelCallNotification(Json payload) {
  QPointer<KivoraState> self(this);
  const QString id = stringAt(payload, "call_id");
  if (id.isEmpty()) co_return;
  rememberHandledCall(*this, id);
  if (incomingCall && stringAt(*incomingCall, "id") == id) {
    co_await _clearIncoming();
    if (!self) co_return;
  }
  if (call && stringAt(*call, "id") == id) {
    co_await _hangUp(false);
    if (!self) co_return;
  }
  notifyListeners();
}

Json KivoraState::_normalizeCall(const Json& record) const {
  Json out = object(record);
  const Json& list = field(out, "participants");
  if (!list.is_array()) return out;
  auto known = [&](const QString& id) -> std::optional<Json> {
    if (user && user->id() == id) return user->json();
    for (const Channel& c : dms)
      for (const Json& r : objects(field(c.json(), "recipients")))
        if (stringAt(r, "id") == id) return r;
    if (call)
      for (const Json& p : objects(field(*call, "participants")))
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

}  // namespace kivora
