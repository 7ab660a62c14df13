// Gateway events of the voice side: voice states of all channels, signalling
// for voice rooms and calls, incoming, updated and ended calls, media taken
// over by another device of the account, live state and soundboard sounds.
// The voice area keeps what they change; call work runs on its call-event
// chain, in arrival order.
#include "model/async/detach.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

using dispatch::Frame;
using dispatch::sameId;

bool onVoiceState(KivoraState& s, const Frame& f) {
  s.voice().receiveVoiceState(f.d, f.name == "VOICE_STATE_UPDATE");
  return true;
}

bool onVoiceRoomEvent(KivoraState& s, const Frame& f) {
  QPointer<VoiceArea> guard(&s.voice());
  Json payload = f.d;
  enum class Kind { Signal, Transport, PeerTransfer };
  const Kind kind = f.name == "VOICE_SIGNAL"      ? Kind::Signal
                    : f.name == "VOICE_TRANSPORT_UPDATE" ? Kind::Transport
                                                         : Kind::PeerTransfer;
  s.voice().queueCallEvent([guard, payload, kind]() -> QCoro::Task<void> {
    if (!guard) co_return;
    if (kind == Kind::Signal) {
      co_await guard->engine().signal(payload);
    } else if (kind == Kind::Transport) {
      co_await guard->engine().transport(payload);
    } else {
      co_await guard->engine().peerTransferred(payload);
    }
  });
  return true;
}

bool onCallCreate(KivoraState& s, const Frame& f) {
  auto receive = [](QPointer<VoiceArea> voice, Json payload) -> QCoro::Task<void> {
    try {
      if (voice) co_await voice->receiveCall(std::move(payload));
    } catch (...) {
      // A call whose details cannot be fetched does not ring.
    }
  };
  detach(receive(QPointer<VoiceArea>(&s.voice()), f.d), "incoming call");
  return true;
}

bool onCallUpdate(KivoraState& s, const Frame& f) {
  QPointer<VoiceArea> guard(&s.voice());
  Json payload = f.d;
  s.voice().queueCallEvent([guard, payload]() -> QCoro::Task<void> {
    if (guard) co_await guard->receiveCallUpdate(payload);
  });
  return true;
}

std::optional<QString> optionalText(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return string(value);
}

bool onCallPeerTransfer(KivoraState& s, const Frame& f) {
  const std::optional<Json>& call = s.voice().call();
  if (!call || !sameId(field(f.d, "call_id"), field(*call, "id"))) return true;
  QPointer<VoiceArea> guard(&s.voice());
  const QString userId = stringAt(f.d, "user_id");
  const std::optional<QString> from = optionalText(field(f.d, "from_ownership_id"));
  const std::optional<QString> media = optionalText(field(f.d, "media_ownership_id"));
  s.voice().queueCallEvent([guard, userId, from, media]() -> QCoro::Task<void> {
    if (guard) co_await guard->callEngine().peerTransferred(userId, from, media);
  });
  return true;
}

bool onCallSignal(KivoraState& s, const Frame& f) {
  QPointer<VoiceArea> guard(&s.voice());
  Json payload = f.d;
  s.voice().queueCallEvent([guard, payload]() -> QCoro::Task<void> {
    if (guard) co_await guard->receiveCallSignal(payload);
  });
  return true;
}

bool onCallEnd(KivoraState& s, const Frame& f) {
  QPointer<VoiceArea> guard(&s.voice());
  const QString id = string(dispatch::idOr(f.d, "call_id", "id"));
  s.voice().queueCallEvent([guard, id]() -> QCoro::Task<void> {
    if (guard) co_await guard->endCall(id);
  });
  return true;
}

bool onMediaTransfer(KivoraState& s, const Frame& f) {
  QPointer<VoiceArea> guard(&s.voice());
  Json payload = f.d;
  s.voice().queueCallEvent([guard, payload]() -> QCoro::Task<void> {
    if (guard) co_await guard->receiveMediaTransfer(payload);
  });
  return true;
}

bool onLiveState(KivoraState& s, const Frame& f) {
  s.voice().applyLiveState(f.d);
  return true;
}

bool onVoiceSound(KivoraState& s, const Frame& f) {
  s.voice().receiveVoiceSound(f.d);
  return true;
}

}  // namespace

namespace dispatch {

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

}  // namespace kivora
